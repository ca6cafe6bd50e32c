/*
 * Runs a headless self-test of the screening pipeline on the demonstration picture, writing every
 * output to a folder and one line of results per check to `out`. `run_selftest` makes the folder
 * and a headless GPU. `run_checks` then drives one `doc::Doc` through each mode of `kModes` with
 * `check_mode`, then the spot-ink setup with `check_spot`, then `video_round_trip` when ffmpeg is
 * found, and finally writes the project JSON. All checks share that one document, so each later
 * check starts from the settings earlier ones left. A check that cannot go on returns an error and
 * stops the run, while a result out of range only adds to a failure count that fails the run at
 * the end.
 */
#include "app/shell/selftest.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/engine/jobs.h"
#include "app/engine/pattern_tile.h"
#include "app/engine/thumbs.h"
#include "app/io/export.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/video.h"
#include "app/shell/doc_outputs.h"
#include "app/shell/encoder.h"
#include "core/codec.h"
#include "core/json/value.h"
#include "core/pattern_mode.h"

namespace quorvane::shell::selftest {
namespace {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;
using Clock = std::chrono::steady_clock;

// The demonstration picture is screened at 20 lpi, 150 dpi and half size: every mode
// finishes in a moment even on a software renderer.
constexpr float kLpi = 20.0f;
constexpr float kDpi = 150.0f;
constexpr float kScale = 50.0f;
// Every mode is given a 128-pixel square tile and this value as `pat.time`.
constexpr std::uint32_t kTileSide = 128;
constexpr float kRdTime = 2.0f;
// The spot composite fails its check when fewer than 5% of its pixels are coloured.
constexpr double kMinColourShare = 0.05;
// The clip: two seconds at 12 frames per second, decoded again at 6.
constexpr int kClipSeconds = 2;
constexpr int kClipFps = 12;
constexpr float kDecodeFps = 6.0f;
// Two seconds decoded at 6 frames per second should give 12 frames, so 10 to 14 passes, leaving
// two either way.
constexpr std::size_t kMinFrames = 10;
constexpr std::size_t kMaxFrames = 14;

// Formats with `decimals` places: 12.345 with 1 gives "12.3".
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Width and height joined by a multiplication sign, as in "600×400".
std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "\u00d7" + std::to_string(h); }

// Whole milliseconds since `since`, truncated by the cast.
std::string elapsed_ms(Clock::time_point since) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A link standing at the output name is replaced, not followed.
Result<void> write(const fs::path& folder, const std::string& name, std::span<const std::uint8_t> bytes) {
  return files::write_file(folder / name, bytes, files::AtLink::Replace);
}

// Forget the tiles and cached results of the previous setting, so the next render
// builds everything for the new one.
void clear_pattern_caches(doc::Doc& doc) {
  doc.main_tile.reset();
  doc.flow_tile_key.reset();
  doc.ed_key.reset();
}

// "-" when the pattern step installed no tile (flow lines and error diffusion make
// theirs while rendering), else "{w}×{h} {status}".
std::string tile_text(const doc::Doc& doc) {
  if (!doc.main_tile || doc.main_tile->is_flow || !doc.main_tile->tile) return "-";
  const quorvane_core::Tile& t = *doc.main_tile->tile;
  return size_text(static_cast<std::uint32_t>(t.w), static_cast<std::uint32_t>(t.h)) + " " + doc.main_tile->status;
}

// One pattern mode: tile, render, plates, files. Adds its failed checks to `failures`.
Result<void> check_mode(gpu::Gpu& gpu, doc::Doc& doc, std::string_view mode, const fs::path& folder, std::FILE* out,
                        int& failures) {
  // The timer starts before the tile is built, so the reported milliseconds cover tile, render,
  // readback and writes.
  const auto started = Clock::now();
  const std::string name(mode);
  // Side and time are set for every mode, whether or not the mode builds a tile.
  doc.state.pat.mode = name;
  doc.state.pat.w = kTileSide;
  doc.state.pat.h = kTileSide;
  doc.state.pat.time = kRdTime;
  clear_pattern_caches(doc);
  // A tile that cannot be built stops the whole run, not only this mode.
  if (auto tile = install_pattern_tile(gpu, doc); !tile) return tile;
  if (auto rendered = engine::thumbs::render_until_stable(gpu, doc); !rendered) {
    // Running out of memory ends the run. Any other render failure is reported as ECHEC and
    // counted, and the next mode still runs.
    if (quorvane_core::ran_out_of_memory(rendered.failure())) return rendered;
    report_line(out, "  " + name + ": ECHEC " + rendered.error());
    ++failures;
    return {};
  }
  const PlateExport read = read_plate_export(gpu, doc);
  const std::optional<exports::Plates>& plates = read.plates;
  if (!plates || plates->masks.empty()) return fail("plaques illisibles");
  // Only the first plate's coverage is measured. The pixel count is computed in `size_t`, so the
  // product is not limited to 32 bits.
  const double share = ink_share(plates->masks[0], std::size_t{plates->width} * plates->height);

  const exports::DocView view = read.view();
  auto pngs = exports::png_plates(plates, view);
  if (!pngs) return Error{pngs.error()};
  auto svgs = exports::svg_plates(plates, view);
  if (!svgs) return Error{svgs.error()};
  std::size_t written = 0;
  // PNGs are written first, then SVGs, each prefixed with the mode's name so no mode overwrites
  // another's files.
  for (const auto* list : {&*pngs, &*svgs}) {
    for (const exports::ExportFile& f : *list) {
      if (auto w = write(folder, name + "_" + f.name, f.bytes); !w) return w;
      ++written;
    }
  }

  // Plausible means strictly between 15% and 85% ink: 0.50 passes, while 0.90 is reported SUSPECT
  // and counted.
  const bool ok = coverage_plausible(share);
  if (!ok) ++failures;
  report_line(out, "  " + name + ": " + size_text(plates->width, plates->height) + " px, encre " +
                       fixed(share * 100.0, 1) + " %, tuile " + tile_text(doc) + ", " + std::to_string(written) +
                       " fichiers, " + elapsed_ms(started) + " ms " + (ok ? "OK" : "SUSPECT"));
  return {};
}

// Spot inks over a white underbase on a dark paper, with print marks: the composite,
// layered SVGs and the PDF. Adds its failed checks to `failures`.
Result<void> check_spot(gpu::Gpu& gpu, doc::Doc& doc, const fs::path& folder, std::FILE* out, int& failures) {
  // The tile side and time are those `check_mode` left on the shared document. The image settings
  // set here stay in it and reach the project JSON.
  doc.state.pat.mode = "bc";
  quorvane_core::params::ImgParams& img = doc.state.img;
  img.mode = "spot";
  img.marks = true;
  img.paper = "#141414";
  img.under = true;
  img.svgOut = "layersInk";
  clear_pattern_caches(doc);
  if (auto tile = install_pattern_tile(gpu, doc); !tile) return tile;
  // Unlike in `check_mode`, any render failure here stops the run.
  if (auto rendered = engine::thumbs::render_until_stable(gpu, doc); !rendered) return rendered;
  const PlateExport read = read_plate_export(gpu, doc);
  const std::optional<exports::Plates>& plates = read.plates;
  if (!plates) return fail("plaques");
  // Each plate's ink is rounded to a whole percent.
  const std::vector<double> percent = plate_coverage_percent(plates->masks, plates->width, plates->height);
  report_line(
      out, "  spot+blanc: " + std::to_string(plates->masks.size()) + " plaques, encre " + percent_list(percent) + " %");

  const std::optional<exports::Rgb> composite = read_composite(gpu, doc);
  // The outer result carries an encoding error and the inner optional whether a PNG was made; both
  // failures stop the run.
  auto png = exports::png_composite(composite, img.dpi);
  if (!png) return Error{png.error()};
  if (!*png) return fail("composite");
  if (auto w = write(folder, "spot_composite.png", **png); !w) return w;

  const exports::DocView view = read.view();
  auto svgs = exports::svg_plates(plates, view);
  if (!svgs) return Error{svgs.error()};
  auto svg_composite = exports::svg_composite(plates, view);
  if (!svg_composite) return Error{svg_composite.error()};
  // The composite SVG, when one is made, is written with the layered ones under the same "spot_"
  // prefix.
  if (*svg_composite) svgs->push_back(std::move(**svg_composite));
  for (const exports::ExportFile& f : *svgs) {
    if (auto w = write(folder, "spot_" + f.name, f.bytes); !w) return w;
  }
  auto pdf = exports::pdf_plates(plates, view);
  if (!pdf) return Error{pdf.error()};
  if (!*pdf) return fail("pdf");
  // The PDF keeps the name the exporter gives it.
  if (auto w = write(folder, (*pdf)->name, (*pdf)->bytes); !w) return w;

  const std::optional<image::Rgba> rgba = exports::composite_rgba(composite);
  if (!rgba) return fail("composite");
  const std::size_t pixels = std::size_t{rgba->width} * rgba->height;
  // An empty composite counts as 0% coloured, and so fails the 5% check.
  const double share =
      pixels == 0 ? 0.0 : static_cast<double>(count_colour_pixels(rgba->pixels)) / static_cast<double>(pixels);
  report_line(out, "  composite " + size_text(rgba->width, rgba->height) + ", pixels colorés " +
                       fixed(share * 100.0, 1) + " %");
  if (share < kMinColourShare) ++failures;
  return {};
}

}  // namespace

