#include "app/io/image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/io/reasons.h"
#include "app/io/tests/long_stream_png.h"
#include "core/codec.h"
#include "core/tests/noise.h"
#include "app/tests/temp_dir.h"

// The largest single request made through operator new, to show that a
// header declaring a huge picture is refused before its pixels are allocated; and a
// size above which a request fails, as it would with no memory left.
namespace {
std::atomic<std::size_t> g_largest_new{0};
std::atomic<std::size_t> g_refuse_above{SIZE_MAX};
}

// Kept out of line: inlined next to a call of the replaced new, free() would
// look mismatched to the compiler's allocation checks.
[[gnu::noinline]] void* operator new(std::size_t size) {
  std::size_t seen = g_largest_new.load();
  while (size > seen && !g_largest_new.compare_exchange_weak(seen, size)) {
  }
  if (size > g_refuse_above.load()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvane::image {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- fixtures built in code ----

// A 3 x 2 picture with a different colour in every pixel and varied alpha:
// flips, transpositions and channel swaps all show.
const Bytes kRgba3x2 = {
    255, 0,   0,   255, 0,  255, 0,   200, 0,   0,   255, 255,  // row 0: red, green (alpha 200), blue
    255, 255, 255, 0,   10, 20,  30,  255, 200, 100, 50,  128,  // row 1
};

using quorvane_test::png_chunk;
using quorvane_test::put_be32;

struct PngSpec {
  std::uint32_t w = 0, h = 0;
  std::uint8_t depth = 8, type = 6;
  Bytes rows{};  // unfiltered scanlines, packed
  Bytes plte{}, trns{}, phys{};
  bool phys_after_idat = false;
};

// A PNG written chunk by chunk, independent of both the decoder and the program's encoder.
Bytes png_file(const PngSpec& s) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_be32(ihdr, s.w);
  put_be32(ihdr, s.h);
  ihdr.insert(ihdr.end(), {s.depth, s.type, 0, 0, 0});
  png_chunk(out, "IHDR", ihdr);
  if (!s.phys.empty() && !s.phys_after_idat) png_chunk(out, "pHYs", s.phys);
  if (!s.plte.empty()) png_chunk(out, "PLTE", s.plte);
  if (!s.trns.empty()) png_chunk(out, "tRNS", s.trns);
  const std::size_t stride = s.h ? s.rows.size() / s.h : 0;
  Bytes raw;
  for (std::uint32_t y = 0; y < s.h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), s.rows.begin() + y * stride, s.rows.begin() + (y + 1) * stride);
  }
  png_chunk(out, "IDAT", quorvane_core::codec::zlib(raw));
  if (!s.phys.empty() && s.phys_after_idat) png_chunk(out, "pHYs", s.phys);
  png_chunk(out, "IEND", {});
  return out;
}

Bytes phys(std::uint32_t x, std::uint8_t unit) {
  Bytes d;
  put_be32(d, x);
  put_be32(d, x);
  d.push_back(unit);
  return d;
}

// A JPEG from libjpeg's encoder at quality 100; `components` 1, 3 or 4 (Adobe CMYK);
// Huffman-coded unless `arithmetic`.
Bytes jpeg_file(std::uint32_t w, std::uint32_t h, int components, const Bytes& samples, bool progressive = false,
                bool arithmetic = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (progressive) jpeg_simple_progression(&c);
  c.arith_code = arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t{c.next_scanline} * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct GifFrame {
  int left, top, w, h;
  Bytes indices;
  int transparent = -1;
  bool interlace = false;
};

// A GIF with a four-colour global palette on a `sw` x `sh` screen.
Bytes gif_file(int sw, int sh, const std::vector<GifFrame>& frames) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, sw, sh, 2, 0, map);
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0) {
      const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, nullptr);
    if (f.interlace) {
      static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.h; y += step[pass]) {
          EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + y * f.w), f.w);
        }
      }
    } else {
      for (int y = 0; y < f.h; ++y) EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + y * f.w), f.w);
    }
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

void put_le(Bytes& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 24-bit bottom-up BMP of an RGB picture.
Bytes bmp_file(std::int32_t w, std::int32_t h, const Bytes& rgb) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4;
  const std::uint32_t data = stride * static_cast<std::uint32_t>(h);
  Bytes b = {'B', 'M'};
  put_le(b, 54 + data, 4);
  put_le(b, 0, 4);
  put_le(b, 54, 4);
  put_le(b, 40, 4);
  put_le(b, static_cast<std::uint32_t>(w), 4);
  put_le(b, static_cast<std::uint32_t>(h), 4);
  put_le(b, 1, 2);
  put_le(b, 24, 2);
  for (int i = 0; i < 6; ++i) put_le(b, 0, 4);
  for (std::int32_t y = h - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = rgb.data() + (std::size_t(y) * w + x) * 3;
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(w) * 3; pad < stride; ++pad) b.push_back(0);
  }
  return b;
}

using test::TempDir;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An RGBA TIFF (8 bits, unassociated alpha) written by libtiff.
Bytes tiff_file(const TempDir& dir, std::uint32_t w, std::uint32_t h, const Bytes& pixels) {
  const fs::path p = dir.path() / "fixture.tif";
  TIFF* t = TIFFOpen(p.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(pixels.data() + std::size_t{y} * w * 4), y, 0);
  }
  TIFFClose(t);
  return read_all(p);
}

// A little-endian grey TIFF declaring w x h, with one byte of strip data.
Bytes tiff_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = {'I', 'I', 42, 0};
  put_le(b, 8, 4);
  const std::uint32_t entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8},   {259, 3, 1},  {262, 3, 1},
                                      {273, 4, 0}, {277, 3, 1}, {278, 4, h}, {279, 4, 1}};
  const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
  put_le(b, 9, 2);
  for (const auto& e : entries) {
    put_le(b, e[0], 2);
    put_le(b, e[1], 2);
    put_le(b, 1, 4);
    put_le(b, e[0] == 273 ? data : e[2], 4);
  }
  put_le(b, 0, 4);
  b.push_back(0);
  return b;
}

