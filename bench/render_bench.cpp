// The render of a 24-megapixel CMYK document screened with an AM tile: the whole
// render (first, with the source upload and the work textures, then warm), each of its
// passes alone, and the way out to files: plate masks read back and split, and the
// four plates encoded as 1-bit PNGs. Besides wall time each reports the CPU seconds
// of the whole process per iteration ("cpu_s", every thread of the software renderer
// included), which shows the work when other programs share the machine.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/half.h"
#include "app/engine/masks.h"
#include "app/engine/render.h"
#include "app/engine/tone.h"
#include "app/gpu/gpu.h"
#include "app/io/export.h"
#include "bench/process_cpu.h"
#include "core/build_tile.h"
#include "core/cpu_field.h"

namespace {

using namespace quorvane;
using gpu::GpuTexture;
using gpu::PassKind;
using gpu::Sampler;

constexpr std::uint32_t width = 6000;
constexpr std::uint32_t height = 4000;

// A photograph-like picture: smooth colour gradients with a ripple, so the screen
// produces every dot size and the PNG encoder sees realistic plates.
std::vector<std::uint8_t> picture() {
  std::vector<std::uint8_t> px(std::size_t{4} * width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / width;
      const float v = static_cast<float>(y) / height;
      const float ripple = 0.5f + 0.5f * std::sin(40.0f * u * v);
      std::uint8_t* p = px.data() + 4 * (std::size_t{y} * width + x);
      p[0] = static_cast<std::uint8_t>(255.0f * u);
      p[1] = static_cast<std::uint8_t>(255.0f * v);
      p[2] = static_cast<std::uint8_t>(255.0f * ripple);
      p[3] = 255;
    }
  }
  return px;
}

struct Scene {
  std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  std::optional<doc::Doc> doc;
  std::optional<engine::PlateMasks> masks;

  Scene() {
    if (!gpu) return;
    quorvane_core::params::State state;
    state.img.mode = "cmyk";
    state.pat.mode = "am";
    doc.emplace(state, "bench.png");
    doc->source = doc::Source::from_rgba(width, height, picture(), "bench.png");
    const float cell = engine::cell_size(*doc, gpu->max_texture_side());
    const auto field = quorvane_core::cpu_field(state.pat);
    auto tile = std::make_shared<quorvane_core::Tile>(quorvane_core::build_tile(*field, state.pat, false, "am", cell));
    GpuTexture tex = gpu->upload_tile(static_cast<std::uint32_t>(tile->w), static_cast<std::uint32_t>(tile->h),
                                      tile->data);
    doc->main_tile = doc::MainTile{"am", tile->status, tex, tile, nullptr, false};
  }

