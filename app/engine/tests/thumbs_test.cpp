/*
 * Checks the thumbnail code in two layers. Pure helpers (the key, the shrunk pattern, the ramp and
 * mosaic previews, the cropped and box-averaged source, the mask thumbnail and the cache files)
 * are compared with pixels worked out by hand. ThumbCache and the tile previews are then driven on
 * the GPU fixture. Their workers go through a launcher that keeps them until the test runs them,
 * so the order memory, then cache file, then a single worker per key can be seen step by step.
 * setup_with supplies the program's file reader and demonstration picture, and a folder of nullopt
 * means no cache file is read or written.
 */
#include "app/engine/thumbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/tests/long_stream_png.h"
#include "core/build_tile.h"
#include "core/codec.h"
#include "core/cpu_field.h"

namespace quorvane::engine::thumbs {
namespace {

namespace fs = std::filesystem;
using ThumbsGpu = gpu::GpuFixture;

constexpr std::uint8_t I = 16;   // ink red and blue
constexpr std::uint8_t P = 255;  // paper

// The red channel of every pixel of an RGBA picture, row by row.
std::vector<std::uint8_t> reds(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> r;
  for (std::size_t i = 0; i < rgba.size(); i += 4) r.push_back(rgba[i]);
  return r;
}

// A fresh, empty folder under the test's temporary folder.
fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("thumbs-" + name);
  // Removing leftovers of an earlier run makes each test start without cache files. The folder is
  // left absent; the file test below shows write_thumb_file creating it, nested level included.
  fs::remove_all(dir);
  return dir;
}

// The program's own reader, decoder and demonstration picture, as the shell hands
// them over.
ThumbSetup setup_with(std::optional<fs::path> folder, std::atomic<int>* wakes = nullptr) {
  ThumbSetup s;
  s.folder = std::move(folder);
  s.load = [](const fs::path& file) -> CacheFile {
    // Cache files are read with a cap of 1 << 20 bytes, and the thumbnail size is handed to the
    // decoder. A failed read or decode yields an empty CacheFile, which the cache treats as no
    // file.
    const auto bytes = files::read_file(file, std::uint64_t{1} << 20);
    if (!bytes) return {};
    auto r = image::decode_image_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                                      thumb_w, thumb_h);
    if (!r) return {};
    return {Picture{r->width, r->height, std::move(r->pixels)}};
  };
  s.demo_picture = [] {
    image::Rgba d = image::demo_image();
    return Picture{d.width, d.height, std::move(d.pixels)};
  };
  // The wake callback is installed only when a counter is given, and it counts each time a worker
  // reports back.
  if (wakes != nullptr) s.wake = [wakes] { ++*wakes; };
  s.rd_gate = std::make_shared<Gate>(2);
  return s;
}

// A launcher that keeps the workers it is given, to run them when the test says.
struct HeldWorkers {
  std::vector<std::string> names;
  std::vector<std::function<void()>> bodies;
  // The launcher captures this, so a HeldWorkers must outlive every cache that launches through
  // it. Returning true tells the cache the worker started although nothing runs yet.
  Launcher launcher() {
    return [this](const std::string& name, std::function<void()> body) {
      names.push_back(name);
      bodies.push_back(std::move(body));
      return true;
    };
  }
  // Runs the kept bodies on the calling thread in launch order, then forgets them, so a second
  // call runs nothing.
  void run_all() {
    for (auto& b : bodies) b();
    bodies.clear();
  }
};

// A small lines pattern of 40 x 40; several tests build it twice and rely on equal parameters
// giving the same key.
PatParams lines_pattern() {
  PatParams p;
  p.mode = "ln";
  p.w = 40;
  p.h = 40;
  return p;
}

// The key must be 16 lowercase hex digits and ignore seed and _preset, while a change to a drawing
// parameter such as ln.period changes it.
TEST(ThumbKey, SeedAndPlatePresetDoNotCount) {
  PatParams a = lines_pattern();
  PatParams b = a;
  b.seed = 987654321;
  b._preset = "riso-duo";
  const std::string key = thumb_key(a);
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{16}"))) << key;
  EXPECT_EQ(thumb_key(b), key);
  b.ln.period += 1.0f;
  EXPECT_NE(thumb_key(b), key);
}