Bytes rgb_of(const Bytes& rgba) {
  Bytes rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

Bytes opaque(const Bytes& rgba) {
  Bytes out = rgba;
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

// With `hidden_free`, the colour of fully transparent pixels is not compared
// (lossless WebP may rewrite it, and libtiff premultiplies it away).
void expect_near(const Rgba& got, std::uint32_t w, std::uint32_t h, const Bytes& want, int tolerance,
                 bool hidden_free = false) {
  ASSERT_EQ(got.width, w);
  ASSERT_EQ(got.height, h);
  ASSERT_EQ(got.pixels.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (hidden_free && i % 4 != 3 && want[i / 4 * 4 + 3] == 0) continue;
    EXPECT_NEAR(got.pixels[i], want[i], tolerance) << "byte " << i << " (pixel " << i / 4 << ")";
  }
}

// ---- decoding ----

TEST(DecodeImage, EveryFormatGivesTheSameAsymmetricPicture) {
  TempDir dir;
  const Bytes rgb = rgb_of(kRgba3x2);
  const Bytes opaque3x2 = opaque(kRgba3x2);
  std::uint8_t* webp = nullptr;
  const std::size_t webp_size = WebPEncodeLosslessRGBA(kRgba3x2.data(), 3, 2, 12, &webp);
  ASSERT_GT(webp_size, 0u);
  const Bytes webp_bytes(webp, webp + webp_size);
  WebPFree(webp);
  struct Case {
    const char* name;
    Bytes file;
    Bytes want;
    int tolerance;
    bool hidden_free = false;
  };
  const Case cases[] = {
      {"png rgba", png_file({3, 2, 8, 6, kRgba3x2}), kRgba3x2, 0},
      {"webp lossless", webp_bytes, kRgba3x2, 0, true},
      {"bmp", bmp_file(3, 2, rgb), opaque3x2, 0},
      {"tiff rgba", tiff_file(dir, 3, 2, kRgba3x2), kRgba3x2, 2, true},
      {"jpeg rgb", jpeg_file(3, 2, 3, rgb), opaque3x2, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_image_rgba(c.file);
    ASSERT_TRUE(got.ok()) << got.error();
    expect_near(*got, 3, 2, c.want, c.tolerance, c.hidden_free);
  }
}

TEST(DecodeImage, PngDepthsPalettesAndGreyConvertToRgba) {
  struct Case {
    const char* name;
    PngSpec spec;
    Bytes want;
  };
  const Case cases[] = {
      // 16-bit channels scale to 8 bits with rounding: 0x1234 / 257 = 18.1, 0x8080 / 257 = 128.
      {"16-bit rgb", {2, 1, 16, 2, {0x12, 0x34, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x80, 0x80}},
       {18, 255, 0, 255, 255, 0, 128, 255}},
      {"palette with tRNS",
       {3, 1, 8, 3, {2, 0, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 128}},
       {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}},
      {"2-bit palette", {3, 1, 2, 3, {0b01'10'00'00}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
       {4, 5, 6, 255, 7, 8, 9, 255, 1, 2, 3, 255}},
      {"grey + alpha", {2, 1, 8, 4, {50, 255, 200, 0}}, {50, 50, 50, 255, 200, 200, 200, 0}},
      {"1-bit grey", {3, 1, 1, 0, {0b101'00000}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_image_rgba(png_file(c.spec));
    ASSERT_TRUE(got.ok()) << got.error();
    expect_near(*got, c.spec.w, c.spec.h, c.want, 0);
  }
}

TEST(DecodeImage, GifGivesItsFirstFrameOnTheScreenWithTransparency) {
  // Screen 4 x 3; the first frame covers 2 x 2 at (1, 1) with index 3 transparent.
  const Bytes file = gif_file(4, 3, {{1, 1, 2, 2, {0, 1, 3, 2}, 3}, {0, 0, 4, 3, Bytes(12, 2)}});
  const auto got = decode_image_rgba(file);
  ASSERT_TRUE(got.ok()) << got.error();
  Bytes want(4 * 3 * 4, 0);
  auto set = [&](int x, int y, Bytes px) { std::copy(px.begin(), px.end(), want.begin() + (y * 4 + x) * 4); };
  set(1, 1, {255, 0, 0, 255});
  set(2, 1, {0, 255, 0, 255});
  set(2, 2, {0, 0, 255, 255});
  expect_near(*got, 4, 3, want, 0);
}

TEST(DecodeImage, InterlacedGifRowsLandInPlace) {
  Bytes indices;
  for (int y = 0; y < 9; ++y) indices.push_back(static_cast<std::uint8_t>(y % 4));
  const auto got = decode_image_rgba(gif_file(1, 9, {{0, 0, 1, 9, indices, -1, true}}));
  ASSERT_TRUE(got.ok()) << got.error();
  const std::uint8_t reds[] = {255, 0, 0, 255};
  for (int y = 0; y < 9; ++y) EXPECT_EQ(got->pixels[y * 4], reds[y % 4]) << "row " << y;
}

TEST(DecodeImage, JpegGreyAndAdobeCmykConvertToRgb) {
  // Adobe CMYK stores inverted values (255 = no ink): red = C x K / 255.
  Bytes cmyk_px;
  for (int i = 0; i < 64; ++i) cmyk_px.insert(cmyk_px.end(), {255, 128, 0, 200});
  const auto cmyk_got = decode_image_rgba(jpeg_file(8, 8, 4, cmyk_px));
  ASSERT_TRUE(cmyk_got.ok()) << cmyk_got.error();
  Bytes want;
  for (int i = 0; i < 64; ++i) want.insert(want.end(), {200, 100, 0, 255});
  expect_near(*cmyk_got, 8, 8, want, 3);

  const auto grey_got = decode_image_rgba(jpeg_file(8, 8, 1, Bytes(64, 90)));
  ASSERT_TRUE(grey_got.ok()) << grey_got.error();
  Bytes grey_want;
  for (int i = 0; i < 64; ++i) grey_want.insert(grey_want.end(), {90, 90, 90, 255});
  expect_near(*grey_got, 8, 8, grey_want, 1);
}

TEST(DecodeImage, FilesAreDecodedByTheirExtensionInAnyCase) {
  TempDir dir;
  const Bytes png = png_file({3, 2, 8, 6, kRgba3x2});
  for (const char* name : {"a.png", "b.PNG", "c.Png"}) {
    const auto got = load_image_rgba(dir.write(name, png));
    ASSERT_TRUE(got.ok()) << name << ": " << got.error();
    EXPECT_EQ(got->pixels, kRgba3x2) << name;
  }
  const Bytes jpeg = jpeg_file(8, 8, 1, Bytes(64, 90));
  for (const char* name : {"d.jpg", "e.JPEG", "f.jpeg"}) {
    EXPECT_TRUE(load_image_rgba(dir.write(name, jpeg)).ok()) << name;
  }
  const Bytes bmp = bmp_file(3, 2, rgb_of(kRgba3x2));
  EXPECT_TRUE(load_image_rgba(dir.write("g.BMP", bmp)).ok());
  EXPECT_TRUE(load_image_rgba(dir.write("h.TIF", tiff_file(dir, 3, 2, kRgba3x2))).ok());
  EXPECT_TRUE(load_image_rgba(dir.write("i.GIF", gif_file(1, 1, {{0, 0, 1, 1, {0}}}))).ok());

  // The extension decides, not the content.
  EXPECT_FALSE(load_image_rgba(dir.write("png-named.jpg", png)).ok());
  const auto unknown = load_image_rgba(dir.write("picture.xcf", png));
  ASSERT_FALSE(unknown.ok());
  EXPECT_NE(unknown.error().find(".xcf"), std::string::npos);
}

TEST(DecodeImage, FailuresCarryTheirCause) {
  TempDir dir;
  const auto missing = load_image_rgba(dir.path() / "none.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

  const Bytes png = png_file({3, 2, 8, 6, kRgba3x2});
  const Bytes truncated(png.begin(), png.begin() + 40);
  const Bytes not_an_image = {'h', 'e', 'l', 'l', 'o'};
  Bytes bad_crc = png;
  bad_crc[29] ^= 0xff;  // inside the IHDR CRC
  for (const Bytes& b : {truncated, not_an_image, bad_crc, Bytes{}}) {
    const auto got = decode_image_rgba(b);
    ASSERT_FALSE(got.ok());
    EXPECT_FALSE(got.error().empty());
  }
  const Bytes gif = gif_file(2, 2, {{0, 0, 2, 2, {0, 1, 2, 3}}});
  EXPECT_FALSE(decode_image_rgba(Bytes(gif.begin(), gif.begin() + 20)).ok());
}

// Bytes enough to tell the format are read first: a file that starts as no format read
// here is refused then, whatever its size, and one too large for any picture at once.
TEST(LoadImage, FilesOfNoFormatOrTooLargeAreRefusedBeforeTheyAreRead) {
  TempDir dir;
  const fs::path junk = dir.write("noise.png", Bytes{'r', 'a', 'n', 'd', 'o', 'm'});
  fs::resize_file(junk, std::uintmax_t{64} << 20);
  g_largest_new = 0;
  const auto refused = load_image(junk);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), junk.string() + " : " + reasons::reason("whyUnknownImage"));
  EXPECT_LT(g_largest_new.load(), std::size_t{1} << 20) << "the file was read whole";

  const fs::path big = dir.write("big.png", png_file({3, 2, 8, 6, kRgba3x2}));
  fs::resize_file(big, std::uintmax_t{50} << 30);
  const auto too_large = load_image(big);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), big.string() + " : " + reasons::reason("whyTooLarge", {"51200", "2112"}));
}

// A picture whose pixels find no memory is an error naming the file, not the end of the
// program.
TEST(LoadImage, APictureWithoutMemoryForItsPixelsIsAnError) {
  TempDir dir;
  const Bytes grey(std::size_t{400} * 300, 128);
  const Bytes file = png_file({400, 300, 8, 0, grey});
  const fs::path path = dir.write("grey.png", file);
  g_refuse_above = 200000;  // the file's bytes pass, its 480 000 bytes of pixels do not
  const auto loaded = load_image(path);
  const auto decoded = decode_image_rgba(file);
  g_refuse_above = SIZE_MAX;
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), path.string() + " : " + reasons::reason("whyNoMemory"));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), reasons::reason("whyNoMemory"));
  EXPECT_TRUE(load_image(path)) << "with memory again";
}

// A failure is the content's (of kind BadContent) only for a file read and found to be
// no picture read here, or named as a format not read here; what kept the file from
// being read (its absence, its size, memory) is not, and memory running out is said as
// such whether it met the file's bytes or its pixels.
TEST(LoadImage, OnlyWhatIsFoundToBeNoPictureIsBlamedOnTheContent) {
  using quorvane_core::ErrorKind;
  TempDir dir;
  const Bytes png = png_file({3, 2, 8, 6, kRgba3x2});
  const fs::path folder = dir.path() / "folder.png";
  fs::create_directory(folder);
  const fs::path big = dir.write("big.png", png);
  fs::resize_file(big, std::uintmax_t{50} << 30);
  // Grey noise: a file of some 64 KiB that no compression shrinks, then its 256 KiB of
  // pixels.
  const fs::path noisy = dir.write("noisy.png", png_file({256, 256, 8, 0, quorvane_test::noise(256 * 256, 5)}));
  ASSERT_GT(fs::file_size(noisy), std::uintmax_t{40} << 10);
  struct Case {
    const char* name;
    fs::path path;
    ErrorKind kind;
    std::size_t refuse_above = SIZE_MAX;
  };
  const Case cases[] = {
      {"no such file", dir.path() / "none.png", ErrorKind::Other},
      {"a folder", folder, ErrorKind::Other},
      {"far too large to read", big, ErrorKind::Other},
      {"a format not read here", dir.write("picture.xcf", png), ErrorKind::BadContent},
      {"bytes of no format", dir.write("notes.png", Bytes{'h', 'e', 'l', 'l', 'o'}), ErrorKind::BadContent},
      {"a picture cut short", dir.write("cut.png", Bytes(png.begin(), png.begin() + 40)), ErrorKind::BadContent},
      {"its bytes find no memory", noisy, ErrorKind::NoMemory, std::size_t{32} << 10},
      {"its pixels find no memory", noisy, ErrorKind::NoMemory, std::size_t{128} << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_refuse_above = c.refuse_above;
    const auto loaded = load_image(c.path);
    g_refuse_above = SIZE_MAX;
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.failure().kind, c.kind) << loaded.error();
    if (c.kind == ErrorKind::NoMemory) {
      EXPECT_EQ(loaded.error(), c.path.string() + " : " + reasons::reason("whyNoMemory"));
    }
  }
  EXPECT_TRUE(load_image(noisy)) << "with memory again";
}

// Patches a 16-bit big-endian or 32-bit field inside a fixture.
void patch_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// The places of a JPEG's markers in order, each segment stepped over by its length and
// each scan's data up to the next marker (a 0xFF in it is followed by 0 or a restart).
std::vector<std::size_t> jpeg_markers(const Bytes& jpeg) {
  std::vector<std::size_t> marks;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff && jpeg[at + 1] != 0xd9) {
    marks.push_back(at);
    const bool scan = jpeg[at + 1] == 0xda;
    at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    while (scan && at + 1 < jpeg.size() &&
           (jpeg[at] != 0xff || jpeg[at + 1] == 0 || (jpeg[at + 1] >= 0xd0 && jpeg[at + 1] <= 0xd7))) {
      ++at;
    }
  }
  return marks;
}

