// The whole export of plates as a user runs it on a large photograph: a 24-megapixel
// JPEG read and decoded, the AM tile built, the document rendered, the plate masks
// read back and the four 1-bit CMYK plate PNGs encoded and written. The wall time of
// the whole job is the benchmark's time; each stage's share is a counter (ms), and
// "cpu_s" the CPU seconds of the whole process per job.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/masks.h"
#include "app/engine/render.h"
#include "app/gpu/gpu.h"
#include "app/io/export.h"
#include "app/io/image.h"
#include "app/shell/cli.h"
#include "bench/photo_jpeg.h"
#include "bench/process_cpu.h"
#include "core/build_tile.h"
#include "core/cpu_field.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point& t) {
  const auto now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

void BM_ExportPlatesJob(benchmark::State& state) {
  const auto gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no GPU");
    return;
  }
  const auto dir = shell::private_temp_dir("quorvane-export-bench-");
  if (!dir.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path input = *dir / "photo.jpg";
  if (!exports::write_file(input, photo_jpeg(6000, 4000)).ok()) {
    state.SkipWithError("cannot write the JPEG");
    return;
  }
  double decode = 0, tile = 0, render = 0, masks = 0, png = 0, write = 0;
  ProcessCpu cpu{state};
  for (auto _ : state) {
    auto t = Clock::now();
    auto rgba = image::load_image_rgba(input);
    if (!rgba.ok()) {
      state.SkipWithError(rgba.error().c_str());
      break;
    }
    quorvane_core::params::State s;
    s.img.mode = "cmyk";
    s.img.dpi = 300.0f;
    s.pat.mode = "am";
    doc::Doc d(s, "photo.jpg");
    d.source = doc::Source::from_rgba(rgba->width, rgba->height, std::move(rgba->pixels), "photo.jpg");
    decode += ms_since(t);

    const float cell = engine::cell_size(d, gpu->max_texture_side());
    const auto field = quorvane_core::cpu_field(s.pat);
    auto built = std::make_shared<quorvane_core::Tile>(quorvane_core::build_tile(*field, s.pat, false, "am", cell));
    gpu::GpuTexture tex = gpu->upload_tile(static_cast<std::uint32_t>(built->w), static_cast<std::uint32_t>(built->h),
                                           built->data);
    d.main_tile = doc::MainTile{"am", built->status, tex, built, nullptr, false};
    tile += ms_since(t);

    engine::render_document(*gpu, d, {});
    gpu->finish();
    render += ms_since(t);

    auto read = engine::plates_from_readback(*gpu, d);
    if (!read) {
      state.SkipWithError("no plates");
      break;
    }
    const std::optional<exports::Plates> plates = exports::Plates{read->width, read->height, std::move(read->masks)};
    masks += ms_since(t);

    const auto files = exports::png_plates(plates, exports::DocView{d.state.img, "photo", {}});
    if (!files.ok() || files->size() != 4) {
      state.SkipWithError("the plates did not encode");
      break;
    }
    png += ms_since(t);

    for (const auto& f : *files) {
      if (!exports::write_file(*dir / f.name, f.bytes).ok()) state.SkipWithError("cannot write a plate");
    }
    write += ms_since(t);
  }
  std::filesystem::remove_all(*dir);
  const auto avg = [](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
  state.counters["decode_ms"] = avg(decode);
  state.counters["tile_ms"] = avg(tile);
  state.counters["render_ms"] = avg(render);
  state.counters["masks_ms"] = avg(masks);
  state.counters["png_ms"] = avg(png);
  state.counters["write_ms"] = avg(write);
}
BENCHMARK(BM_ExportPlatesJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