  // Renders and waits for the GPU to finish.
  void render() {
    engine::render_document(*gpu, *doc, {});
    gpu->finish();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

bool ready(benchmark::State& state) {
  if (scene().gpu) return true;
  state.SkipWithError("no GPU");
  return false;
}

void pixels_rate(benchmark::State& state) {
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * height * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// The first render of a document: source upload, work textures, tables and passes.
void BM_RenderFirst(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.doc->source_tex.reset();
    for (auto& w : s.doc->work) w.reset();
    s.doc->lut_key.reset();
    s.doc->curve_key.reset();
    s.render();
  }
  pixels_rate(state);
}
BENCHMARK(BM_RenderFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A render after a parameter change: textures and tables kept, every pass run again.
void BM_RenderWarm(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.render();
  }
  pixels_rate(state);
}
BENCHMARK(BM_RenderWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A warped and echoed render (flow warp, cells, slices, two echoes) on each path:
// argument 0 the GPU's programs, 1 the CPU screen.
void BM_RenderWarped(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  const quorvane_core::params::ImgParams saved = s.doc->state.img;
  quorvane_core::params::ImgParams& img = s.doc->state.img;
  if (state.range(1) == 0) {
    img.flowOn = true;
    img.flowAmp = 2.0f;
    img.cells = true;
    img.cellCols = 6.0f;
    img.cellRows = 4.0f;
    img.slices = true;
    img.sliceAmp = 4.0f;
  } else if (state.range(1) == 2) {
    img.mirrorMode = "kaleido";
  }
  img.echoOn = state.range(1) != 2;
  img.echoN = 2.0f;
  engine::RenderOptions options;
  options.screen = state.range(0) == 1 ? engine::ScreenPath::Cpu : engine::ScreenPath::Gpu;
  const auto render = [&] {
    engine::render_document(*s.gpu, *s.doc, {}, options);
    s.gpu->finish();
  };
  render();
  ProcessCpu cpu{state};
  for (auto _ : state) render();
  img = saved;
  pixels_rate(state);
}
BENCHMARK(BM_RenderWarped)->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The steps of the render one by one, on the work textures of a finished render.
void BM_StepUploadSource(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.doc->source_tex.reset();
    engine::upload_source(*s.gpu, *s.doc);
    s.gpu->finish();
  }
}
BENCHMARK(BM_StepUploadSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StepResample(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  gpu::ResampleUniform u;
  u.size = {float(width), float(height)};
  u.src = u.size;
  u.samples = 1;
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.gpu->run_pass<PassKind::Resample>(u, std::array{*s.doc->source_tex}, std::array{Sampler::LinearClamp},
                                        *s.doc->work[0]);
    s.gpu->finish();
  }
  pixels_rate(state);
}
BENCHMARK(BM_StepResample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StepTone(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  const auto& w = s.doc->work;
  const gpu::ToneUniform u = engine::tone_uniform(*s.doc, false);
  const std::array views{*w[0], *w[0], *w[0], *s.doc->curve_tex, *w[4]};
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.gpu->run_pass<PassKind::Tone>(u, views, std::array{Sampler::LinearClamp}, *w[3]);
    s.gpu->finish();
  }
  pixels_rate(state);
}
BENCHMARK(BM_StepTone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_StepHalf(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  const auto setup = engine::half_setup(*s.doc, *s.doc->work[3]);
  const std::array samplers{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp};
  ProcessCpu cpu{state};
  for (auto _ : state) {
    s.gpu->run_pass<PassKind::Half>(setup->uniform, setup->views, samplers, *s.doc->work[5]);
    s.gpu->finish();
  }
  pixels_rate(state);
}
BENCHMARK(BM_StepHalf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The way out: the bitmap read back and split into four masks, then the four 1-bit PNGs.
void BM_PlateMasks(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  ProcessCpu cpu{state};
  for (auto _ : state) s.masks = engine::plates_from_readback(*s.gpu, *s.doc);
  pixels_rate(state);
}
BENCHMARK(BM_PlateMasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PngPlates(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  if (!s.masks) {
    s.render();
    s.masks = engine::plates_from_readback(*s.gpu, *s.doc);
  }
  const std::optional<exports::Plates> plates = exports::Plates{s.masks->width, s.masks->height, s.masks->masks};
  const exports::DocView view{s.doc->state.img, "bench", {}};
  std::size_t bytes = 0;
  ProcessCpu cpu{state};
  for (auto _ : state) {
    const auto files = exports::png_plates(plates, view);
    bytes = 0;
    for (const auto& f : *files) bytes += f.bytes.size();
  }
  state.counters["PNG_MB"] = double(bytes) / 1e6;
  pixels_rate(state);
}
BENCHMARK(BM_PngPlates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Both together, as an export of the plates runs them.
void BM_MasksAndPngs(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  s.render();
  const exports::DocView view{s.doc->state.img, "bench", {}};
  ProcessCpu cpu{state};
  for (auto _ : state) {
    auto masks = engine::plates_from_readback(*s.gpu, *s.doc);
    const std::optional<exports::Plates> plates =
        exports::Plates{masks->width, masks->height, std::move(masks->masks)};
    benchmark::DoNotOptimize(exports::png_plates(plates, view));
  }
  pixels_rate(state);
}
BENCHMARK(BM_MasksAndPngs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