// Patches the size a JPEG's frame header states.
void patch_sof(Bytes& jpeg, std::uint32_t w, std::uint32_t h) {
  for (const std::size_t at : jpeg_markers(jpeg)) {
    const std::uint8_t m = jpeg[at + 1];
    if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
      patch_be(jpeg, at + 5, h, 2);
      patch_be(jpeg, at + 7, w, 2);
      return;
    }
  }
}

// Where the entropy-coded data of a JPEG's first scan starts.
std::size_t first_scan_data(const Bytes& jpeg) {
  for (const std::size_t at : jpeg_markers(jpeg)) {
    if (jpeg[at + 1] == 0xda) return at + 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
  }
  return jpeg.size();
}

TEST(DecodeImage, HugeDeclaredSizesAreRefusedBeforeAllocating) {
  TempDir dir;
  Bytes png = png_file({1, 1, 8, 6, {1, 2, 3, 4}});
  patch_be(png, 16, 100000, 4);
  patch_be(png, 20, 100000, 4);
  patch_be(png, 29, static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17)), 4);

  Bytes gif = gif_file(1, 1, {{0, 0, 1, 1, {0}}});
  gif[6] = gif[7] = gif[8] = gif[9] = 0xff;  // logical screen 65535 x 65535

  Bytes bmp = bmp_file(1, 1, {1, 2, 3});
  for (std::size_t at : {18u, 22u}) {
    bmp[at] = 0xa0, bmp[at + 1] = 0x86, bmp[at + 2] = 0x01, bmp[at + 3] = 0;  // 100000
  }

  Bytes jpeg = jpeg_file(8, 8, 1, Bytes(64, 0));
  patch_sof(jpeg, 60000, 60000);
  const Bytes tiff = tiff_header(100000, 100000);
  // One pixel above the cap: 16385 x 16384.
  Bytes above = png_file({1, 1, 8, 0, {0}});
  patch_be(above, 16, 16385, 4);
  patch_be(above, 20, 16384, 4);
  patch_be(above, 29, static_cast<std::uint32_t>(crc32(0, above.data() + 12, 17)), 4);

  struct Case {
    const char* name;
    const Bytes& file;
  };
  for (const Case& c : {Case{"png", png}, Case{"gif", gif}, Case{"bmp", bmp}, Case{"jpeg", jpeg},
                        Case{"tiff", tiff}, Case{"png just above", above}}) {
    SCOPED_TRACE(c.name);
    g_largest_new = 0;
    const auto got = decode_image_rgba(c.file);
    ASSERT_FALSE(got.ok());
    // The reason, whatever its sizes: its mark without its end.
    const std::string too_large = reasons::reason("whyImageTooLarge");
    EXPECT_TRUE(got.error().starts_with(too_large.substr(0, too_large.size() - 1))) << got.error();
    EXPECT_LT(g_largest_new.load(), std::size_t{1} << 24);
  }
}

