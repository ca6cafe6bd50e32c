#include "core/codec.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/fatal.h"
#include "core/saturate.h"

namespace quorvane_core::codec {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG four-byte unsigned values stop at 2^31 - 1 (chunk lengths, sides, pHYs).
constexpr std::uint32_t kPngMax = 0x7FFFFFFFu;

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

// One zlib stream at level 9, compressed block by block on several threads.
// Each block of the input is deflated on its own by libdeflate (at level 9 it
// compresses these images at least as tightly as zlib's level 9, several times
// faster), as a complete raw deflate stream; every block but the last is then
// made to continue the stream: the final-block bit of its last deflate block is
// cleared and an empty stored block brings it to a byte boundary (what a sync
// flush writes), so the pieces join into one deflate stream. The Adler-32
// checksums of the blocks are combined. Block bounds depend only on the input
// length, so the bytes do not depend on the number of threads. `fill(offset, n,
// dst)` writes input bytes [offset, offset + n) to dst; the stream reaches
// `sink` in order, a few blocks in flight at a time.
constexpr std::size_t kBlock = 256 * 1024;
constexpr int kLevel = 9;

struct Block {
  std::vector<std::uint8_t> out;
  uLong adler = 0;
  std::size_t length = 0;
};

// The bit positions in a complete raw deflate stream of its last block's header
// and of the stream's end, found by inflating it block by block.
struct StreamBits {
  std::size_t last_header = 0;
  std::size_t end = 0;
};

StreamBits stream_bits(std::span<const std::uint8_t> raw, std::size_t length) {
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) fatal("zlib");
  std::vector<std::uint8_t> sink(std::max<std::size_t>(length, 1));
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  StreamBits bits;
  for (;;) {
    zs.next_out = sink.data();
    zs.avail_out = static_cast<uInt>(sink.size());
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc != Z_OK) fatal("zlib");
    // Z_BLOCK stops after each block's end; the low six bits of data_type count the
    // bits inflate holds but has not used, 64 marks the final block
    const std::size_t used = 8 * (raw.size() - zs.avail_in) - static_cast<std::size_t>(zs.data_type & 63);
    if ((zs.data_type & 128) == 0) {
      if (zs.avail_in == 0) fatal("zlib");
      continue;
    }
    if ((zs.data_type & 64) != 0) {
      bits.end = used;
      break;
    }
    bits.last_header = used;
  }
  inflateEnd(&zs);
  return bits;
}

// The raw deflate stream of `in` at kLevel; unless `last`, ending in a non-final
// empty stored block on a byte boundary, so that another stream can follow.
std::vector<std::uint8_t> deflate_piece(std::span<const std::uint8_t> in, bool last) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel);
  if (c == nullptr) fatal("zlib");
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(c, in.size()) + 8);
  const std::size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  if (n == 0) fatal("zlib");
  out.resize(n);
  if (last) return out;
  const StreamBits bits = stream_bits(out, in.size());
  // clear BFINAL (the header's first bit, bits run from the low end of a byte)
  out[bits.last_header / 8] &= static_cast<std::uint8_t>(~(1u << (bits.last_header % 8)));
  out.resize((bits.end + 7) / 8);
  const std::size_t used = bits.end % 8;
  if (used != 0) out.back() &= static_cast<std::uint8_t>((1u << used) - 1u);
  // a stored block's 3 header bits (0: not final, 00: stored) go in the free bits of
  // the last byte, or a new one; then its empty length and the length's complement
  const std::size_t free_bits = used == 0 ? 0 : 8 - used;
  if (free_bits < 3) out.push_back(0);
  out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
  return out;
}