// For the default PatParams the run time drops from 8 to 6, the 256 x 16 tile becomes 160 x 32 and
// the seed becomes 1. A lines pattern keeps its time of 8.
TEST(ThumbPattern, SmallTilesAndShortRuns) {
  PatParams rd;
  rd.time = 8.0f;
  rd.w = 256;
  rd.h = 16;
  rd.seed = 42;
  const PatParams t = thumb_pattern(rd);
  EXPECT_EQ(t.time, 6.0f);
  EXPECT_EQ(t.w, 160u);
  EXPECT_EQ(t.h, 32u);
  EXPECT_EQ(t.seed, 1);
  PatParams ln = lines_pattern();
  ln.time = 8.0f;
  EXPECT_EQ(thumb_pattern(ln).time, 8.0f) << "only reaction-diffusion runs are shortened";
}

TEST(TilePreviews, RampAndMosaicOnTinyTiles) {
  // one cell of 0.5: paper while (x + 0.5) / W <= 0.5, ink after
  const std::vector<std::uint8_t> ramp = tile_ramp_preview(std::vector<float>{0.5f}, 1, 1, 8, 2);
  // With W = 8, x = 3 gives 3.5 / 8 = 0.4375 (paper) and x = 4 gives 4.5 / 8 = 0.5625 (ink), so
  // each row reads four P then four I.
  EXPECT_EQ(reds(ramp), (std::vector<std::uint8_t>{P, P, P, P, I, I, I, I, P, P, P, P, I, I, I, I}));
  // Bytes 16 to 19 are pixel 4 of row 0, the first ink pixel, which shows the full ink colour.
  EXPECT_EQ(std::vector<std::uint8_t>(ramp.begin() + 16, ramp.begin() + 20), (std::vector<std::uint8_t>{16, 18, 16, 255}));

  // a 3 x 2 tile with one low cell at (1, 0), repeated across and down
  const std::vector<float> tile{0.9f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f};
  // Output pixel (x, y) takes tile cell (x mod 3, y mod 2). The 0.1 cell at column 1 therefore
  // appears at columns 1 and 4 of rows 0 and 2, and row 1 uses the all-0.9 tile row and stays
  // paper.
  EXPECT_EQ(reds(tile_mosaic_preview(tile, 3, 2, 7, 3)),
            (std::vector<std::uint8_t>{P, I, P, P, I, P, P,  //
                                       P, P, P, P, P, P, P,  //
                                       P, I, P, P, I, P, P}));
  // Each column compares its cell with the ramp value (x + 0.5) / 7. At x = 1, 0.214 > 0.1 gives
  // ink. At x = 5, 0.786 < 0.9 gives paper. At x = 6, 0.929 > 0.9 turns even a 0.9 cell to ink.
  EXPECT_EQ(reds(tile_ramp_preview(tile, 3, 2, 7, 1)), (std::vector<std::uint8_t>{P, I, P, P, I, P, I}));

  // an empty tile shows paper
  EXPECT_EQ(reds(tile_ramp_preview({}, 0, 0, 2, 1)), (std::vector<std::uint8_t>{P, P}));
}

TEST(TilePreviews, RgbaToRgbDropsAlpha) {
  // Two RGBA pixels become two RGB pixels; byte 4 and byte 8 of the input are dropped.
  EXPECT_EQ(rgba_to_rgb(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}),
            (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7}));
}

TEST(ThumbSource, CropsTheMiddleAndAveragesFiveByFiveBoxes) {
  // red counts columns, green rows: a box's mean names the box
  Picture demo{1200, 800, std::vector<std::uint8_t>(4 * 1200 * 800)};
  for (std::uint32_t y = 0; y < 800; ++y) {
    for (std::uint32_t x = 0; x < 1200; ++x) {
      std::uint8_t* px = &demo.pixels[(std::size_t{y} * 1200 + x) * 4];
      px[0] = static_cast<std::uint8_t>(x % 256);
      px[1] = static_cast<std::uint8_t>(y % 256);
      px[2] = static_cast<std::uint8_t>(x % 2 == 0 ? 0 : 3);
      px[3] = 7;
    }
  }
  // 1200 x 800 becomes 240 x 144. That is 5 x 5 boxes over 1200 x 720 rows, and 800 - 720 = 80
  // rows are split evenly above and below.
  const Picture s = thumb_source(demo);
  ASSERT_EQ(s.width, 240u);
  ASSERT_EQ(s.height, 144u);
  const auto at = [&s](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &s.pixels[(std::size_t{y} * 240 + x) * 4];
    return std::vector<std::uint8_t>(p, p + 4);
  };
  // rows 40 to 44 (the crop drops 40 rows above and below), columns 0 to 4; the blue
  // mean 6 / 5 truncates to 1, alpha is opaque
  EXPECT_EQ(at(0, 0), (std::vector<std::uint8_t>{2, 42, 1, 255}));
  // columns 1195 to 1199 (171 to 175 in red), rows 755 to 759 (243 to 247 in green)
  EXPECT_EQ(at(239, 143), (std::vector<std::uint8_t>{173, 245, 1, 255}));
  // Box (1, 1) covers columns 5 to 9 (mean 7) and rows 45 to 49 (mean 47). Its blue values 3, 0,
  // 3, 0, 3 sum to 9, and 9 / 5 truncates to 1.
  EXPECT_EQ(at(1, 1), (std::vector<std::uint8_t>{7, 47, 1, 255}));
}