// Flushed after each line, so every result is out before the next check starts.
void report_line(std::FILE* out, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

Result<void> make_output_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder already there is not an error. Any other failure is returned with the path and the
  // system's message.
  fs::create_directories(folder, ec);
  if (ec) return fail(folder.string() + " : " + ec.message());
  return {};
}

std::size_t count_colour_pixels(std::span<const std::uint8_t> rgba) {
  std::size_t n = 0;
  // Steps four bytes at a time, ignoring alpha and any trailing partial pixel. A pixel counts when
  // red and green, or green and blue, differ by more than 40: (200,150,150) counts, while
  // (100,140,180) does not, since each step is exactly 40.
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    if (std::abs(r - g) > 40 || std::abs(g - b) > 40) ++n;
  }
  return n;
}

double ink_share(std::span<const std::uint8_t> mask, std::size_t pixels) {
  // Zero bytes are ink. The share divides by `pixels`, not by the mask's length, and is 0 when
  // there are no pixels.
  if (pixels == 0) return 0.0;
  std::size_t ink = 0;
  for (const std::uint8_t v : mask) ink += v == 0 ? 1 : 0;
  return static_cast<double>(ink) / static_cast<double>(pixels);
}

std::vector<double> plate_coverage_percent(std::span<const std::vector<std::uint8_t>> masks, std::uint32_t w,
                                           std::uint32_t h) {
  std::vector<double> out;
  // Rounded to a whole percent: a share of 0.4567 gives 46.
  for (const auto& m : masks) out.push_back(std::round(ink_share(m, std::size_t{w} * h) * 100.0));
  return out;
}