// A little-endian grey TIFF whose strips or tiles hold `chunks`, stored as
// `compression` says (1: none, 8: deflate), written by hand so that the chunks come
// last, after the directory and its arrays. Strips of `chunk_h` rows, or tiles of
// `chunk_w` x `chunk_h` when `chunk_w` is not 0.
Bytes tiff_of_chunks(std::uint32_t w, std::uint32_t h, std::uint32_t chunk_w, std::uint32_t chunk_h,
                     std::uint32_t compression, const std::vector<Bytes>& chunks) {
  const auto count = static_cast<std::uint32_t>(chunks.size());
  const bool tiled = chunk_w != 0;
  const std::uint32_t ifd = 8, entries = tiled ? 10 : 9;
  const std::uint32_t offsets_at = ifd + 2 + entries * 12 + 4, counts_at = offsets_at + 4 * count;
  const std::uint32_t data_at = counts_at + 4 * count;
  // One value lies in its entry, more in an array the entry points to.
  const std::uint32_t offsets = count == 1 ? data_at : offsets_at;
  const std::uint32_t counts = count == 1 ? static_cast<std::uint32_t>(chunks[0].size()) : counts_at;
  Bytes b = {'I', 'I', 42, 0};
  put_le(b, ifd, 4);
  put_le(b, entries, 2);
  std::vector<std::array<std::uint32_t, 4>> fields = {
      {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, compression}, {262, 3, 1, 1}};
  if (tiled) {
    fields.insert(fields.end(), {{277, 3, 1, 1},
                                 {322, 4, 1, chunk_w},
                                 {323, 4, 1, chunk_h},
                                 {324, 4, count, offsets},
                                 {325, 4, count, counts}});
  } else {
    fields.insert(fields.end(),
                  {{273, 4, count, offsets}, {277, 3, 1, 1}, {278, 4, 1, chunk_h}, {279, 4, count, counts}});
  }
  for (const auto& f : fields) {
    put_le(b, f[0], 2);
    put_le(b, f[1], 2);
    put_le(b, f[2], 4);
    put_le(b, f[3], 4);
  }
  put_le(b, 0, 4);
  std::uint32_t at = data_at;
  for (const Bytes& chunk : chunks) {
    put_le(b, at, 4);
    at += static_cast<std::uint32_t>(chunk.size());
  }
  for (const Bytes& chunk : chunks) put_le(b, static_cast<std::uint32_t>(chunk.size()), 4);
  for (const Bytes& chunk : chunks) b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

// The rows of a `w`-wide grey picture in strips of `rows_per_strip`.
std::vector<Bytes> strips_of(std::uint32_t w, std::uint32_t rows_per_strip, const Bytes& grey) {
  std::vector<Bytes> strips;
  const std::size_t step = std::size_t{w} * rows_per_strip;
  for (std::size_t at = 0; at < grey.size(); at += step) {
    strips.emplace_back(grey.begin() + static_cast<std::ptrdiff_t>(at),
                        grey.begin() + static_cast<std::ptrdiff_t>(std::min(at + step, grey.size())));
  }
  return strips;
}

// An uncompressed grey TIFF of `rows_per_strip`-row strips.
Bytes tiff_strips(std::uint32_t w, std::uint32_t h, std::uint32_t rows_per_strip, const Bytes& grey) {
  return tiff_of_chunks(w, h, 0, rows_per_strip, 1, strips_of(w, rows_per_strip, grey));
}

using quorvane_test::noise;

Bytes cut(const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep)); }


Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A grey TIFF of 8-row strips compressed with deflate; the last strip's stream holds
// only `last_rows` of its rows.
Bytes deflate_tiff(std::uint32_t w, std::uint32_t h, const Bytes& grey, std::uint32_t last_rows) {
  std::vector<Bytes> strips = strips_of(w, 8, grey);
  strips.back().resize(std::size_t{w} * last_rows);
  for (Bytes& strip : strips) strip = quorvane_core::codec::zlib(strip);
  return tiff_of_chunks(w, h, 0, 8, 8, strips);
}

// A WebP file cut to `keep` bytes whose RIFF and chunk sizes say so: its own
// structure is whole, the bitstream inside it ends early.
Bytes webp_cut_inside(const Bytes& webp, std::size_t keep) {
  Bytes b = cut(webp, keep);
  const auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  le32(4, static_cast<std::uint32_t>(keep - 8));
  le32(16, static_cast<std::uint32_t>(keep - 20));
  return b;
}

Bytes webp_of(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool lossless) {
  std::uint8_t* out = nullptr;
  const int W = static_cast<int>(w), H = static_cast<int>(h);
  const std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), W, H, W * 4, &out)
                                    : WebPEncodeRGBA(rgba.data(), W, H, W * 4, 90.0f, &out);
  Bytes b(out, out + size);
  WebPFree(out);
  return b;
}

