/*
 * Checks how pattern tiles are produced. It covers the split of reaction-diffusion steps into
 * batches with progress and cancellation, the choice between CPU and GPU from a renderer string
 * and an override, and the field and tile that pattern_tile returns for each mode.
 * Reaction-diffusion results are compared with rd::simulate_cpu, and the GPU simulation pass with
 * rd::advance from the same starting planes, within small float tolerances. Progress and cancel
 * are atomics that the code under test updates and polls; one test sets cancel from a watcher
 * thread once progress leaves zero.
 */
#include "app/engine/pattern_tile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "app/gpu/passes.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "core/bluenoise.h"
#include "core/build_tile.h"
#include "core/cpu_field.h"
#include "core/rd.h"

namespace quorvane::engine {
namespace {

namespace rd = quorvane_core::rd;
using gpu::GpuFixture;
using PatternTileGpu = GpuFixture;

// Returns the largest absolute difference between elements. A size mismatch is recorded as a
// failure, but only the common prefix is compared, so neither vector is read past its end.
float max_diff(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float d = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::fmax(d, std::fabs(a[i] - b[i]));
  return d;
}

// A small reaction-diffusion setting: a 24 x 16 grid (tile 12 x 8 at size 0.5).
PatParams small_rd(float time) {
  PatParams p;
  p.mode = "rd";
  p.w = 12;
  p.h = 8;
  // The grid side is the tile side divided by size: 12 / 0.5 = 24 and 8 / 0.5 = 16.
  p.size = 0.5f;
  // The cases below show about 1000 steps per unit of time: 0.1 gives 100 steps, 0.25 gives 250
  // and 100 gives 100,000.
  p.time = time;
  p.seeds = 40.0f;
  p.noise = 1.0f;
  p.seed = 5;
  return p;
}

// run_batches is expected to call the callback with batches of at most 100 steps and to raise
// progress to the percent done after each batch. For 250 steps that is 40 after 100 steps, 80
// after 200 and 100 at the end; 101 steps give 99, then 100. The default job's 80 progress values
// are not compared.
TEST(RunBatches, BatchesOfAHundredStepsWithProgressAfterEach) {
  struct Case {
    const char* name;
    std::size_t steps;
    std::vector<std::size_t> batches;
    std::vector<std::uint32_t> progress;
  };
  const Case cases[] = {
      {"the minimum is one batch", 100, {100}, {100}},
      {"time 0.25", 250, {100, 100, 50}, {40, 80, 100}},
      {"a default job", 8000, std::vector<std::size_t>(80, 100), {}},
      {"odd", 101, {100, 1}, {99, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    std::vector<std::size_t> batches;
    std::vector<std::uint32_t> seen;  // progress before each batch, then at the end
    EXPECT_TRUE(run_batches(c.steps, cancel, progress, [&](std::size_t n) {
      batches.push_back(n);
      // Progress before the first batch is always 0, so recording starts at the second batch.
      if (batches.size() > 1) seen.push_back(progress.load());
    }));
    seen.push_back(progress.load());
    EXPECT_EQ(batches, c.batches);
    if (!c.progress.empty()) {
      EXPECT_EQ(seen, c.progress);
    }
    EXPECT_EQ(progress.load(), 100u);
  }
}

// Cancel is read before each batch and never after one. Set up front, it means no call at all, no
// progress and false. Set during the first of three batches, that batch still counts and progress
// reads 100 / 250 = 40. Set during the only batch, nothing reads it any more and the run succeeds.
TEST(RunBatches, CancelIsSeenBeforeEachBatch) {
  std::atomic<bool> cancel{true};
  std::atomic<std::uint32_t> progress{0};
  int calls = 0;
  EXPECT_FALSE(run_batches(250, cancel, progress, [&](std::size_t) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(progress.load(), 0u) << "a job cancelled before it starts reports no progress";

  // progress is not reset between the runs; it is still 0 from the run above.
  cancel = false;
  EXPECT_FALSE(run_batches(250, cancel, progress, [&](std::size_t) {
    ++calls;
    cancel = true;  // set while the first batch runs
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(progress.load(), 40u);

  // a cancel during the last batch is not seen: the job completes
  cancel = false;
  calls = 0;
  EXPECT_TRUE(run_batches(100, cancel, progress, [&](std::size_t) {
    ++calls;
    cancel = true;
  }));
  EXPECT_EQ(calls, 1);
}

// With an empty override, software rasterizer names (llvmpipe, softpipe, swrast) select the CPU
// and any other renderer the GPU. "gpu" and "cpu" override the renderer string, but the match is
// case-sensitive: "CPU" is ignored and the hardware renderer gives Gpu.
TEST(RdPath, SoftwareRenderersAndTheEnvironment) {
  struct Case {
    const char* forced;
    const char* renderer;
    RdPath want;
  };
  const Case cases[] = {
      {"", "llvmpipe (LLVM 15.0.6, 256 bits)", RdPath::Cpu},
      {"", "softpipe", RdPath::Cpu},
      {"", "Mesa swrast", RdPath::Cpu},
      {"", "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", RdPath::Gpu},
      {"gpu", "llvmpipe (LLVM 15.0.6, 256 bits)", RdPath::Gpu},
      {"cpu", "NVIDIA GeForce RTX 3060/PCIe/SSE2", RdPath::Cpu},
      {"CPU", "NVIDIA GeForce RTX 3060/PCIe/SSE2", RdPath::Gpu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forced) + " / " + c.renderer);
    EXPECT_EQ(rd_path_for(c.forced, c.renderer), c.want);
  }
}

TEST(RdField, CpuPathGridScaleAndState) {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  // the grid comes from the tile size itself: 4 / 0.25 = 16, where the CPU generator
  // would first raise the side to 8 and get 32
  PatParams p = small_rd(0.1f);
  p.w = 4;
  p.h = 20;
  p.size = 0.25f;
  // The CPU path is given no device.
  const auto f = rd_field(nullptr, p, cancel, progress, RdPath::Cpu);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->w, 16u);
  EXPECT_EQ(f->h, 80u);
  EXPECT_FLOAT_EQ(f->scale, 0.25f);
  EXPECT_TRUE(f->status.empty());
  // Time 0.1 is 100 steps, so the field must equal a plain CPU simulation of the 16 × 80 grid with
  // the same seed and rates. The scale equals the tile size 0.25.
  EXPECT_EQ(f->data, rd::simulate_cpu(16, 80, p.seed, 100, p.seeds, p.noise, p.F, p.K, p.Dv));
  EXPECT_EQ(progress.load(), 100u);
}

TEST(RdField, CancelDuringARunFailsWithAnnule) {
  PatParams p = small_rd(100.0f);  // 100,000 steps: far longer than the watcher needs
  p.w = 32;
  p.h = 32;
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  std::thread watcher([&] {
    while (progress.load() == 0) std::this_thread::yield();
    cancel = true;
  });
  const auto f = rd_field(nullptr, p, cancel, progress, RdPath::Cpu);
  // The watcher is joined before any ASSERT can return early: a joinable std::thread destroyed at
  // scope end calls std::terminate.
  watcher.join();
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "annulé");
  // With 1000 batches to go, the cancel is seen long before the end.
  EXPECT_LT(progress.load(), 100u);
}

// Steps the same starting planes 36 times with the Sim pass, ping-ponging between two Rg32Float
// textures, and with rd::advance on the CPU, then compares u and v per cell.
TEST_F(PatternTileGpu, SimPassMatchesTheCpuStep) {
  constexpr std::size_t w = 24, h = 16, steps = 36;
  const rd::Rates rates{0.0367f, 0.0649f, 0.5f};
  rd::Planes cpu = rd::start_planes(w, h, 3, 40.0f, 1.0f);
  const std::vector<float> start = rd::init_rd(w, h, 3, 40.0f, 1.0f);

  auto a = gpu().create_target(w, h, gpu::TextureFormat::Rg32Float);
  auto b = gpu().create_target(w, h, gpu::TextureFormat::Rg32Float);
  // Rg32Float holds two 4-byte floats per texel. The start data is interleaved u, v floats, copied
  // byte for byte into the upload buffer.
  std::vector<std::uint8_t> bytes(start.size() * 4);
  std::memcpy(bytes.data(), start.data(), bytes.size());
  gpu().write_texture(a, bytes);
  const gpu::SimUniform u{{float(w), float(h)}, rates.F, rates.K, 1.0f, rates.Dv, 0.0f, 0.0f};
  for (std::size_t s = 0; s < steps; ++s) {
    ASSERT_TRUE(gpu().run_pass<gpu::PassKind::Sim>(u, std::span(&a, 1), {}, b));
    // The texture just written becomes the next input, so after the loop a holds the last result.
    std::swap(a, b);
  }
  rd::advance(cpu, steps, rates);
  const std::vector<std::uint8_t> out = gpu().readback(a);
  // 24 × 16 texels × 8 bytes = 3072.
  ASSERT_EQ(out.size(), w * h * 8);
  std::vector<float> uv(2 * w * h);
  std::memcpy(uv.data(), out.data(), out.size());
  std::vector<float> gu(w * h), gv(w * h);
  // Splits the interleaved readback into u and v planes, laid out like the CPU planes.
  for (std::size_t i = 0; i < w * h; ++i) gu[i] = uv[2 * i], gv[i] = uv[2 * i + 1];
  EXPECT_LT(max_diff(gu, cpu.u), 1e-5f);
  EXPECT_LT(max_diff(gv, cpu.v), 1e-5f);
  // Guards against a pass that copies its input: v must have moved more than 0.01 away from the
  // start.
  EXPECT_GT(max_diff(gv, rd::start_planes(w, h, 3, 40.0f, 1.0f).v), 0.01f) << "nothing happened";
}

// Times 0.1 and 0.101 give 100 and 101 steps, an even and an odd number of ping-pong passes. The
// field must be read from whichever texture was written last in both cases.
TEST_F(PatternTileGpu, GpuRunEndsInTheLastWrittenTextureForOddAndEvenSteps) {
  for (const float time : {0.1f, 0.101f}) {
    SCOPED_TRACE(time);
    const PatParams p = small_rd(time);
    std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    const auto on_gpu = rd_field(&gpu(), p, cancel, progress, RdPath::Gpu);
    ASSERT_TRUE(on_gpu.ok());
    EXPECT_EQ(progress.load(), 100u);
    // The CPU run reuses the progress atomic, which already reads 100.
    const auto on_cpu = rd_field(nullptr, p, cancel, progress, RdPath::Cpu);
    ASSERT_TRUE(on_cpu.ok());
    EXPECT_EQ(on_gpu->w, 24u);
    EXPECT_EQ(on_gpu->h, 16u);
    EXPECT_EQ(on_gpu->scale, on_cpu->scale);
    // one step apart differs by far more than the two paths do
    const std::size_t steps = rd::sim_steps(time);
    const auto one_off = rd::simulate_cpu(24, 16, p.seed, steps - 1, p.seeds, p.noise, p.F, p.K, p.Dv);
    ASSERT_GT(max_diff(one_off, on_cpu->data), 1e-3f);
    // The two paths differ by less than 1e-4 while one step less differs by more than 1e-3, so an
    // off-by-one-step GPU result would fail here.
    EXPECT_LT(max_diff(on_gpu->data, on_cpu->data), 1e-4f);
  }
}

// A cancel set beforehand makes both rd_field paths and pattern_tile fail with the error annulé,
// and progress stays at 0.
TEST_F(PatternTileGpu, CancelBeforeTheJobStarts) {
  std::atomic<bool> cancel{true};
  std::atomic<std::uint32_t> progress{0};
  for (const RdPath path : {RdPath::Gpu, RdPath::Cpu}) {
    const auto f = rd_field(&gpu(), small_rd(0.25f), cancel, progress, path);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error(), "annulé");
  }
  const auto t = pattern_tile(gpu(), small_rd(0.25f), nullptr, cancel, progress, 1.0f);
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "annulé");
  EXPECT_EQ(progress.load(), 0u);
}

// Covers each mode and its failures. "bn" has no field, and its tile is a void-and-cluster result
// whose width the test expects to come back as 160 for a request of 300; both stretch and scale
// take the passed 2.5. "cu" needs custom cells and wraps them unchanged as the field. "ln" uses
// cpu_field. An unknown mode fails with an error that names the mode.
TEST_F(PatternTileGpu, ModesAndTheirFailures) {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};

  PatParams bn;
  bn.mode = "bn";
  bn.w = 300;
  bn.h = 20;
  bn.bn.sigma = 0.1f;
  const auto b = pattern_tile(gpu(), bn, nullptr, cancel, progress, 2.5f);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->mode, "bn");
  EXPECT_EQ(b->field, nullptr);
  EXPECT_EQ(b->tile.w, 160u);
  EXPECT_EQ(b->tile.h, 20u);
  EXPECT_EQ(b->tile.status, "void-and-cluster");
  EXPECT_EQ(b->tile.stretch, 2.5f);
  EXPECT_EQ(b->tile.scale, 2.5f);
  EXPECT_EQ(b->tile.data, quorvane_core::bluenoise::void_and_cluster(160, 20, bn.seed, 0.5f));

  PatParams cu;
  cu.mode = "cu";
  const auto none = pattern_tile(gpu(), cu, nullptr, cancel, progress, 1.0f);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "aucun motif personnalisé");
  std::vector<float> cells(64 * 48);
  // Values (i × 37) mod 101 / 100 stay within 0 to 1 in a scattered order; for example, cell 3
  // gives 111 mod 101 = 10, so 0.10.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<float>((i * 37) % 101) / 100.0f;
  const CustomCells custom{64, 48, std::make_shared<const std::vector<float>>(cells)};
  const auto c = pattern_tile(gpu(), cu, &custom, cancel, progress, 1.0f);
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_NE(c->field, nullptr);
  EXPECT_EQ(c->mode, "cu");
  // The custom field keeps the cells as given, with an empty status, 64 × 48 and scale 1.
  EXPECT_EQ(*c->field, (Field{cells, "", 64, 48, 1.0f}));
  EXPECT_EQ(c->tile, quorvane_core::build_tile(*c->field, cu, false, "cu", 1.0f));

