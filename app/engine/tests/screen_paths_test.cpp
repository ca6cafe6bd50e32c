// The ways a render can screen a document must give the same plates: the Tone and
// Half programs compiled for the features a document uses against the general
// programs (identical), and the CPU screen against the GPU's (identical but for the
// rare dot-edge pixels where the two round an 8-bit density differently). One table of
// documents covers every ink mode, the pattern modes' tiles, nearest and linear tiles,
// flow tiles, the image warps, echoes, zones, the curve, sharpening and the underbase.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/cpu_screen.h"
#include "app/engine/half.h"
#include "app/engine/tone.h"
#include "app/engine/masks.h"
#include "app/engine/render.h"
#include "app/engine/tests/render_fixture.h"
#include "core/build_tile.h"
#include "core/cpu_field.h"

namespace quorvane::engine {
namespace {

using quorvane_core::params::Ink;
using quorvane_core::params::State;

constexpr std::uint32_t width = 240;
constexpr std::uint32_t height = 160;

// Smooth colour ramps with a ripple: every density from paper to solid, in every ink.
std::vector<std::uint8_t> photo() {
  std::vector<std::uint8_t> px(std::size_t{4} * width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / width;
      const float v = static_cast<float>(y) / height;
      std::uint8_t* p = px.data() + 4 * (std::size_t{y} * width + x);
      p[0] = static_cast<std::uint8_t>(255.0f * u);
      p[1] = static_cast<std::uint8_t>(255.0f * v);
      p[2] = static_cast<std::uint8_t>(255.0f * (0.5f + 0.5f * std::sin(12.0f * u * v)));
      p[3] = 255;
    }
  }
  return px;
}

const std::vector<Ink> three_inks = {{"Red", "#E02020", 15.0f}, {"Blue", "#2040C0", 75.0f}, {"Ochre", "#C09020", 45.0f}};

struct DocCase {
  const char* name;
  std::function<void(State&)> set;
  bool cpu_carries;          // whether the CPU screen renders it (else the GPU does)
  bool flow_tile = false;    // the main tile is a flow tile laid on the image
  bool zone_tile = false;    // pattern B's tile is installed
  float progress = 1.0f;     // the animation's progress
};

std::vector<DocCase> cases() {
  return {
      {"k", [](State&) {}, true},
      {"k + underbase", [](State& s) { s.img.under = true; }, true},
      {"cmyk", [](State& s) { s.img.mode = "cmyk"; }, true},
      {"cmyk, curve, sharpening, inversion, levels",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.curveOn = true;
         s.img.curve = {{0.0f, 0.1f}, {0.4f, 0.6f}, {1.0f, 0.9f}};
         s.img.sharpen = 80.0f;
         s.img.invert = true;
         s.img.autoTone = true;
         s.img.gamma = 1.4f;
         s.img.contrast = 20.0f;
         s.img.shadows = 10.0f;
         s.img.highlights = -8.0f;
       },
       true},
      // the dot-gain correction's lifted shadows and capped highlights each alone
      {"k, shadows lifted, highlights held",
       [](State& s) {
         s.img.shadows = 12.0f;
         s.img.highlights = 6.0f;
       },
       true},
      {"cmyk, shadows held, highlights capped",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.shadows = -5.0f;
         s.img.highlights = -10.0f;
       },
       true},
      {"spot, separation table",
       [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "color";
         s.img.inks = three_inks;
       },
       true},
      {"spot, tone bands + underbase",
       [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "tone";
         s.img.inks = three_inks;
         s.img.under = true;
       },
       true},
      {"one spot ink, one channel",
       [](State& s) {
         s.img.mode = "spot";
         s.img.inks = {three_inks[0]};
       },
       true},
      {"line screen, linear tiles",
       [](State& s) {
         s.img.mode = "cmyk";
         s.pat.mode = "ln";
         s.pat.interp = "linear";
       },
       true},
      {"spirals", [](State& s) { s.pat.mode = "sp"; }, true},
      {"mezzotint rocker", [](State& s) { s.pat.mode = "bc"; }, true},
      {"flow tile", [](State& s) { s.pat.mode = "fl"; }, true, true},
      {"mirror, kaleidoscope", [](State& s) { s.img.mirrorMode = "kaleido"; }, true},
      {"mirror x, turned, off centre",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.mirrorMode = "x";
         s.img.geomAngle = 30.0f;
         s.img.geomCx = 0.4f;
       },
       true},
      {"mirror xy", [](State& s) { s.img.mirrorMode = "xy"; }, true},
      {"polar wrap, twisted", [](State& s) {
         s.img.polarMode = "wrap";
         s.img.polarTwist = 0.5f;
       }, true},
      {"polar unwrap, cmyk",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.polarMode = "unwrap";
         s.img.polarZoom = 1.5f;
       },
       true},
      {"cells",
       [](State& s) {
         s.img.cells = true;
         s.img.cellCols = 4.0f;
         s.img.cellRows = 3.0f;
       },
       true},
      {"cells: whole image, zoom, jitter, staircase, skew, wrapped, random order mid-way",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.cells = true;
         s.img.cellCols = 5.0f;
         s.img.cellRows = 4.0f;
         s.img.cellContent = "image";
         s.img.cellZoom = 2.0f;
         s.img.cellJitter = 30.0f;
         s.img.cellShiftX = 20.0f;
         s.img.cellShiftY = 10.0f;
         s.img.cellSkew = 40.0f;
         s.img.cellShare = 0.7f;
         s.img.cellEdge = "wrap";
         s.img.cellSeed = 3.0f;
         s.batch.animOrder = "random";
         s.batch.animEase = "elastic";
         s.batch.animStagger = 0.5f;
       },
       true, false, false, 0.6f},
      {"cells on paper, index order, bounce",
       [](State& s) {
         s.img.cells = true;
         s.img.cellCols = 3.0f;
         s.img.cellRows = 6.0f;
         s.img.cellZoom = 1.5f;
         s.img.cellSqueeze = 0.7f;
         s.img.cellEdge = "paper";
         s.batch.animOrder = "index";
         s.batch.animEase = "bounce";
         s.batch.animStagger = 1.0f;
       },
       true, false, false, 0.4f},
      {"slices",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.slices = true;
         s.img.sliceAmp = 5.0f;
       },
       true},
      {"slices: vertical ramp with a wave zoom",
       [](State& s) {
         s.img.slices = true;
         s.img.sliceAmp = 8.0f;
         s.img.sliceDir = "v";
         s.img.sliceLaw = "ramp";
         s.img.sliceZoom = 2.0f;
         s.img.sliceWidth = 0.3f;
       },
       true},
      {"slices: grid, zigzag",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.slices = true;
         s.img.sliceDir = "g";
         s.img.sliceLaw = "zigzag";
         s.img.sliceSize = 16.0f;
       },
       true},
      {"flow warp",
       [](State& s) {
         s.img.flowOn = true;
         s.img.flowAmp = 3.0f;
       },
       true},
      {"flow warp with swirl, first in the order, then a mirror",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.flowOn = true;
         s.img.flowAmp = 2.0f;
         s.img.flowScale = 40.0f;
         s.img.flowSwirl = 0.7f;
         s.img.warpOrder = {"flow", "mirror", "polar", "cells", "slices"};
         s.img.mirrorMode = "y";
       },
       true},
      {"warps with sharpening",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.sharpen = 60.0f;
         s.img.mirrorMode = "x";
         s.img.slices = true;
         s.img.sliceAmp = 6.0f;
       },
       true},
      {"echoes",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.echoOn = true;
         s.img.echoN = 2.0f;
         s.img.echoZoom = 0.7f;
       },
       true},
      {"echoes added, turned and moved, one ink",
       [](State& s) {
         s.img.echoOn = true;
         s.img.echoN = 3.0f;
         s.img.echoMode = "add";
         s.img.echoRot = 15.0f;
         s.img.echoDx = 5.0f;
         s.img.echoDy = -3.0f;
         s.img.echoDecay = 0.5f;
       },
       true},
      {"echoes by maximum over a polar warp",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.echoOn = true;
         s.img.echoN = 2.0f;
         s.img.echoMode = "max";
         s.img.echoZoom = 1.3f;
         s.img.polarMode = "wrap";
       },
       true},
      {"zones, radial",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.zoneMode = "radial";
       },
       true, false, true},
      {"zones, slices", [](State& s) { s.img.zoneMode = "slices"; }, true, false, true},
      {"zones, bands, vertical",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.zoneMode = "bands";
         s.img.zoneDir = "v";
         s.img.zoneRatio = 0.3f;
       },
       true, false, true},
      {"zones, tones, inverted",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.zoneMode = "tones";
         s.img.zoneInvert = true;
         s.img.zoneSoft = 0.2f;
       },
       true, false, true},
      {"zones, split, pattern B zoomed (linear)",
       [](State& s) {
         s.img.zoneMode = "split";
         s.img.zoneZoom = 2.0f;
       },
       true, false, true},
      {"zones, wave",
       [](State& s) {
         s.img.mode = "cmyk";
         s.img.zoneMode = "wave";
         s.img.zoneWidth = 0.4f;
       },
       true, false, true},
  };
}