// A picture whose data ends before its last row is refused in every format, with the
// program's own reason, as soon as the end is seen: a header stating a large picture
// whose data ends at once takes none of the picture's memory.
TEST(DecodeImage, PicturesWhoseDataEndsBeforeTheirLastRowAreRefused) {
  const std::uint32_t w = 16, h = 256;
  const Bytes grey = noise(std::size_t{w} * h, 5);
  Bytes rgb, rgba;
  for (std::uint8_t v : grey) {
    rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(255 - v), v});
    rgba.insert(rgba.end(), {v, v, v, 255});
  }
  const Bytes bmp = bmp_file(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), rgb);  // rows bottom up
  const Bytes jpeg = jpeg_file(w, h, 1, grey);  // rows of 8 x 8 blocks
  const Bytes progressive = jpeg_file(w, h, 1, grey, true);
  const Bytes arithmetic = jpeg_file(w, h, 1, grey, false, true);
  const Bytes tiff = tiff_strips(w, h, 8, grey);
  const Bytes png = png_file({w, h, 8, 0, grey});
  Bytes indices = noise(256, 7);
  for (auto& v : indices) v %= 4;
  const Bytes gif = gif_file(16, 16, {{0, 0, 16, 16, indices}});
  const Bytes lossless = webp_of(rgba, w, h, true);
  const Bytes lossy = webp_of(rgba, w, h, false);
  const std::size_t bmp_row = w * 3;
  const std::size_t scan = first_scan_data(jpeg);
  // the rows of a PNG with filter bytes, half of them or all
  Bytes raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), grey.begin() + y * w, grey.begin() + (y + 1) * w);
  }
  const auto png_of_stream = [&](const Bytes& stream) {
    Bytes b = cut(png, 33);  // signature and IHDR
    png_chunk(b, "IDAT", stream);
    png_chunk(b, "IEND", {});
    return b;
  };
  const Bytes half_rows(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
  const Bytes whole_stream = quorvane_core::codec::zlib(raw);

  struct Case {
    const char* name;
    Bytes file;
    const char* format;
    const char* other_reason = nullptr;  // the decoder's own, when it cannot tell
  };
  const Case cases[] = {
      {"bmp without the last byte of its last row", cut(bmp, bmp.size() - 1), "BMP"},
      {"bmp without 3 rows", cut(bmp, bmp.size() - 3 * bmp_row), "BMP"},
      {"bmp header stating 16384 x 16384", [] {
         Bytes b = bmp_file(1, 1, {1, 2, 3});
         for (std::size_t at : {18u, 22u}) b[at] = 0, b[at + 1] = 0x40, b[at + 2] = 0, b[at + 3] = 0;
         b.resize(70);
         return b;
       }(), "BMP"},
      {"jpeg cut in its last row of blocks", cut(jpeg, jpeg.size() - 40), "JPEG"},
      {"jpeg cut in the middle", cut(jpeg, jpeg.size() / 2), "JPEG"},
      {"jpeg whose scan meets another marker halfway",
       joined(cut(jpeg, (scan + jpeg.size()) / 2), {0xff, 0xfe, 0, 4, 'h', 'i', 0xff, 0xd9}), "JPEG"},
      {"jpeg stating 16000 x 16000 whose scan ends at once", [&] {
         Bytes b = joined(cut(jpeg, scan), {0xff, 0xd9});
         patch_sof(b, 16000, 16000);
         return b;
       }(), "JPEG"},
      {"jpeg stating 16000 x 16000 that ends with its scan's header", [&] {
         Bytes b = cut(jpeg, scan);
         patch_sof(b, 16000, 16000);
         return b;
       }(), "JPEG"},
      {"jpeg cut in its header", cut(jpeg, 100), "JPEG"},
      {"progressive jpeg cut in its last scan", cut(progressive, progressive.size() - 40), "JPEG"},
      {"arithmetic-coded jpeg cut in the middle", cut(arithmetic, arithmetic.size() / 2), "JPEG"},
      {"tiff cut in the middle", cut(tiff, tiff.size() - grey.size() / 2), "TIFF"},
      {"tiff without the end of its last strip", cut(tiff, tiff.size() - 3), "TIFF"},
      {"tiff whose last strip holds fewer bytes than its rows", [&] {
         Bytes b = tiff;
         const std::size_t strips = h / 8, last_count = 8 + 2 + 9 * 12 + 4 + 4 * strips + 4 * (strips - 1);
         b[last_count] = static_cast<std::uint8_t>(b[last_count] - 1);
         return b;
       }(), "TIFF"},
      {"tiff cut in its directory", cut(tiff, 40), "TIFF"},
      {"png without its end chunk", cut(png, png.size() - 12), "PNG"},
      {"png cut in its data", cut(png, png.size() / 2), "PNG"},
      {"png whose stream ends at half its rows", png_of_stream(quorvane_core::codec::zlib(half_rows)), "PNG"},
      {"png whose data chunks end at half its stream",
       png_of_stream(Bytes(whole_stream.begin(), whole_stream.begin() + static_cast<std::ptrdiff_t>(whole_stream.size() / 2))),
       "PNG"},
      {"gif cut in its data", cut(gif, gif.size() - 4), "GIF"},
      {"gif whose frame's data ends at half its rows", [&] {
         Bytes b = gif_file(16, 16, {{0, 0, 16, 8, Bytes(indices.begin(), indices.begin() + 128)}});
         b[32] = 16;  // the frame's height, after the screen, its palette and the frame's place and width
         return b;
       }(), "GIF"},
      {"webp cut in its data", cut(lossless, lossless.size() / 2), "WebP"},
      // libwebp cannot tell a lossless stream that ends inside a whole chunk from a broken one
      {"lossless webp whose bitstream ends at half", webp_cut_inside(lossless, lossless.size() / 2), "WebP",
       "whyWebpData"},
      {"lossy webp whose bitstream ends at half", webp_cut_inside(lossy, lossy.size() / 2), "WebP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_largest_new = 0;
    const auto got = decode_image_rgba(c.file);
    if (got.ok()) {
      ADD_FAILURE() << "decoded";
      continue;
    }
    EXPECT_EQ(got.error(), c.other_reason ? reasons::reason(c.other_reason) : reasons::reason("whyCutShort", {c.format}));
    EXPECT_LT(g_largest_new.load(), std::size_t{1} << 24) << "the picture's memory was taken";
  }
  // A compressed strip whose stream ends early is refused with libtiff's words.
  const auto short_strip = decode_image_rgba(deflate_tiff(w, h, grey, 3));
  ASSERT_FALSE(short_strip.ok());
  EXPECT_FALSE(short_strip.error().empty());
  const auto whole_strips = decode_image_rgba(deflate_tiff(w, h, grey, 8));
  ASSERT_TRUE(whole_strips.ok()) << whole_strips.error();
  expect_near(*whole_strips, w, h, rgba, 0);
}

// A TIFF's strips and tiles are decoded whole: tiles far larger than the picture, whose
// decoding would be out of all proportion to its rows, are refused from the header.
TEST(DecodeImage, TiffTilesFarLargerThanThePictureAreRefused) {
  const Bytes grey = noise(40 * 24, 11);
  // 16 x 16 tiles across a 40 x 24 picture: 3 x 2 tiles, the right and bottom ones part outside
  std::vector<Bytes> tiles;
  for (std::uint32_t ty = 0; ty < 2; ++ty) {
    for (std::uint32_t tx = 0; tx < 3; ++tx) {
      Bytes tile(16 * 16, 0);
      for (std::uint32_t y = 0; y < 16 && ty * 16 + y < 24; ++y) {
        for (std::uint32_t x = 0; x < 16 && tx * 16 + x < 40; ++x) tile[y * 16 + x] = grey[(ty * 16 + y) * 40 + tx * 16 + x];
      }
      tiles.push_back(tile);
    }
  }
  Bytes want;
  for (std::uint8_t v : grey) want.insert(want.end(), {v, v, v, 255});
  const auto tiled = decode_image_rgba(tiff_of_chunks(40, 24, 16, 16, 1, tiles));
  ASSERT_TRUE(tiled.ok()) << tiled.error();
  expect_near(*tiled, 40, 24, want, 0);
  // a small picture in one tile of a usual size is taken
  Bytes one(256 * 256, 0);
  for (std::uint32_t y = 0; y < 24; ++y) std::copy_n(grey.begin() + y * 40, 40, one.begin() + y * 256);
  const auto in_one = decode_image_rgba(tiff_of_chunks(40, 24, 256, 256, 1, {one}));
  ASSERT_TRUE(in_one.ok()) << in_one.error();
  expect_near(*in_one, 40, 24, want, 0);
  // one tile of 16384 x 16384 for a 16 x 16 picture, its stream a few bytes
  const auto huge = decode_image_rgba(tiff_of_chunks(16, 16, 16384, 16384, 8, {quorvane_core::codec::zlib(Bytes(4096))}));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error(), reasons::reason("whyTiffData"));
}

// The last scan of a JPEG, from its marker to the end marker.
Bytes last_scan(const Bytes& jpeg) {
  const std::vector<std::size_t> marks = jpeg_markers(jpeg);
  return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(marks.back()), jpeg.end() - 2);
}