template <class Fill, class Sink>
void deflate_blocks(std::size_t total, const Fill& fill, Sink& sink) {
  const std::size_t count = std::max<std::size_t>((total + kBlock - 1) / kBlock, 1);
  std::vector<Block> blocks(count);
  const std::uint8_t header[2] = {0x78, 0xDA};  // deflate, 32 KiB window, strongest level
  sink(std::span<const std::uint8_t>(header, 2));
  uLong adler = adler32(0, nullptr, 0);
  std::size_t next = 0;
  const std::size_t tokens = 2 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  tbb::parallel_pipeline(
      tokens,
      tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                          [&](tbb::flow_control& fc) -> std::size_t {
                                            if (next == count) fc.stop();
                                            return next++;
                                          }) &
          tbb::make_filter<std::size_t, std::size_t>(
              tbb::filter_mode::parallel,
              [&](std::size_t i) -> std::size_t {
                const std::size_t from = i * kBlock;
                const std::size_t n = std::min(kBlock, total - from);
                std::vector<std::uint8_t> in(n);
                fill(from, n, in.data());
                Block& b = blocks[i];
                b.length = n;
                b.adler = adler32_z(adler32(0, nullptr, 0), in.data(), n);
                b.out = deflate_piece(in, i + 1 == count);
                return i;
              }) &
          tbb::make_filter<std::size_t, void>(tbb::filter_mode::serial_in_order, [&](std::size_t i) {
            Block& b = blocks[i];
            sink(std::span<const std::uint8_t>(b.out));
            adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.length));
            std::vector<std::uint8_t>().swap(b.out);  // freed as soon as it is written
          }));
  const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  sink(std::span<const std::uint8_t>(trailer, 4));
}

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
  if (!std::isfinite(dpi) || dpi < kMinDpi || dpi > kMaxDpi) return fail("résolution invalide");
  return {};
}

Result<std::vector<std::uint8_t>> png_encode(std::uint32_t width, std::uint32_t height,
                                             std::uint8_t color_type, std::uint8_t bit_depth,
                                             std::span<const std::uint8_t> pixels,
                                             std::optional<float> dpi) {
  if (width == 0 || height == 0 || width > kPngMax || height > kPngMax || !legal_depth(color_type, bit_depth)) {
    fatal("en-tête PNG");
  }
  const std::uint64_t bits = std::uint64_t{width} * static_cast<std::uint64_t>(samples_of(color_type)) * bit_depth;
  const std::size_t row = static_cast<std::size_t>((bits + 7) / 8);
  if (pixels.size() / row != height || pixels.size() % row != 0) fatal("données PNG");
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

  // Filtered rows are computed per block, never kept whole: byte 0 of each
  // row is the filter type, byte i > 0 the Sub difference of pixel byte i - 1.
  const std::size_t line = row + 1;
  const auto fill = [&](std::size_t offset, std::size_t n, std::uint8_t* dst) {
    std::size_t y = offset / line;
    std::size_t i = offset % line;
    while (n != 0) {
      const std::uint8_t* src = pixels.data() + y * row;
      const std::size_t k = std::min(n, line - i);
      for (std::size_t e = i + k; i < e; ++i) {
        if (i == 0) {
          *dst++ = 1;  // filter type Sub on every row
        } else {
          const std::size_t j = i - 1;
          *dst++ = static_cast<std::uint8_t>(j >= bpp ? src[j] - src[j - bpp] : src[j]);
        }
      }
      n -= k;
      ++y;
      i = 0;
    }
  };
  IdatWriter idat(file);
  deflate_blocks(line * height, fill, idat);
  idat.finish();
  put_chunk(file, "IEND", {});
  return file;
}

Result<std::vector<std::uint8_t>> png_1bit(std::span<const std::uint8_t> mask, std::uint32_t width,
                                           std::uint32_t height, std::optional<float> dpi) {
  if (width == 0 || height == 0) fatal("en-tête PNG");
  if (mask.size() / width < height) fatal("données PNG");
  const std::size_t stride = (std::size_t{width} + 7) / 8;
  std::vector<std::uint8_t> packed(stride * height, 0);
  // rows are packed on every thread: each writes only its own bytes
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 64), [&](const tbb::blocked_range<std::size_t>& rows) {
    for (std::size_t y = rows.begin(); y < rows.end(); ++y) {
      const std::uint8_t* src = mask.data() + y * width;
      std::uint8_t* dst = packed.data() + y * stride;
      const std::size_t whole = width / 8;
      for (std::size_t b = 0; b < whole; ++b) {
        const std::uint8_t* p = src + 8 * b;
        std::uint8_t v = 0;
        for (std::size_t k = 0; k < 8; ++k) v = static_cast<std::uint8_t>(v | (p[k] >= 128 ? 0x80u >> k : 0u));
        dst[b] = v;
      }
      for (std::size_t x = whole * 8; x < width; ++x) {
        if (src[x] >= 128) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
      }
    }
  });
  return png_encode(width, height, kGrey, 1, packed, dpi);
}

std::vector<std::uint8_t> zlib(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  auto append = [&out](std::span<const std::uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  deflate_blocks(
      data.size(), [&](std::size_t offset, std::size_t n, std::uint8_t* dst) {
        if (n != 0) std::memcpy(dst, data.data() + offset, n);
      },
      append);
  return out;
}

}  // namespace quorvane_core::codec
