#pragma once
// PNG files whose compressed data runs on past their rows, built by hand for the
// image tests and benchmarks: the rows, then a tail of zeros packed at the densest
// rate deflate allows (1032 bytes a byte), so a small file carries gigabytes.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane_test {

// Deflate data and the number of bytes it inflates to.
struct Deflated {
  std::vector<std::uint8_t> bytes;
  std::uint64_t size = 0;
};

// Writes bits first to last from the lowest bit of each byte, as deflate reads them.
class DeflateBits {
 public:
  // The `count` low bits of `value`, lowest first (the fields of block headers).
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit((value >> i) & 1u);
  }
  // A Huffman code of `length` bits, its highest bit first.
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1u);
  }
  bool aligned() const { return used_ == 0; }
  // Whole bytes, once aligned.
  void bytes(std::size_t n, std::uint8_t value) { out_.insert(out_.end(), n, value); }
  std::vector<std::uint8_t> finish() {
    if (used_ != 0) out_.push_back(pending_);
    used_ = 0;
    pending_ = 0;
    return std::move(out_);
  }

 private:
  void bit(std::uint32_t b) {
    pending_ = static_cast<std::uint8_t>(pending_ | (b << used_));
    if (++used_ == 8) {
      out_.push_back(pending_);
      pending_ = 0;
      used_ = 0;
    }
  }
  std::vector<std::uint8_t> out_;
  std::uint8_t pending_ = 0;
  int used_ = 0;
};

// A final deflate block of at least `zeros` zero bytes (one at least): a literal zero,
// then copies of 258 bytes from one byte back. Its codes give the copy's length and
// distance one bit each, so four copies fill a byte, and that byte is 0.
inline Deflated zero_block(std::uint64_t zeros) {
  DeflateBits b;
  b.put(1, 1);   // final
  b.put(2, 2);   // dynamic codes
  b.put(29, 5);  // 286 literal and length codes
  b.put(0, 5);   // one distance code
  b.put(15, 4);  // all 19 code length codes, in their order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15
  for (const int length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0}) b.put(length, 3);
  // Code length codes: 18 is "0", 1 is "10", 2 is "11".
  const auto zeros_run = [&](std::uint32_t n) {  // 11 to 138 zero lengths
    b.code(0, 1);
    b.put(n - 11, 7);
  };
  b.code(3, 2);  // literal 0: length 2
  zeros_run(138);
  zeros_run(117);  // literals 1 to 255 unused
  b.code(3, 2);    // end of block: length 2
  zeros_run(28);   // lengths 257 to 284 unused
  b.code(2, 2);    // length 258: length 1
  b.code(2, 2);    // distance 1: length 1
  // Literal and length codes: 285 (258 bytes) is "0", literal 0 "10", end of block "11";
  // the distance is "0".
  b.code(2, 2);
  std::uint64_t copies = zeros > 1 ? (zeros - 1 + 257) / 258 : 0;
  const std::uint64_t total = copies;
  while (copies > 0 && !b.aligned()) {
    b.code(0, 2);
    --copies;
  }
  b.bytes(static_cast<std::size_t>(copies / 4), 0);
  for (std::uint64_t i = 0; i < copies % 4; ++i) b.code(0, 2);
  b.code(3, 2);
  return {b.finish(), 1 + 258 * total};
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void png_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data,
                      bool bad_crc = false) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  put_be32(out, bad_crc ? ~crc : crc);
}

struct LongStreamPng {
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 8, colour = 0;
  bool interlaced = false;
  std::vector<std::uint8_t> rows;  // the rows as the stream holds them: filter bytes, passes
  std::uint64_t tail = 0;          // zero bytes inflated after the rows
  std::size_t chunk = std::size_t{1} << 20;  // the longest IDAT chunk of the tail
  bool bad_tail_crc = false;       // the first chunk of the tail has a wrong CRC
};

// The PNG of `shape`: its rows compressed in the first IDAT chunk, ending on a byte,
// then the tail and the stream's checksum in IDAT chunks of their own.
inline std::vector<std::uint8_t> long_stream_png(const LongStreamPng& shape) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, shape.width);
  put_be32(ihdr, shape.height);
  ihdr.insert(ihdr.end(), {shape.depth, shape.colour, 0, 0, static_cast<std::uint8_t>(shape.interlaced ? 1 : 0)});
  png_chunk(out, "IHDR", ihdr);

  z_stream z{};
  deflateInit(&z, 9);
  std::vector<std::uint8_t> head(deflateBound(&z, static_cast<uLong>(shape.rows.size())) + 64);
  z.next_in = const_cast<Bytef*>(shape.rows.data());
  z.avail_in = static_cast<uInt>(shape.rows.size());
  z.next_out = head.data();
  z.avail_out = static_cast<uInt>(head.size());
  deflate(&z, Z_FULL_FLUSH);  // everything so far, ending on a byte, the stream left open
  head.erase(head.begin() + static_cast<std::ptrdiff_t>(z.total_out), head.end());
  deflateEnd(&z);
  png_chunk(out, "IDAT", head);

  Deflated zeros = zero_block(shape.tail);
  const uLong rows_sum = adler32(adler32(0, nullptr, 0), shape.rows.data(), static_cast<uInt>(shape.rows.size()));
  const auto zeros_sum = static_cast<uLong>(((zeros.size % 65521) << 16) | 1);  // each zero adds 1 to the second sum
  put_be32(zeros.bytes,
           static_cast<std::uint32_t>(adler32_combine(rows_sum, zeros_sum, static_cast<z_off_t>(zeros.size))));
  const std::span<const std::uint8_t> tail(zeros.bytes);
  for (std::size_t at = 0; at < tail.size(); at += shape.chunk) {
    png_chunk(out, "IDAT", tail.subspan(at, std::min(shape.chunk, tail.size() - at)), shape.bad_tail_crc && at == 0);
  }
  png_chunk(out, "IEND", {});
  return out;
}

}  // namespace quorvane_test
