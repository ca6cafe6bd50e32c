// The built program run as a user runs it: the self-test and the gallery from the
// command line, with their report lines, exit statuses and the files they leave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/process.h"
#include "app/io/video.h"
#include "core/codec.h"
#include "core/project.h"
#include "core/tests/path_raster.h"
#include "app/tests/temp_dir.h"
#include "app/tests/no_gpu.h"
#include "app/tests/read_back.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

// The program under test, its path fixed when the tests are built through the QUORVANE_EXE
// definition; each `run` starts it afresh.
const fs::path kProgram = QUORVANE_EXE;

using test::told_no_gpu;

// Skips only when the machine was announced as GPU-less; anywhere else a GPU test runs and fails
// if the program finds no context. It expands to a bare `if`, so it must stand as a statement of
// its own and never just before an `else`.
#define REQUIRE_GPU() \
  if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU"

// Environment variables changed for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Puts values back in the reverse order of `set`, so a variable set twice ends at the value it
  // had before the first `set`, because that earliest saved value is written last.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  // Records the old value, or its absence as nullopt, before overwriting it, so the destructor
  // either restores it or unsets the variable.
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Ran {
  int status = -1;
  std::vector<std::string> lines;  // standard output, line by line
  std::string err;
};

// A launch that fails counts as a test failure and yields a default Ran: status -1 and no lines.
// Status is the exit code, or -1 when a signal ended the program.
Ran run(const std::vector<std::string>& args) {
  const auto ran = process::run(kProgram, args);
  EXPECT_TRUE(ran.ok()) << ran.error();
  if (!ran.ok()) return {};
  Ran out;
  out.status = WIFEXITED(ran->status) ? WEXITSTATUS(ran->status) : -1;
  out.err = ran->err;
  std::string_view rest = ran->out;
  // Splits standard output on '\n': "a\nb\n" gives {"a", "b"} with no empty last line, while
  // "a\n\nb" keeps its empty middle line, as the blank line before the self-test's video line
  // needs.
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    out.lines.emplace_back(rest.substr(0, nl));
    // With no newline left, the remainder becomes the final line and empties `rest`, ending the
    // loop.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  return out;
}

