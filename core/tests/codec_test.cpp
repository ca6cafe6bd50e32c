/*
 * Tests the PNG writer and the zlib stream beneath it. chunks_of walks a file by hand and checks
 * each length and CRC. decode_into has libpng read the same bytes from memory, and inflate_all
 * with idat_of exposes the raw filtered rows. Together they cover pixel round trips for each
 * colour type, the per-row Sub filter, pHYs written from a dpi, refused resolutions, 1-bit
 * thresholding and packing, the zlib header and trailer, joined compressed blocks, output that
 * does not vary with the thread count, and aborts on malformed arguments.
 */
#include "core/codec.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/tests/noise.h"

namespace quorvane_core::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

// PNG chunk lengths, chunk CRCs and the zlib Adler trailer are all stored big-endian.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct Chunk {
  std::string type;
  Bytes data;
};

// Walks the chunk list by hand, checking every length and CRC.
std::vector<Chunk> chunks_of(const Bytes& file) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> out;
  EXPECT_GE(file.size(), 8u);
  EXPECT_EQ(std::memcmp(file.data(), sig, 8), 0);
  std::size_t at = 8;
  // Each chunk adds 12 bytes around its data (length, type, CRC), so fewer than 12 remaining bytes
  // cannot start a chunk; the check after the loop makes sure nothing trails the last chunk.
  while (at + 12 <= file.size()) {
    const std::uint32_t len = be32(&file[at]);
    EXPECT_LE(at + 12 + len, file.size());
    Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            Bytes(file.begin() + at + 8, file.begin() + at + 8 + len)};
    // The CRC covers the type and the data but not the length field, hence the start at at + 4 and
    // the span len + 4.
    const uLong crc = crc32(0, &file[at + 4], len + 4);
    EXPECT_EQ(be32(&file[at + 8 + len]), crc) << c.type;
    out.push_back(std::move(c));
    at += 12 + len;
  }
  EXPECT_EQ(at, file.size());
  return out;
}

std::vector<std::string> types_of(const Bytes& file) {
  std::vector<std::string> t;
  for (const Chunk& c : chunks_of(file)) t.push_back(c.type);
  return t;
}

// What libpng reads back: rows as stored (no transforms but 1-bit grey
// expanded to 0 or 255), and the pHYs values when present.
struct Decoded {
  bool ok = false;
  std::uint32_t width = 0, height = 0;
  int color_type = -1, depth = 0;
  Bytes pixels;
  bool has_phys = false;
  png_uint_32 phys_x = 0, phys_y = 0;
  int phys_unit = -1;
};

struct Reader {
  const Bytes* file;
  std::size_t at;
};

// png_error does not return: it longjmps to the setjmp in decode_into, so a short file ends as
// d->ok = false instead of reading past the buffer.
void read_from(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->at + n > r->file->size()) png_error(png, "short file");
  std::memcpy(out, r->file->data() + r->at, n);
  r->at += n;
}