// What follows a picture's last row is never read: missing, or anything at all, the
// picture is taken whole. (An arithmetic-coded JPEG, whose scans end without a word,
// is whole too.)
TEST(DecodeImage, WhatFollowsTheLastRowIsNeverRead) {
  const std::uint32_t w = 16, h = 256;
  const Bytes grey = noise(std::size_t{w} * h, 5);
  const Bytes jpeg = jpeg_file(w, h, 1, grey);
  const Bytes progressive = jpeg_file(w, h, 1, grey, true);
  Bytes indices = noise(256, 7);
  for (auto& v : indices) v %= 4;
  const Bytes gif = gif_file(16, 16, {{0, 0, 16, 16, indices}});
  const Bytes arithmetic = jpeg_file(w, h, 1, grey, false, true);
  // a scan after the last row: libjpeg would refuse it, were it read
  const Bytes scan_after = joined(cut(jpeg, jpeg.size() - 2), joined(last_scan(jpeg), {0xff, 0xd9}));
  struct Case {
    const char* name;
    const Bytes& whole;
    Bytes file;
  };
  const Case cases[] = {
      {"jpeg without its end marker", jpeg, cut(jpeg, jpeg.size() - 2)},
      {"jpeg whose scan is followed by another", jpeg, scan_after},
      {"progressive jpeg without its end marker", progressive, cut(progressive, progressive.size() - 2)},
      {"arithmetic-coded jpeg", arithmetic, arithmetic},
      {"gif without its trailer", gif, cut(gif, gif.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_image_rgba(c.file);
    ASSERT_TRUE(got.ok()) << got.error();
    const auto whole = decode_image_rgba(c.whole);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(*got, *whole);
  }
}

// The rows of a PNG with filter bytes as its stream holds them, pass after pass when
// interlaced.
Bytes png_stream_rows(std::uint32_t w, std::uint32_t h, std::size_t bytes_per_pixel, const Bytes& pixels,
                      bool interlaced) {
  static constexpr std::uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr std::uint32_t y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  Bytes raw;
  for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
    const std::uint32_t sx = interlaced ? x0[pass] : 0, sy = interlaced ? y0[pass] : 0;
    const std::uint32_t ix = interlaced ? dx[pass] : 1, iy = interlaced ? dy[pass] : 1;
    if (sx >= w) continue;  // a pass without columns has no rows either
    for (std::uint32_t y = sy; y < h; y += iy) {
      raw.push_back(0);
      for (std::uint32_t x = sx; x < w; x += ix) {
        const auto at = pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * w + x) * bytes_per_pixel);
        raw.insert(raw.end(), at, at + static_cast<std::ptrdiff_t>(bytes_per_pixel));
      }
    }
  }
  return raw;
}

// A PNG's stream that runs on past its rows is read to its last row and no further: a
// gigabyte of zeros after them is never inflated, and their chunks are not even read,
// so a wrong checksum there goes unseen. Interlaced pictures end with their last pass.
TEST(DecodeImage, APngWhoseStreamRunsOnPastItsRowsIsReadToItsLastRowOnly) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::uint8_t colour;  // 0 grey, 6 RGBA
    bool interlaced;
  };
  // Noise, so the rows' data spans many of libpng's reads: a reading stopped a row
  // early would leave rows blank.
  const Case cases[] = {
      {"grey", 640, 480, 0, false},
      {"interlaced rgba", 333, 191, 6, true},
      {"interlaced, one column", 1, 3001, 6, true},
      {"interlaced, one pixel", 1, 1, 0, true},
      {"interlaced, four columns and two rows", 4, 2, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t channels = c.colour == 6 ? 4 : 1;
    const Bytes pixels = noise(std::size_t{c.w} * c.h * channels, c.w * 7 + c.h);
    quorvane_test::LongStreamPng shape;
    shape.width = c.w;
    shape.height = c.h;
    shape.colour = c.colour;
    shape.interlaced = c.interlaced;
    shape.rows = png_stream_rows(c.w, c.h, channels, pixels, c.interlaced);
    shape.tail = std::uint64_t{1} << 30;
    shape.chunk = std::size_t{64} << 10;
    shape.bad_tail_crc = true;
    const Bytes file = quorvane_test::long_stream_png(shape);
    ASSERT_LT(file.size(), std::size_t{2} << 20);
    const auto got = decode_image_rgba(file);
    ASSERT_TRUE(got.ok()) << got.error();
    Bytes want;
    for (std::size_t i = 0; i < pixels.size(); i += channels) {
      if (channels == 4) {
        want.insert(want.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i),
                    pixels.begin() + static_cast<std::ptrdiff_t>(i + 4));
      } else {
        want.insert(want.end(), {pixels[i], pixels[i], pixels[i], 255});
      }
    }
    ASSERT_EQ(got->width, c.w);
    ASSERT_EQ(got->height, c.h);
    ASSERT_EQ(got->pixels.size(), want.size());
    const auto differ = std::mismatch(got->pixels.begin(), got->pixels.end(), want.begin()).first;
    EXPECT_TRUE(differ == got->pixels.end()) << "pixel " << (differ - got->pixels.begin()) / 4 << " differs";
  }
}

// A progressive JPEG's scans each run over the whole picture: past a bound the file
// is refused, so that many small scans cannot ask for work out of all proportion to
// its rows.
TEST(DecodeImage, AJpegOfMoreScansThanTheBoundIsRefused) {
  const Bytes grey = noise(64 * 64, 9);
  const Bytes progressive = jpeg_file(64, 64, 1, grey, true);
  const std::vector<std::size_t> marks = jpeg_markers(progressive);
  const auto scans = static_cast<int>(std::count_if(marks.begin(), marks.end(), [&](std::size_t at) { return progressive[at + 1] == 0xda; }));
  ASSERT_GT(scans, 1);
  const Bytes repeated = last_scan(progressive);
  const auto with_scans = [&](int total) {
    Bytes b = cut(progressive, progressive.size() - 2);
    for (int i = scans; i < total; ++i) b.insert(b.end(), repeated.begin(), repeated.end());
    b.insert(b.end(), {0xff, 0xd9});
    return b;
  };
  EXPECT_TRUE(decode_image_rgba(with_scans(kMaxJpegScans)).ok());
  const auto refused = decode_image_rgba(with_scans(5000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), reasons::reason("whyJpegScans", {std::to_string(kMaxJpegScans)}));
}

// A picture wanted at one size (a thumbnail) is refused from its header at any other,
// in every format: a small file stating 16000 x 16000 takes none of its memory.
TEST(DecodeImage, APictureWantedAtOneSizeIsRefusedAtAnotherFromItsHeader) {
  TempDir dir;
  const Bytes grey = noise(120 * 72, 3);
  Bytes rgb, rgba;
  for (std::uint8_t v : grey) {
    rgb.insert(rgb.end(), {v, v, v});
    rgba.insert(rgba.end(), {v, v, v, 255});
  }
  // A PNG of 16000 x 16000 zeros whose stream is whole: under 1 MB, yet a gigabyte decoded.
  quorvane_test::LongStreamPng big;
  big.width = big.height = 16000;
  big.tail = std::uint64_t{16000} * 16001;
  Bytes jpeg = jpeg_file(120, 72, 1, grey);
  patch_sof(jpeg, 16000, 16000);
  Bytes gif = gif_file(120, 72, {{0, 0, 120, 72, Bytes(120 * 72, 1)}});
  patch_be(gif, 6, 0x803e, 2);  // screen 16000 x 16000, little-endian
  patch_be(gif, 8, 0x803e, 2);
  Bytes bmp = bmp_file(120, 72, rgb);
  for (std::size_t at : {18u, 22u}) bmp[at] = 0x80, bmp[at + 1] = 0x3e, bmp[at + 2] = 0, bmp[at + 3] = 0;
  Bytes webp = webp_of(rgba, 120, 72, true);
  {
    // the lossless header: 14 bits of width - 1, then of height - 1
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{webp[21 + static_cast<std::size_t>(i)]} << (8 * i);
    bits = (bits & ~0x0fffffffu) | 15999u | 15999u << 14;
    for (int i = 0; i < 4; ++i) webp[21 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"png", quorvane_test::long_stream_png(big)},
      {"jpeg", jpeg},
      {"gif", gif},
      {"bmp", bmp},
      {"tiff", tiff_header(16000, 16000)},
      {"webp", webp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.file.size(), std::size_t{1} << 20);
    g_largest_new = 0;
    const auto got = decode_image_rgba(c.file, 120, 72);
    if (got.ok()) {
      ADD_FAILURE() << "decoded";
      continue;
    }
    EXPECT_EQ(got.error(), reasons::reason("whyImageNotSize", {"16000", "16000", "120", "72"}));
    EXPECT_LT(g_largest_new.load(), std::size_t{1} << 20) << "the picture's memory was taken";
  }
  // At its size the picture decodes.
  for (const Bytes& file : {png_file({120, 72, 8, 0, grey}), jpeg_file(120, 72, 1, grey), bmp_file(120, 72, rgb),
                            webp_of(rgba, 120, 72, true), tiff_strips(120, 72, 8, grey)}) {
    const auto got = decode_image_rgba(file, 120, 72);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->width, 120u);
    EXPECT_EQ(got->height, 72u);
  }
  EXPECT_FALSE(decode_image_rgba(png_file({120, 72, 8, 0, grey}), 72, 120).ok());
}