TEST(MaskThumbnail, AveragesTwoByTwoBlocksInsideTheMask) {
  // a 3 x 3 mask: the right column and bottom row of blocks are cut short
  const std::vector<std::uint8_t> mask{0, 255, 255,  //
                                       255, 255, 255,  //
                                       0, 0, 0};
  // The 3 x 3 mask becomes 2 x 2 blocks. The last block column holds column 2 only, and the last
  // block row holds row 2 only.
  const std::vector<std::uint8_t> got = mask_thumbnail(mask, 3, 3, 2, 2);
  // The top left block has three of four cells at 255. In red that is three quarters of the way
  // from ink to paper: 16 + 0.75 * 239 ≈ 195. The cut-short block at top right averages two 255
  // cells to paper, and the bottom row averages zeros to the ink colour.
  EXPECT_EQ(got, (std::vector<std::uint8_t>{195, 195, 195, 255, 255, 255, 255, 255,  //
                                            16, 18, 16, 255, 16, 18, 16, 255}));
}

TEST(ThumbFiles, WrittenAsRgbPngAndReadBackOnlyAtTheirSize) {
  const fs::path dir = fresh_folder("files") / "nested";
  const ThumbSetup setup = setup_with(dir);
  std::vector<std::uint8_t> pixels(4 * thumb_w * thumb_h);
  // Every alpha byte is 255, so dropping alpha when the file is written as RGB still lets the read
  // return the same bytes. Other bytes are i * 7 wrapped to 8 bits.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(write_thumb_file(dir, "00ff", pixels));
  EXPECT_EQ(thumb_cache_path(dir, "00ff"), dir / "00ff.png");
  const auto back = read_thumb_file(dir, "00ff", setup);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, pixels);
  std::ifstream f(dir / "00ff.png", std::ios::binary);
  std::vector<char> head(26);
  f.read(head.data(), 26);
  // Byte 25 of a PNG is the IHDR colour type: 8 bytes of signature, then chunk length, chunk type,
  // width and height of 4 bytes each, then the bit depth. Type 2 means RGB.
  EXPECT_EQ(head[25], 2) << "colour type RGB";
  std::size_t files = 0;
  // Exactly one entry may remain after the write: the finished thumbnail and nothing else.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u) << "a temporary file was left behind";

  // 120 x 71, or no PNG at all, is not a thumbnail
  const auto short_png = quorvane_core::codec::png_encode(thumb_w, thumb_h - 1, quorvane_core::codec::kRgb, 8,
                                                          std::vector<std::uint8_t>(3 * thumb_w * (thumb_h - 1)),
                                                          std::nullopt);
  std::ofstream(dir / "short.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(short_png->data()), static_cast<std::streamsize>(short_png->size()));
  std::ofstream(dir / "junk.png") << "not a picture";
  // A valid PNG one row short, a file that is not a PNG and a missing file must all yield no
  // picture.
  EXPECT_FALSE(read_thumb_file(dir, "short", setup));
  EXPECT_FALSE(read_thumb_file(dir, "junk", setup));
  EXPECT_FALSE(read_thumb_file(dir, "missing", setup));
}