// libpng reports errors by longjmp: only trivially destructible locals live
// between setjmp and the reads, and the result is filled through a pointer.
void decode_into(const Bytes& file, bool expand_1bit, Decoded* d) {
  Reader reader{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero only when libpng jumps back on an error; the structs are freed there
  // because the later destroy call is skipped.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    d->ok = false;
    return;
  }
  png_set_read_fn(png, &reader, read_from);
  png_read_info(png, info);
  d->width = png_get_image_width(png, info);
  d->height = png_get_image_height(png, info);
  d->color_type = png_get_color_type(png, info);
  d->depth = png_get_bit_depth(png, info);
  int unit = 0;
  d->has_phys = png_get_pHYs(png, info, &d->phys_x, &d->phys_y, &unit) != 0;
  // -1 marks a missing pHYs, so a test cannot mistake the zero that png_get_pHYs leaves behind for
  // a real unit.
  d->phys_unit = d->has_phys ? unit : -1;
  // The expansion has to be requested before png_read_update_info so that rowbytes counts 8-bit
  // samples: an 11-wide 1-bit row reads back as 11 bytes rather than 2.
  if (expand_1bit && d->depth == 1) png_set_expand_gray_1_2_4_to_8(png);
  png_read_update_info(png, info);
  const std::size_t row = png_get_rowbytes(png, info);
  d->pixels.resize(row * d->height);
  for (std::uint32_t y = 0; y < d->height; ++y) png_read_row(png, d->pixels.data() + y * row, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  d->ok = true;
}

Decoded decode(const Bytes& file, bool expand_1bit = true) {
  Decoded d;
  decode_into(file, expand_1bit, &d);
  return d;
}

using quorvane_test::noise;

// The 16 spare bytes let a stream that inflates to slightly more than expected still succeed and
// then fail on the size comparison, instead of stopping at Z_BUF_ERROR.
Bytes inflate_all(const Bytes& z, std::size_t expected) {
  Bytes out(expected + 16);
  uLongf n = out.size();
  EXPECT_EQ(uncompress(out.data(), &n, z.data(), z.size()), Z_OK);
  out.resize(n);
  return out;
}

// The compressed stream can be split over several IDAT chunks, so their data is joined in order
// before inflating.
Bytes idat_of(const Bytes& file) {
  Bytes z;
  for (const Chunk& c : chunks_of(file)) {
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  }
  return z;
}

TEST(PngEncode, DecodesToTheSamePixelsForEveryColourType) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::uint8_t type, depth;
    std::size_t bytes_per_row;
  };
  // bytes_per_row is ceil(w * channels * depth / 8): grey1 width 11 gives 2, grey4 width 5 gives
  // 20 bits and so 3, rgba16 width 3 gives 24.
  const Case cases[] = {
      {"grey8 5x3", 5, 3, kGrey, 8, 5},          {"rgb8 5x3", 5, 3, kRgb, 8, 15},
      {"rgb8 noise", 300, 200, kRgb, 8, 900},     {"grey16", 7, 4, kGrey, 16, 14},
      {"grey-alpha", 6, 2, kGreyAlpha, 8, 12},    {"rgba16", 3, 3, kRgba, 16, 24},
      {"grey1 packed", 11, 3, kGrey, 1, 2},       {"grey4", 5, 2, kGrey, 4, 3},
      {"rgb8 several blocks", 700, 500, kRgb, 8, 2100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pixels = noise(c.bytes_per_row * c.h, c.w * 31 + c.type);
    const auto file = png_encode(c.w, c.h, c.type, c.depth, pixels, std::nullopt);
    ASSERT_TRUE(file.ok());
    const Decoded d = decode(*file, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.color_type, c.type);
    EXPECT_EQ(d.depth, c.depth);
    if (c.depth >= 8) {
      EXPECT_EQ(d.pixels, pixels);
    } else {
      // Bits beyond the last pixel of a row are padding and carry no value.
      const int used = static_cast<int>(c.w * c.depth % 8);
      for (std::uint32_t y = 0; y < c.h; ++y) {
        for (std::size_t i = 0; i < c.bytes_per_row; ++i) {
          std::uint8_t want = pixels[y * c.bytes_per_row + i];
          std::uint8_t got = d.pixels[y * c.bytes_per_row + i];
          if (used && i + 1 == c.bytes_per_row) {
            const std::uint8_t keep = static_cast<std::uint8_t>(0xFF00u >> used);
            want &= keep;
            got &= keep;
          }
          EXPECT_EQ(got, want) << "row " << y << " byte " << i;
        }
      }
    }
  }
}

TEST(PngEncode, EveryRowUsesTheSubFilter) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t type, depth;
    std::size_t row;
  };
  for (const Case c : {Case{5, 3, kGrey, 8, 5}, Case{4, 6, kRgb, 8, 12}, Case{9, 4, kGrey, 1, 2}}) {
    const Bytes pixels = noise(c.row * c.h, c.w);
    const auto file = png_encode(c.w, c.h, c.type, c.depth, pixels, 300.0f);
    ASSERT_TRUE(file.ok());
    // Each stored row begins with one filter-type byte, so the inflated size is (row + 1) * h.
    const Bytes raw = inflate_all(idat_of(*file), (c.row + 1) * c.h);
    ASSERT_EQ(raw.size(), (c.row + 1) * c.h);
    // Sub on RGB subtracts the byte three places back: check the filtered values too.
    const std::size_t bpp = c.type == kRgb ? 3 : 1;
    for (std::uint32_t y = 0; y < c.h; ++y) {
      // Filter type 1 is Sub.
      EXPECT_EQ(raw[y * (c.row + 1)], 1);
      for (std::size_t i = 0; i < c.row; ++i) {
        const std::uint8_t prev = i >= bpp ? pixels[y * c.row + i - bpp] : 0;
        EXPECT_EQ(raw[y * (c.row + 1) + 1 + i], static_cast<std::uint8_t>(pixels[y * c.row + i] - prev));
      }
    }
  }
}