// A 1 x 1, 1-bit BMP whose data offset leaves room for `entries` palette entries
// (red first), saying `used` colours are used; its one pixel has index `index`.
Bytes bmp_1bit(std::uint32_t entries, std::uint32_t used, std::uint8_t index) {
  Bytes b = {'B', 'M'};
  put_le(b, 54 + 4 * entries + 4, 4);
  put_le(b, 0, 4);
  put_le(b, 54 + 4 * entries, 4);
  put_le(b, 40, 4);
  put_le(b, 1, 4);
  put_le(b, 1, 4);
  put_le(b, 1, 2);
  put_le(b, 1, 2);
  for (std::uint32_t v : {0u, 4u, 2835u, 2835u, used, 0u}) put_le(b, v, 4);
  for (std::uint32_t i = 0; i < entries; ++i) b.insert(b.end(), {0, 0, static_cast<std::uint8_t>(255 - i), 0});
  b.insert(b.end(), {static_cast<std::uint8_t>(index << 7), 0, 0, 0});
  return b;
}

TEST(DecodeImage, BmpPaletteEntriesNeverComeFromUnsetMemory) {
  const Bytes short_palette = bmp_1bit(1, 0, 1);
  ASSERT_EQ(short_palette.size(), 62u);
  const auto refused = decode_image_rgba(short_palette);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), reasons::reason("whyBmpPalette"));

  struct Case {
    const char* name;
    Bytes file;
    Bytes want;
  };
  const Case cases[] = {
      {"a whole palette", bmp_1bit(2, 0, 1), {254, 0, 0, 255}},
      {"one colour said, the first used", bmp_1bit(1, 1, 0), {255, 0, 0, 255}},
      {"one colour said, the second used: black", bmp_1bit(1, 1, 1), {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_image_rgba(c.file);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->pixels, c.want);
  }
  // a data offset inside the header leaves no palette at all
  Bytes inside = bmp_1bit(2, 0, 1);
  inside[10] = 50;
  const auto none = decode_image_rgba(inside);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), reasons::reason("whyBmpPalette"));
}

// ---- stated resolution ----

Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
  Bytes b = {0xff, marker};
  const auto len = static_cast<std::uint32_t>(payload.size() + 2);
  b.push_back(static_cast<std::uint8_t>(len >> 8));
  b.push_back(static_cast<std::uint8_t>(len));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes jfif(std::uint8_t unit, std::uint16_t x) {
  Bytes p = {'J', 'F', 'I', 'F', 0, 1, 2, unit};
  p.insert(p.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x), 0, 1, 0, 0});
  return jpeg_segment(0xe0, p);
}

struct ExifEntry {
  std::uint16_t tag, type;
  std::uint32_t value;  // SHORT values, or the numerator of a RATIONAL (denominator `den`)
  std::uint32_t den = 1;
};

// An APP1 Exif segment whose TIFF structure holds one IFD with `entries`.
Bytes exif(bool big_endian, const std::vector<ExifEntry>& entries) {
  Bytes t;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      const int shift = big_endian ? 8 * (n - 1 - i) : 8 * i;
      t.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  };
  const std::uint8_t order = big_endian ? 'M' : 'I';
  t.insert(t.end(), {order, order});
  put(42, 2);
  put(8, 4);
  put(static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t data = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  for (const ExifEntry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(1, 4);
    if (e.type == 5) {
      put(data, 4);
      data += 8;
    } else {
      put(e.value, 2);
      put(0, 2);
    }
  }
  put(0, 4);
  for (const ExifEntry& e : entries) {
    if (e.type == 5) {
      put(e.value, 4);
      put(e.den, 4);
    }
  }
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), t.begin(), t.end());
  return jpeg_segment(0xe1, p);
}

Bytes jpeg_of(const std::vector<Bytes>& segments) {
  Bytes b = {0xff, 0xd8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), {0xff, 0xd9});
  return b;
}