  PatParams ln;
  ln.mode = "ln";
  ln.w = 32;
  ln.h = 32;
  const auto l = pattern_tile(gpu(), ln, nullptr, cancel, progress, 1.5f);
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(l->mode, "ln");
  EXPECT_EQ(*l->field, *quorvane_core::cpu_field(ln));
  EXPECT_EQ(l->tile, quorvane_core::build_tile(*l->field, ln, false, "ln", 1.5f));

  PatParams xx;
  xx.mode = "xx";
  const auto x = pattern_tile(gpu(), xx, nullptr, cancel, progress, 1.0f);
  ASSERT_FALSE(x.ok());
  EXPECT_EQ(x.error(), "mode inconnu : xx");
}

// An "rd" run through pattern_tile at time 0.25 keeps the 24-wide grid and scale 0.5, and builds
// its tile from that field with stretch 2.0. It also goes through a gate of one place, which must
// be free again once the run is over.
TEST_F(PatternTileGpu, ReactionDiffusionTileFromItsField) {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  Gate gate(1);
  const PatParams p = small_rd(0.25f);
  const auto t = pattern_tile(gpu(), p, nullptr, cancel, progress, 2.0f, &gate);
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->mode, "rd");
  ASSERT_NE(t->field, nullptr);
  EXPECT_EQ(t->field->w, 24u);
  EXPECT_FLOAT_EQ(t->field->scale, 0.5f);
  EXPECT_EQ(t->tile, quorvane_core::build_tile(*t->field, p, false, "rd", 2.0f));
  EXPECT_EQ(progress.load(), 100u);
  EXPECT_EQ(gate.free_places(), 1u) << "the run kept its place";
}

}  // namespace
}  // namespace quorvane::engine
