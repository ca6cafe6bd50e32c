// Pictures opened as the user opens them, the decode running on the interface thread
// while the window waits ("open_s", from Open… to the answer; the process's peak
// memory before and after):
// - a PNG of 20 MB declaring 8000 x 8000 grey pixels whose compressed data runs on
//   to 20 GiB of zeros past its rows;
// - a small PNG whose compressed text chunks before its rows come to 790 MB;
// - photograph-like pictures of 100 megapixels (12240 x 8160, colour gradients with
//   grain), as a PNG written by the program and as a JPEG at quality 90;
// - the heaviest files within the read bound: the largest picture as a PNG of 16-bit
//   RGBA rows stored uncompressed (2 GiB, every row Paeth-filtered), and as a
//   progressive JPEG holding as many scans as the decoder takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/io/image.h"
#include "app/io/tests/long_stream_png.h"
#include "bench/headless_app.h"
#include "bench/peak_memory.h"
#include "bench/photo_jpeg.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Opens `file` in a settled application, timing the answer.
void time_open(benchmark::State& state, const fs::path& file) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  HeadlessDesk desk;
  const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-decode-open-", state);
  if (!run) return;
  double open_s = 0.0;
  const double peak_before = peak_mib();
  bool refused = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    run->app->open_image_path(file.string(), true);
    open_s = std::chrono::duration<double>(Clock::now() - t0).count();
    refused = run->app->toast && run->app->toast->error;
  }
  state.counters["open_s"] = open_s;
  state.counters["refused"] = refused ? 1.0 : 0.0;
  state.counters["file_mib"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
  state.counters["peak_before_mib"] = peak_before;
  state.counters["peak_after_mib"] = peak_mib();
}

// A private folder, removed with the object.
struct Folder {
  fs::path path;
  explicit Folder(const char* prefix) {
    const auto made = shell::private_temp_dir(prefix);
    if (made.ok()) path = *made;
  }
  ~Folder() {
    if (!path.empty()) fs::remove_all(path);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

void BM_OpenAPngWhoseStreamRunsOnPastItsRows(benchmark::State& state) {
  const Folder folder("quorvane-bench-decode-");
  if (folder.path.empty()) return state.SkipWithError("no folder");
  const fs::path file = folder.path / "long.png";
  quorvane_test::LongStreamPng shape;
  shape.width = 8000;
  shape.height = 8000;
  shape.tail = std::uint64_t{20} << 30;
  if (!write_bytes(file, quorvane_test::long_stream_png(shape))) return state.SkipWithError("no file");
  time_open(state, file);
}
BENCHMARK(BM_OpenAPngWhoseStreamRunsOnPastItsRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A small grey PNG whose 100 compressed text chunks before its rows each hold 7.9 MB of
// text, just within what libpng keeps of one: a file of under a megabyte whose texts
// come to 790 MB.
void BM_OpenAPngWhoseTextChunksHoldHundredsOfMegabytes(benchmark::State& state) {
  const Folder folder("quorvane-bench-decode-");
  if (folder.path.empty()) return state.SkipWithError("no folder");
  const fs::path file = folder.path / "texts.png";
  quorvane_test::LongStreamPng shape;
  shape.width = 64;
  shape.height = 64;
  shape.rows.assign(std::size_t{64} * 65, 0);
  std::vector<std::uint8_t> png = quorvane_test::long_stream_png(shape);
  const std::vector<std::uint8_t> text(7'900'000, 'a');
  std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(text.size())));
  uLongf packed_size = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packed_size, text.data(), static_cast<uLong>(text.size()), 9);
  std::vector<std::uint8_t> ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  ztxt.insert(ztxt.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
  std::vector<std::uint8_t> chunks;
  for (int i = 0; i < 100; ++i) quorvane_test::png_chunk(chunks, "zTXt", ztxt);
  png.insert(png.begin() + 33, chunks.begin(), chunks.end());  // after the signature and IHDR
  if (!write_bytes(file, png)) return state.SkipWithError("no file");
  time_open(state, file);
}
BENCHMARK(BM_OpenAPngWhoseTextChunksHoldHundredsOfMegabytes)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Every pixel's bytes in any order, from a fast generator: the filters then do real work.
void fill_noise(std::uint8_t* out, std::size_t n, std::uint64_t& state) {
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = static_cast<std::uint8_t>(state >> 32);
  }
}