class ScreenPaths : public testing::RenderFixture {
 protected:
  // The document of `c`, with its tiles built as the pattern job would.
  doc::Doc make(const DocCase& c) {
    State s;
    s.pat.mode = "am";
    c.set(s);
    doc::Doc d(s, "photo.png");
    d.anim_progress = c.progress;
    d.source = doc::Source::from_rgba(width, height, photo(), "photo.png");
    const float cell = cell_size(d, gpu().max_texture_side());
    if (c.flow_tile) {
      // a flow tile has the output's size; any thresholds serve the comparison
      auto t = std::make_shared<quorvane_core::Tile>();
      t->w = width;
      t->h = height;
      for (std::uint32_t i = 0; i < width * height; ++i) t->data.push_back(std::fmod(0.618034f * float(i % 977), 1.0f));
      d.main_tile = doc::MainTile{"fl", "", gpu().upload_tile(width, height, t->data), t, nullptr, true};
      return d;
    }
    auto pat = s.pat;
    const auto field = quorvane_core::cpu_field(pat);
    EXPECT_TRUE(field.has_value()) << c.name;
    auto t = std::make_shared<quorvane_core::Tile>(quorvane_core::build_tile(*field, pat, false, pat.mode, cell));
    d.main_tile = doc::MainTile{pat.mode, t->status, upload(*t), t, nullptr, false};
    if (c.zone_tile) {
      pat.mode = "ln";
      const auto b = quorvane_core::cpu_field(pat);
      auto tb = std::make_shared<quorvane_core::Tile>(quorvane_core::build_tile(*b, pat, false, "ln", cell));
      d.slots[doc::zone_slot].tex = upload(*tb);
      d.slots[doc::zone_slot].tile = tb;
    }
    return d;
  }