std::vector<double> plate_coverage_tenths(std::span<const std::vector<std::uint8_t>> masks, std::uint32_t w,
                                          std::uint32_t h) {
  std::vector<double> out;
  // Rounded to tenths: 0.4567 × 1000 = 456.7, which rounds to 457 and gives 45.7.
  for (const auto& m : masks) out.push_back(std::round(ink_share(m, std::size_t{w} * h) * 1000.0) / 10.0);
  return out;
}

std::string percent_list(std::span<const double> values) {
  // A bracketed, comma-separated list, each number formatted by `append_f64`.
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    quorvane_core::json::append_f64(out, values[i]);
  }
  return out + "]";
}

// The interval is open, so exactly 0.15 or 0.85 fails.
bool coverage_plausible(double share) { return share > 0.15 && share < 0.85; }

Result<void> install_pattern_tile(gpu::Gpu& gpu, doc::Doc& doc) {
  const quorvane_core::params::PatParams& pat = doc.state.pat;
  // Modes that screen straight from the image need no tile, and succeed without installing one.
  if (quorvane_core::params::screens_from_image(quorvane_core::params::pattern_mode(pat))) return {};
  const std::optional<engine::CustomCells> custom = engine::custom_cells(doc);
  // The cell size comes from the document's view scales at this GPU's largest texture side.
  const float cell = doc::view_unit_scales(doc, gpu.max_texture_side()).cell;
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  auto built = engine::pattern_tile(gpu, pat, custom ? &*custom : nullptr, cancel, progress, cell);
  if (!built) return Error{built.error()};
  engine::install_tile(gpu, doc, std::move(built->field), std::move(built->tile), false, std::move(built->mode));
  return {};
}