TEST(PngEncode, WritesPhysOnlyWhenAResolutionIsGiven) {
  const Bytes pixels = noise(15, 3);
  const auto plain = png_encode(5, 3, kGrey, 8, pixels, std::nullopt);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(types_of(*plain), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_FALSE(decode(*plain).has_phys);

  // Pixels per metre is dpi / 0.0254 rounded to nearest: 72 dpi gives 2834.6, written as 2835, and
  // 0.01 dpi gives 0.39, written as 0.
  const std::pair<float, png_uint_32> cases[] = {{300.0f, 11811}, {72.0f, 2835}, {1200.0f, 47244}, {0.01f, 0}};
  for (const auto& [dpi, ppm] : cases) {
    SCOPED_TRACE(dpi);
    const auto file = png_encode(5, 3, kGrey, 8, pixels, dpi);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(types_of(*file), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    const Decoded d = decode(*file);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.has_phys);
    EXPECT_EQ(d.phys_x, ppm);
    EXPECT_EQ(d.phys_y, ppm);
    EXPECT_EQ(d.phys_unit, PNG_RESOLUTION_METER);
  }
}

TEST(PngEncode, RefusesAResolutionThatCannotBeWritten) {
  const Bytes pixels(4, 255);
  const float bad[] = {0.0f, -300.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), kMaxDpi * 1.01f,
                       // so small that sizes divided by it overflow to infinity
                       1e-38f, std::numeric_limits<float>::denorm_min(), kMinDpi * 0.99f};
  for (float dpi : bad) {
    SCOPED_TRACE(dpi);
    const auto file = png_encode(2, 2, kGrey, 8, pixels, dpi);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "résolution invalide");
    const auto mask = png_1bit(pixels, 2, 2, dpi);
    ASSERT_FALSE(mask.ok());
    EXPECT_EQ(mask.error(), "résolution invalide");
  }
  // Both kMaxDpi and kMinDpi are themselves accepted: the limits are inclusive.
  EXPECT_TRUE(png_encode(2, 2, kGrey, 8, pixels, kMaxDpi).ok());
  EXPECT_TRUE(png_encode(2, 2, kGrey, 8, pixels, kMinDpi).ok());
}

TEST(Png1Bit, ThresholdsAtHalfAndPacksTheLeftmostPixelHigh) {
  // Width 9: pixel 8 is the top bit of each row's second byte.
  const std::uint32_t w = 9, h = 3;
  Bytes mask(w * h, 0);
  for (std::uint32_t x = 0; x < w; ++x) mask[x] = 255;      // row 0: all paper
  mask[w + 0] = 128;                                         // row 1: 128 is white
  mask[w + 1] = 127;                                         //        127 is black
  mask[w + 8] = 200;
  mask[2 * w + 7] = 255;                                     // row 2: last bit of the first byte
  const auto file = png_1bit(mask, w, h, 300.0f);
  ASSERT_TRUE(file.ok());

  const Decoded packed = decode(*file, false);
  ASSERT_TRUE(packed.ok);
  EXPECT_EQ(packed.depth, 1);
  EXPECT_EQ(packed.color_type, PNG_COLOR_TYPE_GRAY);
  // Row 0's nine white pixels fill byte 0 (0xFF) and the top bit of byte 1 (0x80). In row 1, pixel
  // 0 (128) sets bit 7, pixel 1 (127) stays clear, and pixel 8 (200) gives 0x80. Row 2's pixel 7
  // is bit 0, 0x01.
  EXPECT_EQ(packed.pixels, (Bytes{0xFF, 0x80, 0x80, 0x80, 0x01, 0x00}));

  const Decoded grey = decode(*file, true);
  ASSERT_TRUE(grey.ok);
  for (std::size_t i = 0; i < mask.size(); ++i) EXPECT_EQ(grey.pixels[i], mask[i] >= 128 ? 255 : 0) << i;
}