// The GPU layer may log its own warning before the mode's line.
bool last_line_is(const std::string& err, const std::string& line) {
  // True when `line` is the whole stream or its last complete line: for line "x", "warn\nx\n"
  // matches, but "xx\n" does not, since a newline must precede the line.
  return err == line + "\n" || err.ends_with("\n" + line + "\n");
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overload never throws: a missing or unreadable folder gives an empty set, which
  // the checks on a folder the program never made rely on.
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Each line matches its pattern, and there are as many lines as patterns.
void expect_lines(const std::vector<std::string>& lines, const std::vector<std::string>& patterns) {
  // A count mismatch fails here, yet the shared prefix is still compared line by line, so the
  // report shows where the lines part.
  EXPECT_EQ(lines.size(), patterns.size());
  for (std::size_t i = 0; i < std::min(lines.size(), patterns.size()); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": " << lines[i] << "\npattern: " << patterns[i];
  }
}

// The screening modes in the order the self-test reports them; the report patterns, the expected
// file names and the coverage check all follow this order.
const std::vector<std::string> kModes = {"rd", "am", "ln", "bc", "sp", "bn", "ed", "fl"};

// The report of a successful self-test into `folder`; `video` stands for its video lines.
std::vector<std::string> selftest_report(const fs::path& folder, const std::vector<std::string>& video) {
  std::vector<std::string> want = {R"(GPU ok, texture max \d+ px)"};
  for (const std::string& m : kModes) {
    // "ed" and "fl" report their tile as "-"; every other mode reports a size such as "8×8"
    // followed by more text.
    const std::string tile = m == "ed" || m == "fl" ? "-" : R"(\d+×\d+ .*)";
    want.push_back("  " + m + R"(: 600×400 px, encre \d+\.\d %, tuile )" + tile + R"(, 2 fichiers, \d+ ms OK)");
  }
  want.push_back(R"(  spot\+blanc: 3 plaques, encre \[\d+\.0, \d+\.0, \d+\.0\] %)");
  want.push_back(R"(  composite 600×400, pixels colorés \d+\.\d %)");
  want.insert(want.end(), video.begin(), video.end());
  // Escapes regex metacharacters so the folder matches literally: "/tmp/a.b" becomes "/tmp/a\.b",
  // as "$&" reinserts each matched character after its backslash.
  want.push_back("fichiers dans " +
                 std::regex_replace(folder.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
  want.push_back("autotest OK");
  return want;
}

// The files every successful self-test leaves, with or without video: two per mode, the spot files
// and the project; the run with the encoder adds its source picture and clip.
std::set<std::string> selftest_files() {
  std::set<std::string> names = {"spot_composite.png", "spot_demo_couches.svg", "spot_demo_composite.svg",
                                 "demo_plaques.pdf", "projet.json"};
  for (const std::string& m : kModes) {
    names.insert(m + "_demo_trame.png");
    names.insert(m + "_demo_trame.svg");
  }
  return names;
}

// The image of every page of a plates PDF the program wrote, in page order: the
// 1-bit picture unpacked to one byte per pixel, 0 for ink.
struct PageImage {
  std::size_t w = 0, h = 0;
  std::vector<std::uint8_t> mask;
};

// Each image object is parsed in file order: width and height after the marker, then the stream's
// length, then the zlib stream itself. Any page that fails to parse or inflate to exactly its
// packed size makes the whole result empty, which the caller's page count then catches.
std::vector<PageImage> pdf_page_images(const std::string& pdf) {
  std::vector<PageImage> pages;
  constexpr std::string_view kImage = "/Subtype /Image /Width ";
  for (std::size_t at = pdf.find(kImage); at != std::string::npos; at = pdf.find(kImage, at + 1)) {
    PageImage page;
    std::size_t length = 0;
    if (std::sscanf(pdf.c_str() + at + kImage.size(), "%zu /Height %zu", &page.w, &page.h) != 2) return {};
    const std::size_t len_at = pdf.find("/Length ", at), data_at = pdf.find(">>\nstream\n", at);
    if (len_at == std::string::npos || data_at == std::string::npos) return {};
    std::sscanf(pdf.c_str() + len_at + 8, "%zu", &length);
    // Rows are padded to whole bytes: a 600-pixel row takes 75 bytes, a 601-pixel row 76.
    const std::size_t stride = (page.w + 7) / 8;
    std::vector<std::uint8_t> packed(stride * page.h);
    uLongf size = packed.size();
    // The stream data begins right after ">>\nstream\n", whose 10 characters are skipped here.
    const auto* data = reinterpret_cast<const Bytef*>(pdf.data() + data_at + 10);
    if (uncompress(packed.data(), &size, data, length) != Z_OK || size != packed.size()) return {};
    page.mask.resize(page.w * page.h);
    for (std::size_t y = 0; y < page.h; ++y) {
      for (std::size_t x = 0; x < page.w; ++x) {
        // Bits are read most significant first, so pixel x = 9 is bit 6 of the row's byte 1; a set
        // bit becomes 255 and a clear bit 0, for ink.
        page.mask[y * page.w + x] = (packed[y * stride + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      }
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// The layers of a layered SVG the program wrote: their label, translation and path data.
struct SvgLayer {
  std::string label;
  float dx = 0.0f, dy = 0.0f;
  std::string d;
};

std::vector<SvgLayer> svg_layers(const std::string& svg) {
  std::vector<SvgLayer> layers;
  // Gives the text after `open` up to the next double quote, and that quote's position; an empty
  // string with npos when `open` does not occur after `from`.
  const auto between = [&](std::size_t from, std::string_view open) -> std::pair<std::string, std::size_t> {
    const std::size_t a = svg.find(open, from);
    if (a == std::string::npos) return {"", std::string::npos};
    const std::size_t b = svg.find('"', a + open.size());
    return {svg.substr(a + open.size(), b - a - open.size()), b};
  };
  constexpr std::string_view kLayer = "<g id=\"";
  for (std::size_t at = svg.find(kLayer); at != std::string::npos; at = svg.find(kLayer, at + 1)) {
    const std::size_t end = svg.find('>', at);
    const std::string head = svg.substr(at, end - at);
    // Only groups marked as Inkscape layers whose opening tag is directly followed by a path are
    // kept; any other group is passed over.
    if (head.find("inkscape:groupmode=\"layer\"") == std::string::npos || svg.compare(end, 6, "><path") != 0) continue;
    SvgLayer layer;
    layer.label = between(at, "inkscape:label=\"").first;
    // A group without a translation keeps dx and dy at 0, as sscanf of an empty string assigns
    // nothing.
    std::sscanf(between(at, "transform=\"translate(").first.c_str(), "%f %f", &layer.dx, &layer.dy);
    layer.d = between(end, " d=\"").first;
    layers.push_back(std::move(layer));
  }
  return layers;
}

// The layered SVGs of the self-test's spot step, rasterised at their resolution (one
// pixel per user unit) by the test's own rasteriser, against the plates of its PDF:
// the layers hold the "Blanc" underbase first, then the inks; the pages the inks, then
// the underbase. They may differ only on pixels along the plates' edges.
void expect_spot_svgs_match_their_plates(const fs::path& folder) {
  const auto pdf = files::read_file(folder / "demo_plaques.pdf", test::kReadBack);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::vector<PageImage> pages = pdf_page_images(*pdf);
  ASSERT_EQ(pages.size(), 3u);
  for (const char* name : {"spot_demo_couches.svg", "spot_demo_composite.svg"}) {
    SCOPED_TRACE(name);
    const auto svg = files::read_file(folder / name, test::kReadBack);
    ASSERT_TRUE(svg.ok()) << svg.error();
    const std::vector<SvgLayer> layers = svg_layers(*svg);
    ASSERT_EQ(layers.size(), pages.size());
    EXPECT_EQ(layers[0].label, "Blanc");
    for (std::size_t k = 0; k < layers.size(); ++k) {
      SCOPED_TRACE(layers[k].label);
      // The underbase layer 0 goes with the last page, and layer k with page k-1: for three
      // plates, layers 0, 1 and 2 meet pages 2, 0 and 1.
      const PageImage& page = pages[k == 0 ? pages.size() - 1 : k - 1];
      const std::vector<float> cover =
          quorvane_test::path_coverage(layers[k].d, page.w, page.h, -layers[k].dx, -layers[k].dy);
      const auto diff = quorvane_test::compare_with_mask(cover, page.mask, page.w, page.h);
      // Only differing pixels away from an edge fail; the first one's index splits into x = index
      // % width and y = index / width.
      EXPECT_EQ(diff.off_edge, 0u) << diff.differing << " pixels differ, the first away from an edge at "
                                   << diff.first_off_edge % page.w << ", " << diff.first_off_edge / page.w;
    }
  }
}

class Program : public ::testing::Test {
 protected:
  const test::TempDir temp_{"program-test"};
  // Initialised from `temp_` because members are built in declaration order, and `temp_` is
  // declared first.
  const fs::path dir_ = temp_.path();
};

TEST_F(Program, SelfTestWithTheEncoderRendersEveryModeAndRoundTripsTheClip) {
  REQUIRE_GPU();
  ASSERT_TRUE(video::find_tool("ffmpeg")) << "scripts/setup installs ffmpeg";
  const fs::path out = dir_ / "a" / "b";  // missing parents are made
  // The trailing "ignored" argument checks that an extra argument after the folder changes nothing
  // in the run.
  const Ran ran = run({"--selftest", out.string(), "ignored"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  // With ffmpeg present the report holds a blank line, then the clip's line: 2 s at 12 frames a
  // second.
  expect_lines(ran.lines, selftest_report(out, {"", "  vidéo: 600×400 2\\.0 s 12 i/s → 12 images à 6 i/s"}));

  std::set<std::string> want = selftest_files();
  want.insert({"demo_src.png", "clip.mp4"});
  EXPECT_EQ(files_in(out), want);

  // the coverage each mode reports is that of the plate it wrote, at the precision printed
  for (std::size_t i = 0; i < kModes.size() && i + 1 < ran.lines.size(); ++i) {
    SCOPED_TRACE(kModes[i]);
    const auto plate = image::load_image_rgba(out / (kModes[i] + "_demo_trame.png"));
    ASSERT_TRUE(plate.ok()) << plate.error();
    ASSERT_EQ(plate->width * plate->height, 600u * 400u);
    std::size_t ink = 0;
    // A pixel whose red byte is 0 counts as ink; the loop steps 4 bytes, one RGBA pixel at a time.
    for (std::size_t p = 0; p < plate->pixels.size(); p += 4) ink += plate->pixels[p] == 0 ? 1 : 0;
    char printed[32];
    // Formats the share as the report prints it: 60000 ink pixels of 240000 give "encre 25.0 %".
    std::snprintf(printed, sizeof printed, "encre %.1f %%", static_cast<double>(ink) / (600.0 * 400.0) * 100.0);
    EXPECT_NE(ran.lines[i + 1].find(printed), std::string::npos) << ran.lines[i + 1];
  }
  // the project file reads back with the settings of the last step
  const auto text = files::read_file(out / "projet.json", test::kReadBack);
  ASSERT_TRUE(text.ok()) << text.error();
  const auto project = quorvane_core::params::read_project(*text);
  ASSERT_TRUE(project.ok()) << project.error();
  EXPECT_EQ(project->project.img.mode, "spot");
  EXPECT_TRUE(project->project.img.under);
  EXPECT_EQ(project->project.pat.mode, "bc");

  expect_spot_svgs_match_their_plates(out);
}

TEST_F(Program, SelfTestWithoutTheEncoderSkipsTheClipIntoItsPrivateDefaultFolder) {
  REQUIRE_GPU();
  // a PATH of one empty folder; the program also looks beside itself and in /usr/local/bin
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  // ffmpeg found beside the program or in /usr/local/bin would defeat the empty PATH, so the test
  // skips rather than fail.
  if (const auto found = video::find_tool_in("ffmpeg", kProgram.parent_path(), bin.c_str())) {
    GTEST_SKIP() << "ffmpeg is found outside PATH, at " << *found;
  }
  ScopedEnv env;
  env.set("PATH", bin.string());
  // With TMPDIR here, the default folder is expected at dir_/quorvane-selftest.
  env.set("TMPDIR", dir_.string());
  const Ran ran = run({"--selftest"});
  const fs::path out = dir_ / "quorvane-selftest";
  ASSERT_EQ(ran.status, 0) << ran.err;
  expect_lines(ran.lines, selftest_report(out, {"  vidéo: ffmpeg absent \\(ignoré\\)"}));
  EXPECT_EQ(files_in(out), selftest_files());
  // The default folder is expected to be open to its owner alone: rwx for the owner, nothing for
  // group or others.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Program, ModesFailWithTheirPrefixOnTheErrorStream) {
  ScopedEnv env;
  // Here QUORVANE_GPU=none goes to the program instead of skipping the test, so this test runs on
  // every machine and expects both modes to find no GPU.
  env.set("QUORVANE_GPU", "none");
  const Ran selftest = run({"--selftest", (dir_ / "s").string()});
  EXPECT_EQ(selftest.status, 1);
  EXPECT_TRUE(last_line_is(selftest.err, "autotest : aucun GPU compatible")) << selftest.err;
  EXPECT_TRUE(selftest.lines.empty());
  EXPECT_TRUE(fs::is_directory(dir_ / "s"));  // made before the GPU is looked for
  const Ran gallery = run({"--gallery", (dir_ / "g").string(), "textile_worms"});
  EXPECT_EQ(gallery.status, 1);
  EXPECT_TRUE(last_line_is(gallery.err, "galerie : aucun GPU compatible")) << gallery.err;
  EXPECT_TRUE(files_in(dir_ / "g").empty());
}

TEST_F(Program, ADefaultFolderThatIsALinkIsRefused) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  // A link at the default folder's name, pointing to another folder; the run must refuse it.
  fs::create_directory_symlink(elsewhere, dir_ / "quorvane-selftest");
  ScopedEnv env;
  env.set("TMPDIR", dir_.string());
  const Ran ran = run({"--selftest"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "autotest : " + (dir_ / "quorvane-selftest").string() + " : lien symbolique refusé\n");
  // Nothing was written through the link.
  EXPECT_TRUE(files_in(elsewhere).empty());
}

// A 64 x 48 picture, a grey ramp from left to right, so each preset renders at once.
fs::path small_picture(const fs::path& dir) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 48; ++y) {
    // Column x has grey x * 4, from 0 to 252 across the 64 columns, in each of R, G and B.
    for (int x = 0; x < 64; ++x) rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(x * 4));
  }
  const auto png = quorvane_core::codec::png_encode(64, 48, quorvane_core::codec::kRgb, 8, rgb, std::nullopt);
  EXPECT_TRUE(png.ok());
  const fs::path p = dir / "small.png";
  EXPECT_TRUE(files::write_file(p, png.value()).ok());
  return p;
}

// A link standing at a name the gallery makes is replaced, never followed out of the folder.
TEST_F(Program, GalleryRendersTheGivenKeysInTheOrderOfTheList) {
  REQUIRE_GPU();
  const fs::path out = dir_ / "g";
  fs::create_directory(out);
  const fs::path precious = dir_ / "precious.png";
  EXPECT_TRUE(files::write_file(precious, std::string_view("kept")).ok());
  // A link at a name the gallery will write, pointing outside the output folder to a file whose
  // content must survive.
  fs::create_symlink(precious, out / "woodcut.png");
  const Ran ran =
      run({"--gallery", out.string(), "--image", small_picture(dir_).string(), "riso_kraft", "nosuchkey", "woodcut"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  expect_lines(ran.lines, {R"(  woodcut: ln 64×48 px, encre \[\d+\.\d\] %, \d+ ms)",
                           R"(  riso_kraft: am 64×48 px, encre \[\d+\.\d, \d+\.\d\] %, \d+ ms)"});
  EXPECT_EQ(files_in(out), (std::set<std::string>{"woodcut.png", "riso_kraft.png"}));
  EXPECT_FALSE(fs::is_symlink(out / "woodcut.png"));
  EXPECT_EQ(files::read_file(precious, test::kReadBack).value(), "kept");
  const auto png = image::load_image_rgba(out / "woodcut.png");
  ASSERT_TRUE(png.ok()) << png.error();
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 48u);
}

TEST_F(Program, GalleryReadsPresetFiles) {
  REQUIRE_GPU();
  const std::string am = R"("pat": {"mode": "am"}, "img": {})";
  struct Case {
    const char* name;
    std::string presets;            // the presets file
    std::vector<std::string> keys;  // after the options
    int status;
    std::vector<std::string> lines;
    std::set<std::string> files;
    std::string err;
  };
  const Case cases[] = {
      {"one record",
       "[{\"key\": \"mine\", " + am + "}]\n",
       {},
       0,
       {R"(  mine: am 64×48 px, encre \[\d+\.\d\] %, \d+ ms)"},
       {"mine.png"},
       ""},
      {"an empty array", " [ ]\n", {}, 0, {}, {}, ""},
      {"text after the array", "[] x", {}, 1, {}, {}, "galerie : trailing characters at line 1 column 4\n"},
      {"a key that names no preset", "[{\"key\": \"mine\", " + am + "}]", {"nosuchkey"}, 0, {}, {}, ""},
      {"a key that cannot be a file name",
       "[{\"key\": \"..\", " + am + "}, {\"key\": \"ok\", " + am + "}]",
       {},
       0,
       {"  \\.\\.: ECHEC nom de fichier invalide : \\.\\.", R"(  ok: am 64×48 px, encre \[\d+\.\d\] %, \d+ ms)"},
       {"ok.png"},
       ""},
      {"a patch that does not fit",
       R"([{"key": "bad", "pat": {"w": "wide"}, "img": {}}])",
       {},
       0,
       {R"(  bad: ECHEC invalid type: string "wide", expected .*)"},
       {},
       ""},
  };
  const fs::path picture = small_picture(dir_);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One file and one folder per case, numbered, so no case reads another's presets or sees its
    // output.
    const fs::path file = dir_ / ("presets" + std::to_string(n) + ".json");
    const fs::path out = dir_ / ("out" + std::to_string(n++));
    ASSERT_TRUE(files::write_file(file, c.presets).ok());
    std::vector<std::string> args = {"--gallery",   out.string(), "--presets",
                                     file.string(), "--image",    picture.string()};
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    const Ran ran = run(args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.err, c.err);
    expect_lines(ran.lines, c.lines);
    EXPECT_EQ(files_in(out), c.files);
  }
}

TEST_F(Program, GalleryEndsOnAPictureOrPresetFileItCannotRead) {
  REQUIRE_GPU();
  const fs::path missing = dir_ / "missing.png";
  const Ran no_picture = run({"--gallery", (dir_ / "g").string(), "--image", missing.string()});
  EXPECT_EQ(no_picture.status, 1);
  EXPECT_TRUE(no_picture.err.starts_with("galerie : " + missing.string() + " : ")) << no_picture.err;
  // The failing path must be named once, not repeated by the error text.
  EXPECT_EQ(no_picture.err.find(missing.string() + " : " + missing.string()), std::string::npos) << no_picture.err;

  const fs::path text = dir_ / "picture.png";
  ASSERT_TRUE(files::write_file(text, std::string_view("not a picture")).ok());
  const Ran undecodable = run({"--gallery", (dir_ / "g").string(), "--image", text.string()});
  EXPECT_EQ(undecodable.status, 1);
  EXPECT_TRUE(undecodable.err.starts_with("galerie : " + text.string() + " : ")) << undecodable.err;

  const Ran no_presets = run({"--gallery", (dir_ / "g").string(), "--presets", (dir_ / "none.json").string()});
  EXPECT_EQ(no_presets.status, 1);
  EXPECT_TRUE(no_presets.err.starts_with("galerie : " + (dir_ / "none.json").string() + " : ")) << no_presets.err;
  // None of the three failures left a file in the output folder, or made it at all.
  EXPECT_TRUE(files_in(dir_ / "g").empty());
}

}  // namespace
