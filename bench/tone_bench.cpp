// One tone pass into a 24-megapixel RGBA8 target: plain, and with the warps whose
// noise costs the most (flow with swirl) and the cells.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/tone.h"
#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"

namespace {

using namespace quorvane;
using gpu::GpuTexture;

// 6000 x 4000 is 24,000,000 pixels; at four bytes each, the random source fills 96,000,000 bytes.
constexpr std::uint32_t width = 6000;
constexpr std::uint32_t height = 4000;

// One context and one set of textures for every benchmark of the program.
struct Scene {
  // Null when no headless context can be made: the constructor then leaves every texture empty,
  // and run skips with an error.
  std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  GpuTexture src;
  GpuTexture curve;
  GpuTexture target;
  GpuTexture prev;

  Scene() {
    if (!gpu) return;
    // A fixed seed, so every run uploads the same bytes.
    std::mt19937 rng(1);
    std::vector<std::uint8_t> bytes(std::size_t{4} * width * height);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() & 0xffu);
    src = gpu->upload_rgba(width, height, bytes);
    curve = gpu->create_target(256, 1, gpu::TextureFormat::R8Unorm);
    std::vector<std::uint8_t> identity(256);
    // Entry i holds i, so the curve maps each 8-bit value to itself.
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>(i);
    gpu->write_texture(curve, identity);
    target = gpu->create_target(width, height, gpu::TextureFormat::Rgba8Unorm);
    prev = gpu->create_target(width, height, gpu::TextureFormat::Rgba8Unorm);
    // Waits for the uploads, so that they do not land in the first measured pass.
    gpu->finish();
  }

  void tone(const gpu::ToneUniform& u) {
    const std::array views = {src, src, src, curve, prev};
    gpu->run_pass<gpu::PassKind::Tone>(u, views, std::array{gpu::Sampler::LinearClamp}, target);
  }
};

Scene& scene() {
  // Built on the first call and shared by both benchmarks, so the 96 MB fill and upload are paid
  // once.
  static Scene s;
  return s;
}

doc::Doc cmyk_doc() {
  doc::Doc d(quorvane_core::params::State{}, "bench");
  d.state.img.mode = "cmyk";
  d.render_w = width;
  d.render_h = height;
  return d;
}

void run(benchmark::State& state, const gpu::ToneUniform& u) {
  Scene& s = scene();
  if (!s.gpu) {
    state.SkipWithError("no GPU");
    return;
  }
  // One pass before the loop keeps first-use costs out of the timings; finish in the loop makes
  // each iteration time the GPU's work, not only its submission.
  s.tone(u);
  s.gpu->finish();
  for (auto _ : state) {
    s.tone(u);
    s.gpu->finish();
  }
  // Per-iteration pixels divided by time: at 12 ms a pass, 24 / 0.012 gives 2000 Mpx/s.
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TonePass24Mp(benchmark::State& state) { run(state, engine::tone_uniform(cmyk_doc(), false)); }
BENCHMARK(BM_TonePass24Mp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TonePassWarped24Mp(benchmark::State& state) {
  doc::Doc d = cmyk_doc();
  auto& img = d.state.img;
  img.flowOn = true;
  img.flowSwirl = 0.5f;
  img.cells = true;
  img.cellCols = 4;
  img.cellZoom = 1.5f;
  img.mirrorMode = "kaleido";
  run(state, engine::tone_uniform(d, true));
}
BENCHMARK(BM_TonePassWarped24Mp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