// A custom mode gets neither a thumbnail nor a worker. Two requests for ln and one for a reseeded
// copy share a key and must start exactly one worker. Running it wakes the shell once and writes
// the cache file, but the result reaches the cache's memory only through poll.
TEST_F(ThumbsGpu, MemoryThenFileThenOneWorker) {
  const fs::path dir = fresh_folder("cache");
  std::atomic<int> wakes{0};
  HeldWorkers held;
  ThumbSetup setup = setup_with(dir, &wakes);
  setup.launch = held.launcher();
  ThumbCache cache(gpu_, setup);
  const PatParams ln = lines_pattern();
  const std::string key = thumb_key(ln);

  PatParams custom;
  custom.mode = "cu";
  EXPECT_FALSE(cache.request(custom));
  EXPECT_TRUE(held.names.empty()) << "custom tiles get no thumbnail";

  EXPECT_FALSE(cache.request(ln));
  EXPECT_FALSE(cache.request(ln));
  PatParams reseeded = ln;
  reseeded.seed = 77;
  EXPECT_FALSE(cache.request(reseeded));
  // The reseeded request adds no worker because seed does not count in the key (see ThumbKey).
  ASSERT_EQ(held.names, std::vector<std::string>{"quorvane-thumb"}) << "one worker per key";
  EXPECT_TRUE(cache.is_pending(key));

  held.run_all();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(fs::exists(dir / (key + ".png")));
  // Until poll runs, the finished picture stays with the worker and the key is still pending.
  cache.poll();
  EXPECT_FALSE(cache.is_pending(key));
  const auto tex = cache.request(reseeded);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->w, thumb_w);
  EXPECT_EQ(tex->h, thumb_h);
  // the tile of the shrunk pattern against the ramp
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  // Rebuilds the tile of the shrunk pattern on the calling thread, so the worker's texture can be
  // compared with the ramp preview it should hold.
  const auto tile = pattern_tile(gpu(), thumb_pattern(ln), nullptr, cancel, progress, 1.0f);
  ASSERT_TRUE(tile);
  EXPECT_EQ(gpu().readback(*tex), tile_ramp_preview(tile->tile.data, tile->tile.w, tile->tile.h, thumb_w, thumb_h));

  // a later run finds the file and starts nothing
  HeldWorkers later;
  setup.launch = later.launcher();
  // A second cache on the same folder stands for a later run of the program. The first request is
  // answered from the PNG at once and launches nothing.
  ThumbCache next_run(gpu_, setup);
  const auto from_file = next_run.request(ln);
  ASSERT_TRUE(from_file);
  EXPECT_TRUE(later.names.empty());
  EXPECT_EQ(gpu().readback(*from_file), gpu().readback(*tex));
}

// A cache file under a thumbnail's bound whose header states 16000 x 16000: a complete
// RGB PNG of zeros, a gigabyte once decoded. (The decoder's tests show it is refused
// before its pixels are decoded.)
std::vector<std::uint8_t> huge_thumb_png() {
  quorvane_test::LongStreamPng shape;
  shape.width = shape.height = 16000;
  shape.colour = 2;
  // A PNG image row is one filter byte plus 3 bytes per RGB pixel, so 16000 rows of 1 + 3 * 16000
  // bytes make up the whole scanline data.
  shape.tail = std::uint64_t{16000} * (1 + 3 * 16000);
  return quorvane_test::long_stream_png(shape);
}