  gpu::GpuTexture upload(const quorvane_core::Tile& t) {
    return gpu().upload_tile(static_cast<std::uint32_t>(t.w), static_cast<std::uint32_t>(t.h), t.data);
  }

  struct Result {
    PlateMasks masks;
    std::vector<std::uint8_t> tone;
    bool on_cpu = false;
  };

  Result render(const DocCase& c, RenderOptions options) {
    doc::Doc d = make(c);
    render_document(gpu(), d, dither_hook(d), options);
    EXPECT_TRUE(d.render_ready) << c.name;
    Result r;
    if (auto m = plates_from_readback(gpu(), d)) r.masks = std::move(*m);
    r.tone = gpu().readback(*d.work[3]);
    r.on_cpu = d.screened_on_cpu;
    return r;
  }
};

TEST_F(ScreenPaths, CompiledVariantsGiveTheGeneralProgramsPlates) {
  for (const DocCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Result general = render(c, {ScreenPath::Gpu, false});
    const Result variant = render(c, {ScreenPath::Gpu, true});
    ASSERT_FALSE(general.masks.masks.empty());
    EXPECT_EQ(variant.masks, general.masks);
    EXPECT_EQ(variant.tone, general.tone);
  }
}

TEST_F(ScreenPaths, CpuScreenAgreesWithTheGpuButForRareDotEdges) {
  // Mismatched pixels per million plate pixels allowed: where the two round a density
  // to 8 bits differently, or read a tile texel at a different side of its edge.
  constexpr double allowed_per_million = 2000.0;
  for (const DocCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Result on_gpu = render(c, {ScreenPath::Gpu, true});
    const Result on_cpu = render(c, {ScreenPath::Cpu, true});
    EXPECT_FALSE(on_gpu.on_cpu);
    EXPECT_EQ(on_cpu.on_cpu, c.cpu_carries);
    ASSERT_EQ(on_cpu.masks.masks.size(), on_gpu.masks.masks.size());
    std::size_t differ = 0;
    std::size_t total = 0;
    std::size_t ink = 0;
    for (std::size_t p = 0; p < on_gpu.masks.masks.size(); ++p) {
      const auto& a = on_gpu.masks.masks[p];
      const auto& b = on_cpu.masks.masks[p];
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        differ += a[i] != b[i] ? 1 : 0;
        ink += a[i] == 0 ? 1 : 0;
      }
      total += a.size();
    }
    const double per_million = 1e6 * double(differ) / double(total);
    std::printf("%-45s %8.1f mismatched per million (%zu of %zu), ink %.3f\n", c.name, per_million, differ, total,
                double(ink) / double(total));
    EXPECT_LE(per_million, allowed_per_million);
    if (!c.cpu_carries) {
      EXPECT_EQ(differ, 0u);
    }
    // the documents screen something, so an empty plate set cannot pass
    EXPECT_GT(ink, total / 100);
  }
}