Result<int> video_round_trip(const fs::path& folder, std::uint32_t w, std::uint32_t h,
                             std::span<const std::uint8_t> image, const fs::path& ffmpeg,
                             const std::optional<fs::path>& ffprobe, std::uint32_t max_side, std::FILE* out) {
  // The still is encoded as 8-bit RGB, so alpha is dropped.
  const std::vector<std::uint8_t> rgb = engine::thumbs::rgba_to_rgb(image);
  auto png = quorvane_core::codec::png_encode(w, h, quorvane_core::codec::kRgb, 8, rgb, std::nullopt);
  if (!png) return Error{png.error()};
  const fs::path still = folder / "demo_src.png";
  if (auto written = files::write_file(still, *png, files::AtLink::Replace); !written) return Error{written.error()};

  // a clip left by an earlier run must not pass for this one's
  const fs::path clip = folder / "clip.mp4";
  std::error_code ec;
  // A clip that is not there is no error here; the error code is left unread.
  fs::remove(clip, ec);
  const std::vector<std::string> args = encoder::still_clip_args(still, kClipSeconds, kClipFps, 600, 400, clip);
  auto encoded = encoder::run(ffmpeg, args);
  if (!encoded) return Error{encoded.error()};
  // An encoder that runs but reports failure, or leaves no file, counts as one failed check
  // instead of stopping the run.
  if (!*encoded || !fs::is_regular_file(clip, ec)) {
    report_line(out, "  vid\u00e9o: ffmpeg n'a pas produit le clip (ignor\u00e9)");
    return 1;
  }

  // The probed width and height are the size the frames are decoded at.
  auto info = video::probe(ffprobe, clip, max_side);
  if (!info) return Error{info.error()};
  auto stream = video::FrameStream::start(ffmpeg, clip, info->width, info->height, kDecodeFps, 0.0f, 0.0f);
  if (!stream) return Error{stream.error()};
  std::size_t frames = 0;
  while (stream->next_frame()) ++frames;
  stream->stop();

  report_line(out, "");
  report_line(out, "  vid\u00e9o: " + size_text(info->width, info->height) + " " + fixed(info->duration, 1) + " s " +
                       fixed(info->fps, 0) + " i/s \u2192 " + std::to_string(frames) + " images \u00e0 6 i/s");
  // 12 frames are expected; a count outside 10 to 14 returns one failure.
  return frames >= kMinFrames && frames <= kMaxFrames ? 0 : 1;
}

namespace {

// Every check of the self-test, in turn.
Result<void> run_checks(gpu::Gpu& gpu, const fs::path& folder, std::FILE* out) {
  const std::uint32_t max_side = gpu.max_texture_side();
  report_line(out, "GPU ok, texture max " + std::to_string(max_side) + " px");

  image::Rgba demo = image::demo_image();
  // One document carries every check. Its picture is the demonstration image, and lpi, dpi and
  // scale are set once here.
  doc::Doc doc(quorvane_core::params::State{}, "demo.png");
  doc.source = doc::Source::from_rgba(demo.width, demo.height, std::move(demo.pixels), "demo.png");
  doc.state.img.lpi = kLpi;
  doc.state.img.dpi = kDpi;
  doc.state.img.scale = kScale;

  int failures = 0;
  // An error from any mode stops the loop and the run; failed checks only add to `failures`.
  for (const std::string_view mode : kModes) {
    if (auto checked = check_mode(gpu, doc, mode, folder, out, failures); !checked) return checked;
  }
  if (auto checked = check_spot(gpu, doc, folder, out, failures); !checked) return checked;

  // Without ffmpeg, the video step is skipped and adds no failure. ffprobe is looked up separately
  // and passed on as found or not.
  if (const std::optional<fs::path> ffmpeg = video::find_tool("ffmpeg")) {
    const doc::Source& src = *doc.source;
    auto video =
        video_round_trip(folder, src.w, src.h, *src.pixels, *ffmpeg, video::find_tool("ffprobe"), max_side, out);
    if (!video) return Error{video.error()};
    failures += *video;
  } else {
    report_line(out, "  vid\u00e9o: ffmpeg absent (ignor\u00e9)");
  }

  // The project is saved from the state the spot check left.
  const std::string project = exports::project_json(doc.state, std::nullopt);
  if (auto written = files::write_file(folder / "projet.json", project, files::AtLink::Replace); !written) {
    return written;
  }
  report_line(out, "fichiers dans " + folder.string());
  // Any counted failure fails the run only after every output has been written, with the count in
  // the message.
  if (failures > 0) return fail(std::to_string(failures) + " v\u00e9rification(s) en \u00e9chec");
  report_line(out, "autotest OK");
  return {};
}

}  // namespace

Result<void> run_selftest(const fs::path& folder, std::FILE* out) {
  if (auto made = make_output_folder(folder); !made) return made;
  // Without a headless GPU, no check can run.
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return fail("aucun GPU compatible");
  // Memory that runs out ends the run with that said.
  auto run = files::within_memory({}, [&] { return run_checks(*gpu, folder, out); });
  // Running out of memory becomes the no-memory error; any other result is returned unchanged.
  if (!run && quorvane_core::ran_out_of_memory(run.failure())) return files::no_memory({});
  return run;
}

}  // namespace quorvane::shell::selftest