TEST(SourceDpi, ReadsWhatPngAndJpegFilesState) {
  const Bytes pixel = {0, 0, 0, 255};
  struct Case {
    const char* name;
    Bytes file;
    Resolution want;
  };
  const Case cases[] = {
      {"png pHYs 11811 per metre", png_file({1, 1, 8, 6, pixel, {}, {}, phys(11811, 1)}), {true, 11811 * 0.0254f}},
      {"png pHYs after IDAT", png_file({1, 1, 8, 6, pixel, {}, {}, phys(11811, 1), true}), {}},
      {"png pHYs unit 0", png_file({1, 1, 8, 6, pixel, {}, {}, phys(11811, 0)}), {}},
      {"png pHYs of 0", png_file({1, 1, 8, 6, pixel, {}, {}, phys(0, 1)}), {}},
      {"png without pHYs", png_file({1, 1, 8, 6, pixel}), {}},
      {"jfif 72 per inch", jpeg_of({jfif(1, 72)}), {true, 72.0f}},
      {"jfif 118 per cm", jpeg_of({jfif(2, 118)}), {true, 118 * 2.54f}},
      {"jfif unit 0", jpeg_of({jfif(0, 72)}), {}},
      {"jfif unit 0 then exif", jpeg_of({jfif(0, 72), exif(true, {{282, 5, 300}})}), {true, 300.0f}},
      {"exif MM 300/1 inches", jpeg_of({exif(true, {{282, 5, 300}, {296, 3, 2}})}), {true, 300.0f}},
      {"exif MM 118/1 cm", jpeg_of({exif(true, {{296, 3, 3}, {282, 5, 118}})}), {true, 118 * 2.54f}},
      {"exif II 600/2", jpeg_of({exif(false, {{282, 5, 600, 2}})}), {true, 300.0f}},
      {"exif decides over a later jfif", jpeg_of({exif(true, {{282, 5, 300}}), jfif(1, 72)}), {true, 300.0f}},
      {"exif XResolution SHORT ignored", jpeg_of({jfif(1, 96), exif(true, {{282, 3, 300}})}), {true, 96.0f}},
      {"exif zero denominator", jpeg_of({exif(true, {{282, 5, 300, 0}})}), {}},
      {"jfif after start of scan", jpeg_of({jpeg_segment(0xda, {0, 0}), jfif(1, 72)}), {}},
      {"bmp", bmp_file(1, 1, {1, 2, 3}), {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(source_dpi_of(c.file), c.want);
  }
}

TEST(SourceDpi, MalformedStructuresGiveWhatWasFoundSoFar) {
  // An Exif block whose IFD offset points past its end is abandoned; the walk goes on.
  Bytes broken = exif(true, {{282, 5, 300}});
  broken[4 + 6 + 4 + 3] = 200;  // the IFD offset's low byte
  EXPECT_EQ(source_dpi_of(jpeg_of({jfif(1, 72), broken, jfif(1, 150)})), (Resolution{true, 150.0f}));
  // A length running past the end of the file, and a marker that is not one.
  Bytes cut = jpeg_of({jfif(1, 72)});
  cut.insert(cut.end() - 2, {0xff, 0xe1, 0x40, 0x00, 'E', 'x'});
  EXPECT_EQ(source_dpi_of(cut), (Resolution{true, 72.0f}));
  EXPECT_EQ(source_dpi_of(jpeg_of({jfif(1, 72), {0x00, 0x01}, jfif(1, 150)})), (Resolution{true, 72.0f}));
  // A PNG chunk length pointing far beyond the file ends the walk quietly.
  Bytes png = png_file({1, 1, 8, 6, {0, 0, 0, 255}});
  patch_be(png, 8, 0xfffffff0u, 4);
  EXPECT_EQ(source_dpi_of(png), Resolution{});
}

TEST(SourceDpi, ALoadedFileGivesItsResolutionWithItsPicture) {
  TempDir dir;
  const auto loaded = load_image(dir.write("scan.png", png_file({3, 2, 8, 6, kRgba3x2, {}, {}, phys(11811, 1)})));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->stated, (Resolution{true, 11811 * 0.0254f}));
  EXPECT_EQ(loaded->image, (Rgba{3, 2, kRgba3x2}));
}

// ---- demonstration picture ----

TEST(SaveImage, WritesPngByTheExtensionAndNothingOnFailure) {
  TempDir dir;
  const Rgba picture{3, 2, kRgba3x2};
  for (const char* name : {"a.png", "b.PNG"}) {
    SCOPED_TRACE(name);
    const auto saved = save_image_rgba(dir.path() / name, picture);
    ASSERT_TRUE(saved.ok()) << saved.error();
    const auto back = load_image_rgba(dir.path() / name);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, picture);  // rows top first, channels in order, alpha kept
  }

  struct Case {
    const char* name;
    std::filesystem::path path;
    Rgba picture;
    std::string error;  // a part of the error text
  };
  Bytes short_pixels = kRgba3x2;
  short_pixels.pop_back();
  const Case cases[] = {
      {"no extension", dir.path() / "shot", picture, reasons::reason("whyImageExtension", {""})},
      {"an extension naming no image", dir.path() / "shot.txt", picture, reasons::reason("whyImageExtension", {".txt"})},
      {"a format only read", dir.path() / "shot.jpg", picture, reasons::reason("whyImageExtension", {".jpg"})},
      {"an empty path", std::filesystem::path(), picture, reasons::reason("whyImageExtension", {""})},
      {"pixels cut short", dir.path() / "short.png", Rgba{3, 2, short_pixels},
       reasons::reason("whyIncompleteImage", {"3", "2"})},
      {"no pixels", dir.path() / "empty.png", Rgba{0, 2, {}}, reasons::reason("whyIncompleteImage", {"0", "2"})},
      {"a missing folder", dir.path() / "missing" / "shot.png", picture, "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = save_image_rgba(c.path, c.picture);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find(c.error), std::string::npos) << saved.error();
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.png", "b.PNG"}));
}

TEST(DemoImage, NamedPixelsAndOpaqueEverywhere) {
  const Rgba img = demo_image();
  ASSERT_EQ(img.width, 1200u);
  ASSERT_EQ(img.height, 800u);
  ASSERT_EQ(img.pixels.size(), 1200u * 800 * 4);
  auto px = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = img.pixels.data() + (std::size_t{y} * 1200 + x) * 4;
    return Bytes{p[0], p[1], p[2], p[3]};
  };
  struct Case {
    std::uint32_t x, y;
    Bytes want;
  };
  const Case cases[] = {
      {0, 0, {255, 255, 255, 255}},      {1199, 799, {21, 21, 21, 255}},  {790, 250, {0, 160, 233, 255}},
      {800, 100, {0, 0, 0, 255}},        {450, 380, {183, 183, 183, 255}}, {1150, 100, {255, 255, 255, 255}},
      {826, 100, {25, 25, 25, 255}},     {1120, 320, {255, 255, 255, 255}}, {1150, 540, {127, 127, 127, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(px(c.x, c.y), c.want) << c.x << ", " << c.y;
  for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 255);
  // The first slanted line is black at its top row and moves 20 pixels right over 200 rows.
  EXPECT_EQ(px(780, 560)[0], 0);
  EXPECT_EQ(px(800, 759)[0], 0);
  EXPECT_NE(px(780, 759)[0], 0);
}

TEST(FitWithin, ScalesTheLongerSideDownToTheBound) {
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  const Case cases[] = {
      {5000, 1000, 4096, 4096, 819}, {1000, 5000, 4096, 819, 4096}, {4096, 4096, 4096, 4096, 4096},
      {100, 50, 4096, 100, 50},      {9000, 1, 4096, 4096, 1},      {8192, 8192, 4096, 4096, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within(c.w, c.h, c.side), (std::array<std::uint32_t, 2>{c.want_w, c.want_h})) << c.w << "x" << c.h;
  }
}

Rgba filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Rgba img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

TEST(ResizeTriangle, BlendsWithNormalisedTentWeights) {
  // Halving: each output pixel is the tent 2 pixels wide either side, weights 1:3:3:1
  // over its neighbourhood, the edge sample repeated.
  Rgba row{4, 1, {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 255, 255, 255, 255}};
  const Rgba half = resize_triangle(row, 2, 1);
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{63, 63, 63, 63, 215, 215, 215, 215}));
  // Same size gives the same picture; a flat picture stays flat at any size.
  const Rgba flat = filled(7, 5, {10, 20, 30, 40});
  EXPECT_EQ(resize_triangle(flat, 7, 5), flat);
  EXPECT_EQ(resize_triangle(flat, 3, 2), filled(3, 2, {10, 20, 30, 40}));
  EXPECT_EQ(resize_triangle(flat, 12, 9), filled(12, 9, {10, 20, 30, 40}));
}

TEST(ResizeTriangle, ShrinkingKeepsOrientationAndEverySourcePixel) {
  // A white 2 x 2 block in the top-left corner of a black 8 x 6 picture.
  Rgba img = filled(8, 6, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 2; ++x) std::fill_n(img.pixels.begin() + (y * 8 + x) * 4, 3, 255);
  }
  const Rgba small = resize_triangle(img, 4, 3);
  ASSERT_EQ(small.pixels.size(), 4u * 3 * 4);
  EXPECT_GT(small.pixels[0], 100);
  EXPECT_EQ(small.pixels[(2 * 4 + 3) * 4], 0);   // bottom right
  EXPECT_EQ(small.pixels[(0 * 4 + 3) * 4], 0);   // top right
  EXPECT_EQ(small.pixels[(2 * 4 + 0) * 4], 0);   // bottom left
  EXPECT_EQ(small.pixels[3], 255);               // alpha filtered alike

  // One lit pixel of 10,000 still shows after shrinking 10 times.
  Rgba dark = filled(100, 100, {0, 0, 0, 255});
  dark.pixels[(57 * 100 + 33) * 4] = 255;
  const Rgba tiny = resize_triangle(dark, 10, 10);
  EXPECT_GT(tiny.pixels[(5 * 10 + 3) * 4], 0);
}

}  // namespace
}  // namespace quorvane::image
