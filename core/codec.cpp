#include "core/codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/saturate.h"

namespace quorvane_core::codec {
namespace {

// Programming errors and compressor failures end the program with a short text.
[[noreturn]] void die(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::abort();
}

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG four-byte unsigned values stop at 2^31 - 1 (chunk lengths, sides, pHYs).
constexpr std::uint32_t kPngMax = 0x7FFFFFFFu;
constexpr std::size_t kOutBuffer = 32 * 1024;
// zlib counts input in 32-bit units: longer spans are fed in pieces.
constexpr std::size_t kMaxFeed = std::size_t{1} << 30;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void patch_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 24);
  out[at + 1] = static_cast<std::uint8_t>(v >> 16);
  out[at + 2] = static_cast<std::uint8_t>(v >> 8);
  out[at + 3] = static_cast<std::uint8_t>(v);
}

std::uint32_t crc_of(const std::uint8_t* p, std::size_t n) {
  return static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), p, n));
}

void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc_of(out.data() + from, out.size() - from));
}

// Level-9 deflate with a zlib wrapper, fed in pieces; output leaves through a
// 32 KiB buffer to a sink.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&zs_, Z_BEST_COMPRESSION) != Z_OK) die("zlib");
  }
  ~Deflater() { deflateEnd(&zs_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses `in`; with `last` the stream is finished.
  template <class Sink>
  void feed(std::span<const std::uint8_t> in, bool last, Sink&& sink) {
    do {
      const std::size_t n = std::min(in.size(), kMaxFeed);
      const bool end = last && n == in.size();
      zs_.next_in = const_cast<Bytef*>(in.data());
      zs_.avail_in = static_cast<uInt>(n);
      int rc = Z_OK;
      do {
        zs_.next_out = buf_.data();
        zs_.avail_out = static_cast<uInt>(buf_.size());
        rc = deflate(&zs_, end ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) die("zlib");
        sink(std::span<const std::uint8_t>(buf_.data(), buf_.size() - zs_.avail_out));
      } while (zs_.avail_out == 0 || (end && rc != Z_STREAM_END));
      if (zs_.avail_in != 0) die("zlib");
      in = in.subspan(n);
    } while (!in.empty());
  }

 private:
  z_stream zs_{};
  std::array<std::uint8_t, kOutBuffer> buf_{};
};

// Appends the compressed stream to the file as IDAT chunks, closing a chunk
// whenever it reaches the format's length limit.
class IdatWriter {
 public:
  explicit IdatWriter(std::vector<std::uint8_t>& file) : file_(file) {}

  void operator()(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      if (!open_) open();
      const std::size_t k = std::min<std::size_t>(data.size(), kPngMax - used_);
      file_.insert(file_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(k));
      used_ += k;
      data = data.subspan(k);
      if (used_ == kPngMax) close();
    }
  }

  void finish() {
    if (open_) close();
  }

 private:
  void open() {
    start_ = file_.size();
    put_u32(file_, 0);
    file_.insert(file_.end(), {'I', 'D', 'A', 'T'});
    used_ = 0;
    open_ = true;
  }
  void close() {
    patch_u32(file_, start_, static_cast<std::uint32_t>(used_));
    put_u32(file_, crc_of(file_.data() + start_ + 4, file_.size() - start_ - 4));
    open_ = false;
  }

  std::vector<std::uint8_t>& file_;
  std::size_t start_ = 0;
  std::size_t used_ = 0;
  bool open_ = false;
};

int samples_of(std::uint8_t color_type) {
  switch (color_type) {
    case kGrey: return 1;
    case kRgb: return 3;
    case kGreyAlpha: return 2;
    case kRgba: return 4;
    default: return 0;  // palette images need a PLTE chunk, which is never written
  }
}

bool legal_depth(std::uint8_t color_type, std::uint8_t depth) {
  if (color_type == kGrey) return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
  return samples_of(color_type) != 0 && (depth == 8 || depth == 16);
}

}  // namespace

Result<void> check_dpi(float dpi) {
  if (!std::isfinite(dpi) || dpi <= 0.0f || dpi > kMaxDpi) return fail("résolution invalide");
  return {};
}

Result<std::vector<std::uint8_t>> png_encode(std::uint32_t width, std::uint32_t height,
                                             std::uint8_t color_type, std::uint8_t bit_depth,
                                             std::span<const std::uint8_t> pixels,
                                             std::optional<float> dpi) {
  if (width == 0 || height == 0 || width > kPngMax || height > kPngMax || !legal_depth(color_type, bit_depth)) {
    die("en-tête PNG");
  }
  const std::uint64_t bits = std::uint64_t{width} * static_cast<std::uint64_t>(samples_of(color_type)) * bit_depth;
  const std::size_t row = static_cast<std::size_t>((bits + 7) / 8);
  if (pixels.size() / row != height || pixels.size() % row != 0) die("données PNG");
  std::uint32_t ppm = 0;
  if (dpi) {
    if (auto ok = check_dpi(*dpi); !ok) return Error{ok.error()};
    ppm = sat_cast<std::uint32_t>(std::round(*dpi / 0.0254f));
  }
  // Sub compares a byte with the same byte of the previous whole pixel.
  const std::size_t bpp = std::max<std::size_t>(static_cast<std::size_t>(samples_of(color_type)) * bit_depth / 8, 1);

  std::vector<std::uint8_t> file(kSignature, kSignature + 8);
  std::vector<std::uint8_t> fields;
  put_u32(fields, width);
  put_u32(fields, height);
  fields.insert(fields.end(), {bit_depth, color_type, 0, 0, 0});  // never interlaced
  put_chunk(file, "IHDR", fields);
  if (dpi) {
    fields.clear();
    put_u32(fields, ppm);
    put_u32(fields, ppm);
    fields.push_back(1);  // unit: metre
    put_chunk(file, "pHYs", fields);
  }

  IdatWriter idat(file);
  Deflater deflater;
  std::vector<std::uint8_t> filtered(row + 1);
  filtered[0] = 1;  // filter type Sub on every row
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels.data() + std::size_t{y} * row;
    std::uint8_t* dst = filtered.data() + 1;
    const std::size_t head = std::min(bpp, row);
    std::memcpy(dst, src, head);
    for (std::size_t i = head; i < row; ++i) dst[i] = static_cast<std::uint8_t>(src[i] - src[i - bpp]);
    deflater.feed(filtered, y + 1 == height, idat);
  }
  idat.finish();
  put_chunk(file, "IEND", {});
  return file;
}

Result<std::vector<std::uint8_t>> png_1bit(std::span<const std::uint8_t> mask, std::uint32_t width,
                                           std::uint32_t height, std::optional<float> dpi) {
  if (width == 0 || height == 0) die("en-tête PNG");
  if (mask.size() / width < height) die("données PNG");
  const std::size_t stride = (std::size_t{width} + 7) / 8;
  std::vector<std::uint8_t> packed(stride * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* src = mask.data() + y * width;
    std::uint8_t* dst = packed.data() + y * stride;
    for (std::size_t x = 0; x < width; ++x) {
      if (src[x] >= 128) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  return png_encode(width, height, kGrey, 1, packed, dpi);
}

std::vector<std::uint8_t> zlib(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  Deflater deflater;
  deflater.feed(data, true, [&out](std::span<const std::uint8_t> piece) {
    out.insert(out.end(), piece.begin(), piece.end());
  });
  return out;
}

}  // namespace quorvane_core::codec