// The largest picture as a PNG of 16-bit RGBA rows, each Paeth-filtered, in stored
// (uncompressed) deflate blocks: the most bytes per pixel a PNG holds, each one going
// through the filter, the stream and the scaling to 8 bits.
bool write_heaviest_png(const fs::path& path) {
  constexpr std::uint32_t side = 16384;
  constexpr std::size_t row = 1 + std::size_t{side} * 8;
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  quorvane_test::put_be32(ihdr, side);
  quorvane_test::put_be32(ihdr, side);
  ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});
  quorvane_test::png_chunk(head, "IHDR", ihdr);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // One IDAT chunk per row: a zlib header before the first, stored blocks of at most
  // 65535 bytes, the checksum after the last.
  std::uint64_t state = 88172645463325252ull;
  uLong sum = adler32(0, nullptr, 0);
  std::vector<std::uint8_t> raw(row);
  std::vector<std::uint8_t> data;
  for (std::uint32_t y = 0; y < side; ++y) {
    raw[0] = 4;  // Paeth
    fill_noise(raw.data() + 1, row - 1, state);
    sum = adler32(sum, raw.data(), static_cast<uInt>(row));
    data.clear();
    if (y == 0) data.insert(data.end(), {0x78, 0x01});
    for (std::size_t at = 0; at < row; at += 65535) {
      const std::size_t n = std::min<std::size_t>(65535, row - at);
      const bool last = y + 1 == side && at + n == row;
      data.insert(data.end(), {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(n),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n),
                               static_cast<std::uint8_t>(~n >> 8)});
      data.insert(data.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                  raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    if (y + 1 == side) quorvane_test::put_be32(data, static_cast<std::uint32_t>(sum));
    std::vector<std::uint8_t> chunk;
    quorvane_test::png_chunk(chunk, "IDAT", data);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
  }
  std::vector<std::uint8_t> end;
  quorvane_test::png_chunk(end, "IEND", {});
  out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
  return static_cast<bool>(out);
}

// The largest picture, one flat grey, as a progressive JPEG whose last scan (the
// refinement of every block's last bit) is repeated up to the most scans the decoder
// takes: each scan a few bytes, yet a pass over every block and its 63 coefficients.
std::vector<std::uint8_t> heaviest_jpeg() {
  constexpr std::uint32_t side = 16384;
  std::vector<std::uint8_t> file =
      encode_jpeg(side, side, 1, 75, true, [](std::uint32_t, std::uint8_t* grey) { std::fill_n(grey, side, 128); });
  file.resize(file.size() - 2);  // without the end marker
  // Its markers are the only 0xFF 0xDA pairs: flat tables hold no 0xFF, scan data none unstuffed.
  int scans = 0;
  std::size_t last = 0;
  for (std::size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xff && file[i + 1] == 0xda) {
      ++scans;
      last = i;
    }
  }
  const std::vector<std::uint8_t> scan(file.begin() + static_cast<std::ptrdiff_t>(last), file.end());
  for (int i = scans; i < image::kMaxJpegScans; ++i) file.insert(file.end(), scan.begin(), scan.end());
  file.insert(file.end(), {0xff, 0xd9});
  return file;
}

// Argument 0: the 100-megapixel photograph as a PNG; 1: as a JPEG; 2: the heaviest
// PNG; 3: the heaviest JPEG.
void BM_OpenLargePictures(benchmark::State& state) {
  const Folder folder("quorvane-bench-decode-");
  if (folder.path.empty()) return state.SkipWithError("no folder");
  constexpr std::uint32_t w = 12240, h = 8160;
  const fs::path file = folder.path / (state.range(0) == 0 || state.range(0) == 2 ? "picture.png" : "picture.jpg");
  bool written = false;
  switch (state.range(0)) {
    case 0: {
      image::Rgba picture{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
      std::vector<std::uint8_t> rgb(std::size_t{w} * 3);
      for (std::uint32_t y = 0; y < h; ++y) {
        photo_row(w, h, y, 12, rgb.data());
        std::uint8_t* px = picture.pixels.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
          px[4 * x] = rgb[3 * x];
          px[4 * x + 1] = rgb[3 * x + 1];
          px[4 * x + 2] = rgb[3 * x + 2];
          px[4 * x + 3] = 255;
        }
      }
      written = image::save_image_rgba(file, picture).ok();
      break;
    }
    case 1: written = write_bytes(file, photo_jpeg(w, h, 12)); break;
    case 2: written = write_heaviest_png(file); break;
    default: written = write_bytes(file, heaviest_jpeg()); break;
  }
  if (!written) return state.SkipWithError("no file");
  time_open(state, file);
}
BENCHMARK(BM_OpenLargePictures)->DenseRange(0, 3)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