// A cache file of the wrong size, whether one row short or with a 16000 x 16000 header, must count
// as no file. The request then starts a worker whose output replaces the file with a readable
// thumbnail.
TEST_F(ThumbsGpu, AWrongSizedCacheFileIsRebuilt) {
  const auto short_png = quorvane_core::codec::png_encode(thumb_w, thumb_h - 1, quorvane_core::codec::kRgb, 8,
                                                          std::vector<std::uint8_t>(3 * thumb_w * (thumb_h - 1)),
                                                          std::nullopt);
  ASSERT_TRUE(short_png);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  const Case cases[] = {{"120 x 71", *short_png}, {"16000 x 16000", huge_thumb_png()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets the same emptied folder, so the previous case's rebuilt file cannot satisfy
    // this one.
    const fs::path dir = fresh_folder("rebuild");
    const PatParams ln = lines_pattern();
    const std::string key = thumb_key(ln);
    fs::create_directories(dir);
    std::ofstream(dir / (key + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));

    HeldWorkers held;
    ThumbSetup setup = setup_with(dir);
    setup.launch = held.launcher();
    ThumbCache cache(gpu_, setup);
    EXPECT_FALSE(cache.request(ln));
    ASSERT_EQ(held.bodies.size(), 1u);
    held.run_all();
    const auto rebuilt = read_thumb_file(dir, key, setup);
    ASSERT_TRUE(rebuilt) << "the cache file was not replaced";
    cache.poll();
    EXPECT_TRUE(cache.request(ln));
  }
}

// A valid cache file for ln is written first. A cache without a folder must ignore it, start a
// worker anyway, and leave the folder holding only that file, unchanged.
TEST_F(ThumbsGpu, WithoutAFolderNoFileIsReadOrWritten) {
  const fs::path dir = fresh_folder("screenshot");
  const PatParams ln = lines_pattern();
  std::vector<std::uint8_t> pixels(4 * thumb_w * thumb_h, 255);
  ASSERT_TRUE(write_thumb_file(dir, thumb_key(ln), pixels));
  const auto before = fs::last_write_time(dir / (thumb_key(ln) + ".png"));

  HeldWorkers held;
  ThumbSetup setup = setup_with(std::nullopt);
  setup.launch = held.launcher();
  ThumbCache cache(gpu_, setup);
  EXPECT_FALSE(cache.request(ln));
  // One held worker shows the file was not read: a read would have answered the request with no
  // worker launched.
  ASSERT_EQ(held.bodies.size(), 1u) << "the file must not have been read";
  held.run_all();
  cache.poll();
  EXPECT_TRUE(cache.request(ln));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(fs::last_write_time(dir / (thumb_key(ln) + ".png")), before);
}

// The preview texture is keyed by the tile object, not by its content. The same shared_ptr keeps
// the texture, a copy with equal data gets a new one, the kind chooses ramp or mosaic, and a null
// tile clears it.
TEST_F(ThumbsGpu, TilePreviewFollowsTheTileObjectAndTheKind) {
  TilePreview state;
  auto tile = std::make_shared<const Tile>(Tile{{0.2f, 0.8f}, "", 2, 1, 1.0f, 1.0f});
  tile_preview_texture(state, gpu(), tile);
  ASSERT_TRUE(state.tex);
  EXPECT_EQ(state.tex->w, preview_w);
  EXPECT_EQ(state.tex->h, preview_h);
  EXPECT_EQ(gpu().readback(*state.tex), tile_ramp_preview(tile->data, 2, 1, preview_w, preview_h));
  const auto first = state.tex->texture;

  tile_preview_texture(state, gpu(), tile);
  EXPECT_EQ(state.tex->texture, first) << "redrawn for the same tile";
  // equal content in another object is another tile
  tile_preview_texture(state, gpu(), std::make_shared<const Tile>(*tile));
  EXPECT_NE(state.tex->texture, first);

  // The state's current tile is the copy made above, so passing the original here also changes the
  // tile along with the kind.
  state.set_kind("mosaic");
  tile_preview_texture(state, gpu(), tile);
  EXPECT_EQ(gpu().readback(*state.tex), tile_mosaic_preview(tile->data, 2, 1, preview_w, preview_h));

  tile_preview_texture(state, gpu(), nullptr);
  EXPECT_FALSE(state.tex);
}

// drawable_preview returns the newest preview whose upload has completed, and otherwise the one
// before, without waiting on the GPU.
TEST_F(ThumbsGpu, TilePreviewIsDrawableOnlyOnceUploadedAndNeverWaits) {
  TilePreview state;
  auto first = std::make_shared<const Tile>(Tile{{0.2f, 0.8f}, "", 2, 1, 1.0f, 1.0f});
  tile_preview_texture(state, gpu(), first);
  gpu().finish();
  const std::optional<gpu::GpuTexture> shown = drawable_preview(state);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->texture, state.tex->texture);

  // The GPU thread held busy, as by a long render: the new tile's texture is not drawable
  // yet and asking for it returns at once with the one before.
  std::promise<void> started, release;
  const gpu::GpuTexture busy = gpu().create_target(1, 1, gpu::TextureFormat::R8Unorm);
  // run_after holds the GPU thread inside this callback until release is set. started makes sure
  // the thread is already blocked before the new tile is submitted.
  ASSERT_TRUE(gpu().run_after(std::span(&busy, 1), [&started, gate = release.get_future().share()] {
    started.set_value();
    gate.wait();
  }));
  started.get_future().wait();
  tile_preview_texture(state, gpu(), std::make_shared<const Tile>(*first));
  const std::optional<gpu::GpuTexture> meanwhile = drawable_preview(state);
  // release is set only after drawable_preview has returned. If drawable_preview waited for the
  // upload, the test would hang here rather than fail.
  release.set_value();
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->texture, shown->texture);

  gpu().finish();
  const std::optional<gpu::GpuTexture> after = drawable_preview(state);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->texture, state.tex->texture);
  EXPECT_NE(after->texture, shown->texture);

  tile_preview_texture(state, gpu(), nullptr);
  EXPECT_FALSE(drawable_preview(state));
}