// Where resampling would not change the image, the CPU screen reads the source's own
// pixels instead of the resampled image read back: the same plates and densities.
TEST_F(ScreenPaths, CpuScreenOfTheSourceIsThatOfTheResampledImage) {
  std::size_t from_source = 0;
  for (const DocCase& c : cases()) {
    SCOPED_TRACE(c.name);
    const Result resampled = render(c, {ScreenPath::Cpu, true, false});
    doc::Doc d = make(c);
    render_document(gpu(), d, dither_hook(d), {ScreenPath::Cpu, true, true});
    ASSERT_TRUE(d.render_ready);
    EXPECT_EQ(d.screened_on_cpu, c.cpu_carries);
    const std::optional<PlateMasks> masks = plates_from_readback(gpu(), d);
    ASSERT_TRUE(masks.has_value());
    ASSERT_FALSE(masks->masks.empty());
    EXPECT_EQ(masks->masks, resampled.masks.masks);
    EXPECT_EQ(gpu().readback(*d.work[3]), resampled.tone);
    // no resampled image was made
    if (!d.work[0]) ++from_source;
  }
  // the cases in colour without sharpening or a flow tile read the source, warped,
  // echoed and zoned ones too
  EXPECT_EQ(from_source, 18u);
}

TEST_F(ScreenPaths, CpuScreenDoesNotDependOnTheThreadCount) {
  for (const DocCase& c : cases()) {
    const std::string name = c.name;
    if (name != "cmyk, curve, sharpening, inversion, levels" && name.rfind("cells: whole image", 0) != 0 &&
        name != "echoes added, turned and moved, one ink" && name != "zones, tones, inverted") {
      continue;
    }
    SCOPED_TRACE(c.name);
    doc::Doc d = make(c);
    render_document(gpu(), d, {}, {ScreenPath::Gpu, true});
    const auto half = half_setup(d, *d.work[3]);
    ASSERT_TRUE(half.has_value());
    const auto setup = cpu_screen_setup(d, tone_uniform(d, false), half->uniform, tone_pass_count(d.state.img));
    ASSERT_TRUE(setup.has_value());
    const std::vector<std::uint8_t> src = gpu().readback(*d.work[0]);
    const std::vector<std::uint8_t> blurred = d.work[2] ? gpu().readback(*d.work[2]) : std::vector<std::uint8_t>{};
    const std::size_t n = src.size();
    std::vector<std::uint8_t> tone_all(n), bits_all(n), tone_one(n), bits_one(n);
    run_cpu_screen(*setup, src, blurred, tone_all, bits_all);
    {
      tbb::task_arena one(1);
      one.execute([&] { run_cpu_screen(*setup, src, blurred, tone_one, bits_one); });
    }
    EXPECT_EQ(tone_one, tone_all);
    EXPECT_EQ(bits_one, bits_all);
    // the screen ran: some ink and some paper
    EXPECT_NE(std::count(bits_all.begin(), bits_all.end(), 0), 0);
    EXPECT_NE(std::count(bits_all.begin(), bits_all.end(), 255), 0);
  }
}

// Left to choose on a software renderer, the render screens plain documents on the
// CPU, and keeps those with warps, echoes or zones on the GPU, where they run faster.
TEST_F(ScreenPaths, TheChoiceKeepsWarpedEchoedAndZonedDocumentsOnTheGpu) {
  if (screen_path(gpu()) != ScreenPath::Cpu || screen_path_forced()) {
    GTEST_SKIP() << "the GPU is not a software renderer, or the environment forces a path";
  }
  for (const DocCase& c : cases()) {
    SCOPED_TRACE(c.name);
    doc::Doc d = make(c);
    render_document(gpu(), d, dither_hook(d), {});
    ASSERT_TRUE(d.render_ready);
    const std::string name = c.name;
    const bool special = name.find("mirror") != std::string::npos || name.find("polar") != std::string::npos ||
                         name.find("cells") != std::string::npos || name.find("slices") != std::string::npos ||
                         name.find("warp") != std::string::npos || name.find("echoes") != std::string::npos ||
                         name.find("zones") != std::string::npos;
    EXPECT_EQ(d.screened_on_cpu, !special);
  }
}