TEST(Png1Bit, LargerMasksRoundTrip) {
  // Widths 1, 8, 17 and 257 give rows that end mid-byte, exactly on a byte, and one bit into a new
  // byte.
  for (std::uint32_t w : {1u, 8u, 17u, 257u}) {
    SCOPED_TRACE(w);
    const std::uint32_t h = 13;
    const Bytes mask = noise(std::size_t{w} * h, w);
    const auto file = png_1bit(mask, w, h, std::nullopt);
    ASSERT_TRUE(file.ok());
    const Decoded d = decode(*file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.pixels.size(), mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(d.pixels[i], mask[i] >= 128 ? 255 : 0) << i;
  }
}

TEST(Zlib, IsALevelNineStreamWithAdlerTrailer) {
  Bytes mixed = noise(900000, 9);
  // Every third byte gets a slowly changing value, which mixes compressible runs into the noise so
  // that block sizes vary.
  for (std::size_t i = 0; i < mixed.size(); i += 3) mixed[i] = static_cast<std::uint8_t>(i / 5000);
  for (const Bytes& data : {Bytes{}, Bytes(100000, 7), noise(200000, 5), mixed}) {
    SCOPED_TRACE(data.size());
    const Bytes z = zlib(data);
    ASSERT_GE(z.size(), 6u);
    // The two header bytes read as one big-endian number must be a multiple of 31: 0x78DA = 30938
    // = 31 * 998.
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0xDA);  // compression level flag 3: strongest
    // adler32 with a null buffer returns the checksum's starting value, so this computes the
    // Adler-32 of the input from scratch.
    EXPECT_EQ(be32(&z[z.size() - 4]), adler32(adler32(0, nullptr, 0), data.data(), data.size()));
    EXPECT_EQ(inflate_all(z, data.size()), data);
  }
}

// Blocks are compressed apart and joined: whatever bit a block's compressed data ends
// on, the joined stream inflates to the input.
TEST(Zlib, BlocksJoinWhateverBitTheyEndOn) {
  for (std::uint32_t seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    Bytes data = noise(600000 + 977 * seed, seed);
    // runs of varying length make compressed blocks whose lengths differ bit by bit
    for (std::size_t i = 0; i < data.size(); ++i) {
      if ((i / (40 + seed)) % 3 != 0) data[i] = static_cast<std::uint8_t>((i / (7 + seed)) % 5);
    }
    const Bytes z = zlib(data);
    EXPECT_EQ(inflate_all(z, data.size()), data);
  }
}

TEST(Zlib, BytesDoNotDependOnTheNumberOfThreads) {
  Bytes data = noise(1500000, 11);
  for (std::size_t i = 0; i < data.size(); i += 2) data[i] = static_cast<std::uint8_t>(i % 251);
  const Bytes many = zlib(data);
  Bytes one;
  // A one-thread arena keeps zlib's parallel work on a single thread; equal output shows that the
  // block splitting does not follow the thread count.
  tbb::task_arena single(1);
  single.execute([&] { one = zlib(data); });
  EXPECT_EQ(one, many);
  EXPECT_EQ(inflate_all(many, data.size()), data);
}

TEST(PngEncodeDeathTest, StopsOnProgrammingErrors) {
  const Bytes pixels(15, 0);
  // Width 0, RGB at depth 1, and colour type 3, a type with no named constant here, each fail the
  // header check.
  EXPECT_DEATH((void)png_encode(0, 3, kGrey, 8, pixels, std::nullopt), "en-tête PNG");
  EXPECT_DEATH((void)png_encode(5, 3, kRgb, 1, pixels, std::nullopt), "en-tête PNG");
  EXPECT_DEATH((void)png_encode(5, 3, 3, 8, pixels, std::nullopt), "en-tête PNG");
  // 5 x 2 grey8 needs 10 bytes but is given 15, and the 4 x 4 mask below needs 16; either mismatch
  // aborts on the data check.
  EXPECT_DEATH((void)png_encode(5, 2, kGrey, 8, pixels, std::nullopt), "données PNG");
  EXPECT_DEATH((void)png_1bit(pixels, 4, 4, std::nullopt), "données PNG");
}

}  // namespace
}  // namespace quorvane_core::codec