// A small document of a smooth picture in pattern mode `mode`.
doc::Doc picture_doc(const std::string& mode) {
  constexpr std::uint32_t w = 48, h = 32;
  std::vector<std::uint8_t> px(4 * w * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The grey value 127.5 + 127.5 * sin(0.3 x) * cos(0.2 y) stays within 0 to 255, giving a
      // smooth picture with both light and dark areas.
      const auto v = static_cast<std::uint8_t>(127.5f + 127.5f * std::sin(0.3f * x) * std::cos(0.2f * y));
      std::fill_n(&px[(std::size_t{y} * w + x) * 4], 3, v);
      px[(std::size_t{y} * w + x) * 4 + 3] = 255;
    }
  }
  quorvane_core::params::State s;
  s.pat.mode = mode;
  // A 32 x 32 tile, smaller than the 48 x 32 picture.
  s.pat.w = 32;
  s.pat.h = 32;
  doc::Doc d(s, "test");
  d.source = doc::Source::from_rgba(w, h, std::move(px), "test");
  return d;
}

// render_until_stable keeps rendering and computing whatever the render asks for until the
// document is ready. It returns an error when nothing can be rendered.
TEST_F(ThumbsGpu, RenderUntilStableComputesWhatTheRenderAsksFor) {
  // a flow-line document: the first render asks for the field, the second screens
  doc::Doc flow = picture_doc("fl");
  ASSERT_TRUE(render_until_stable(gpu(), flow).ok());
  EXPECT_TRUE(flow.render_ready);
  ASSERT_TRUE(flow.main_tile);
  EXPECT_TRUE(flow.main_tile->is_flow);
  // A flow tile takes the picture's width of 48, not the pattern's tile width of 32.
  EXPECT_EQ(flow.main_tile->tile->w, 48u);
  ASSERT_NE(flow.main_tile->field, nullptr);
  EXPECT_NE(flow.main_tile->field->status.find(" lignes"), std::string::npos) << flow.main_tile->field->status;
  EXPECT_TRUE(flow.flow_tile_key.has_value());

  // a tile built at another cell size is rebuilt from its kept field
  doc::Doc lines = picture_doc("ln");
  const auto field = std::make_shared<const Field>(*quorvane_core::cpu_field(lines.state.pat));
  // A tile is installed beforehand, built at scale 1.0 from a field computed on the CPU. Rendering
  // must rebuild it at the view's cell scale while keeping that same field object.
  install_tile(gpu(), lines, field, quorvane_core::build_tile(*field, lines.state.pat, false, "ln", 1.0f), false,
               "ln");
  ASSERT_TRUE(render_until_stable(gpu(), lines).ok());
  EXPECT_TRUE(lines.render_ready);
  EXPECT_EQ(lines.main_tile->field, field);
  EXPECT_EQ(lines.main_tile->tile->scale, doc::view_unit_scales(lines, gpu().max_texture_side()).cell);

  // nothing to render
  doc::Doc empty(quorvane_core::params::State{}, "empty");
  // A document with no source and default state yields the error text rather than a tile.
  const auto r = render_until_stable(gpu(), empty);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "pas de rendu final");
}

TEST_F(ThumbsGpu, FlowAndDitherThumbnailsScreenTheDemonstrationPicture) {
  const ThumbSetup setup = setup_with(std::nullopt);
  // Flow and dither patterns draw the demonstration picture, so their thumbnails are computed with
  // no cache folder.
  for (const std::string mode : {"fl", "ed"}) {
    SCOPED_TRACE(mode);
    PatParams p;
    p.mode = mode;
    const auto px = thumb_pixels(gpu(), thumb_pattern(p), setup);
    ASSERT_TRUE(px);
    ASSERT_EQ(px->size(), 4u * thumb_w * thumb_h);
    std::size_t ink = 0, paper = 0;
    for (std::size_t i = 0; i < px->size(); i += 4) {
      // Ink {16, 18, 16} and paper 255 both have red equal to blue, and every pixel is opaque.
      EXPECT_EQ((*px)[i], (*px)[i + 2]);
      EXPECT_EQ((*px)[i + 3], 255);
      ink += (*px)[i] == 16 && (*px)[i + 1] == 18;
      paper += (*px)[i] == 255;
    }
    // a picture of light and dark areas shows both
    EXPECT_GT(ink, px->size() / 4 / 20);
    EXPECT_GT(paper, px->size() / 4 / 20);
  }
}

}  // namespace
}  // namespace quorvane::engine::thumbs
