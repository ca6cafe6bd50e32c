// The halftone pass and the readback of its bitmap on a 24-megapixel target.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"

namespace {

using namespace quorvane::gpu;

// The target matches the 24-megapixel size of the image benchmarks.
constexpr std::uint32_t width = 6000;
constexpr std::uint32_t height = 4000;

// One context and one set of textures for every benchmark of the program.
struct Scene {
  // A null gpu leaves every texture default-constructed, and both benchmarks then skip.
  std::shared_ptr<Gpu> gpu = Gpu::headless();
  GpuTexture tone;
  GpuTexture tile;
  GpuTexture target;
  HalfUniform u;

  Scene() {
    if (!gpu) return;
    std::mt19937 rng(1);
    std::vector<std::uint8_t> tone_bytes(std::size_t{4} * width * height);
    // Seeding with 1 makes the tone bytes the same on every run.
    for (auto& b : tone_bytes) b = static_cast<std::uint8_t>(rng() & 0xffu);
    tone = gpu->upload_rgba(width, height, tone_bytes);
    std::vector<float> tile_values(64 * 64);
    // With 64 * 64 = 4096 cells, the values are evenly spaced inside (0, 1): i = 0 gives 0.000122
    // and i = 4095 gives 0.99988.
    for (std::size_t i = 0; i < tile_values.size(); ++i) tile_values[i] = (float(i) + 0.5f) / 4096.0f;
    tile = gpu->upload_tile(64, 64, tile_values);
    target = gpu->create_target(width, height, TextureFormat::Rgba8Unorm);
    u.size = {float(width), float(height)};
    u.sz0 = u.sz1 = u.sz2 = u.sz3 = u.szb = {64.0f, 64.0f};
    u.scale = {2.0f, 2.0f, 2.0f, 2.0f};
    u.ang = {-0.2617994f, -1.3089969f, 0.0f, -0.7853982f};
    // Waiting here keeps the uploads out of the first timed pass.
    gpu->finish();
  }

  void half() {
    const std::array views = {tone, tile, tile, tile, tile, tile};
    gpu->run_pass<PassKind::Half>(u, views,
                  std::array{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp}, target);
  }
};

Scene& scene() {
  // A function-local static, so the context and the 96 MB tone upload are made once and shared by
  // both benchmarks.
  static Scene s;
  return s;
}

void BM_HalfPass24Mp(benchmark::State& state) {
  Scene& s = scene();
  if (!s.gpu) {
    state.SkipWithError("no GPU");
    return;
  }
  // One untimed warm-up pass before measuring.
  s.half();
  s.gpu->finish();
  for (auto _ : state) {
    s.half();
    // Waiting inside the loop makes each iteration time the finished GPU work, not only its
    // submission.
    s.gpu->finish();
  }
  // kIsIterationInvariantRate multiplies by the iterations and divides by the time, giving
  // megapixels per second.
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HalfPass24Mp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Readback24Mp(benchmark::State& state) {
  Scene& s = scene();
  if (!s.gpu) {
    state.SkipWithError("no GPU");
    return;
  }
  for (auto _ : state) {
    auto bytes = s.gpu->readback(s.target);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Rgba8Unorm holds four bytes per pixel, so each readback is 96,000,000 bytes.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 4 * width * height);
}
BENCHMARK(BM_Readback24Mp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
