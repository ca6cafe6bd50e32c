#include "app/shell/gallery.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "app/doc/doc.h"
#include "app/engine/thumbs.h"
#include "app/gpu/gpu.h"
#include "app/io/export.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/store.h"
#include "app/shell/doc_outputs.h"
#include "app/shell/selftest.h"
#include "core/presets.h"

namespace quorvane::shell::selftest {
namespace {

namespace fs = std::filesystem;
using quorvane_core::Error;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane_core::presets::FactoryPreset;
using Clock = std::chrono::steady_clock;

Result<std::vector<FactoryPreset>> preset_list(const GalleryArgs& args) {
  if (!args.presets) return quorvane_core::presets::builtin_factory_presets();
  auto text = files::read_file(*args.presets, store::kMaxCollectionBytes);
  if (!text) return Error{text.error()};
  return quorvane_core::presets::factory_presets(*text);
}

Result<image::Rgba> picture(const GalleryArgs& args) {
  if (!args.image) return image::demo_image();
  auto loaded = image::load_image_rgba(*args.image);
  if (!loaded) {
    // a file that cannot be read is named in the error already; a decoder's error is not
    const std::string named = args.image->string() + " : ";
    if (loaded.error().starts_with(named)) return loaded.failure();
    return quorvane_core::Error{named + loaded.error(), loaded.failure().kind};
  }
  return loaded;
}

// One preset: document, tile, render, coverage, composite file. A failure that is the
// preset's own is printed as its "ECHEC" line; the others end the run.
Result<void> render_preset(gpu::Gpu& gpu, const FactoryPreset& preset, const image::Rgba& pic, const fs::path& folder,
                           std::FILE* out) {
  const auto started = Clock::now();
  const auto failed = [&](const std::string& why) -> Result<void> {
    report_line(out, "  " + preset.key + ": ECHEC " + why);
    return {};
  };
  const auto file_name = gallery_file_name(preset.key);
  if (!file_name) return failed(file_name.error());
  // presets read from a file may hold patches that do not fit the records
  auto state = quorvane_core::presets::apply_factory(quorvane_core::params::State{}, preset, false);
  if (!state) return failed(state.error());

  doc::Doc doc(quorvane_core::params::State{}, "galerie");
  doc.source = doc::Source::from_rgba(pic.width, pic.height, pic.pixels, "galerie");
  doc.state = std::move(*state);
  if (auto tile = install_pattern_tile(gpu, doc); !tile) return tile;
  if (auto rendered = engine::thumbs::render_until_stable(gpu, doc); !rendered) {
    // memory running out ends the run; the preset's own failure is its line
    if (quorvane_core::ran_out_of_memory(rendered.failure())) return rendered;
    return failed(rendered.error());
  }
  const std::optional<exports::Plates> plates = read_plates(gpu, doc);
  if (!plates) return fail("plaques illisibles");
  const std::vector<double> coverage = plate_coverage_tenths(plates->masks, plates->width, plates->height);

  auto png = exports::png_composite(read_composite(gpu, doc), doc.state.img.dpi);
  if (!png) return Error{png.error()};
  if (!*png) return fail("composite");
  if (auto written = files::write_file(folder / *file_name, **png, files::AtLink::Replace); !written) return written;

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  report_line(out, "  " + preset.key + ": " + doc.state.pat.mode + " " + std::to_string(plates->width) + "\u00d7" +
                       std::to_string(plates->height) + " px, encre " + percent_list(coverage) + " %, " +
                       std::to_string(ms) + " ms");
  return {};
}

}  // namespace

GalleryArgs parse_gallery_args(std::span<const std::string> args) {
  GalleryArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--presets") {
      out.presets = has_value ? std::optional<fs::path>(args[++i]) : std::nullopt;
    } else if (a == "--image") {
      out.image = has_value ? std::optional<fs::path>(args[++i]) : std::nullopt;
    } else {
      out.keys.push_back(a);
    }
  }
  return out;
}

Result<std::string> gallery_file_name(std::string_view key) {
  // the key alone decides whether it can name a file: "." or ".." with the extension
  // would pass as "png"
  auto stem = files::safe_file_name(key);
  if (!stem) return stem;
  return files::safe_file_name(*stem + ".png");
}

Result<void> run_gallery(const fs::path& folder, std::span<const std::string> arguments, std::FILE* out) {
  if (auto made = make_output_folder(folder); !made) return made;
  const GalleryArgs args = parse_gallery_args(arguments);
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return fail("aucun GPU compatible");
  // A picture too large for the memory left ends the run with that said, naming it;
  // the GPU thread's own shortage comes back as the readback's.
  return files::within_memory(args.image.value_or(fs::path()), [&]() -> Result<void> {
    auto pic = picture(args);
    if (!pic) return pic.failure();
    auto presets = preset_list(args);
    if (!presets) return Error{presets.error()};
    for (const FactoryPreset& preset : *presets) {
      if (!args.keys.empty() && std::find(args.keys.begin(), args.keys.end(), preset.key) == args.keys.end()) {
        continue;
      }
      if (auto done = render_preset(*gpu, preset, *pic, folder, out); !done) {
        if (quorvane_core::ran_out_of_memory(done.failure())) return files::no_memory(args.image.value_or(fs::path()));
        return done;
      }
    }
    return {};
  });
}

}  // namespace quorvane::shell::selftest