// On the CPU screen the plate masks are taken from the CPU's own bitmap, unless a
// clean-up pass changed it on the GPU afterwards; either way they are the bitmap the
// GPU holds after the latest render, also when a second render was queued before
// the masks were asked for, and after a change of size.
TEST_F(ScreenPaths, PlateMasksAreTheBitmapOfTheLatestRender) {
  struct Case {
    const char* name;
    std::function<void(State&)> set;
    bool on_host;
  };
  const Case table[] = {
      {"cmyk", [](State& s) { s.img.mode = "cmyk"; }, true},
      {"k, one channel", [](State&) {}, true},
      {"spot, tone bands + underbase, not choked",
       [](State& s) {
         s.img.mode = "spot";
         s.img.sep = "tone";
         s.img.inks = three_inks;
         s.img.under = true;
         s.img.underChoke = 0.0f;
       },
       true},
      {"cmyk, choke", [](State& s) { s.img.mode = "cmyk"; s.img.choke = 1.0f; }, false},
      {"k, clean", [](State& s) { s.img.clean = 2.0f; }, false},
      {"cmyk, rounded dots", [](State& s) { s.img.mode = "cmyk"; s.img.round = 0.5f; }, false},
      {"spot + underbase choke",
       [](State& s) {
         s.img.mode = "spot";
         s.img.inks = three_inks;
         s.img.under = true;
         s.img.underChoke = 2.0f;
       },
       false},
      {"echoes",
       [](State& s) {
         s.img.echoOn = true;
         s.img.echoN = 2.0f;
       },
       true},
  };
  const auto held = [this](const doc::Doc& d) {
    const auto& bitmap = d.bitmap_in_4 ? d.work[4] : d.work[5];
    const std::vector<std::uint8_t> bytes = gpu().readback(*bitmap);
    return plate_masks(bytes, std::size_t{d.render_w} * d.render_h, gpu::bytes_per_texel(bitmap->format),
                       channel_count(d.state.img));
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    doc::Doc d = make({c.name, c.set, true});
    render_document(gpu(), d, {}, {ScreenPath::Cpu, true});
    // a second render, queued before the first one's masks are read
    d.state.img.invert = true;
    render_document(gpu(), d, {}, {ScreenPath::Cpu, true});
    ASSERT_TRUE(d.render_ready);
    EXPECT_EQ(d.bitmap_on_host, c.on_host);
    const std::optional<PlateMasks> masks = plates_from_readback(gpu(), d);
    ASSERT_TRUE(masks.has_value());
    const auto want = held(d);
    EXPECT_EQ(masks->masks, want);
    std::size_t ink = 0;
    for (const auto& m : want) ink += static_cast<std::size_t>(std::count(m.begin(), m.end(), 0));
    EXPECT_GT(ink, want.size() * width * height / 100);

    // at a new size the buffers are new as well
    d.state.img.scale = 50.0f;
    render_document(gpu(), d, {}, {ScreenPath::Cpu, true});
    ASSERT_EQ(d.render_w, width / 2);
    const std::optional<PlateMasks> half = plates_from_readback(gpu(), d);
    ASSERT_TRUE(half.has_value());
    EXPECT_EQ(half->masks, held(d));
  }
}

TEST(ScreenPathRule, SoftwareRenderersScreenOnTheCpuUnlessForced) {
  struct Case {
    const char* forced;
    const char* renderer;
    ScreenPath want;
  };
  const Case table[] = {
      {"", "llvmpipe (LLVM 15.0.6, 256 bits)", ScreenPath::Cpu},
      {"", "softpipe", ScreenPath::Cpu},
      {"", "Mesa Intel(R) UHD Graphics 620", ScreenPath::Gpu},
      {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", ScreenPath::Gpu},
      {"cpu", "AMD Radeon RX 6600", ScreenPath::Cpu},
      {"CPU", "AMD Radeon RX 6600", ScreenPath::Gpu},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::string(c.forced) + " / " + c.renderer);
    EXPECT_EQ(screen_path_for(c.forced, c.renderer), c.want);
  }
}

}  // namespace
}  // namespace quorvane::engine
