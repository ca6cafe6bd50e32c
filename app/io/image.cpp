#include "app/io/image.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <stb_image.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/io/files.h"
#include "app/io/reasons.h"
#include "core/codec.h"
#include "core/saturate.h"

namespace quorvane::image {
namespace {

using quorvane_core::Error;
using quorvane_core::ErrorKind;
using quorvane_core::fail;
using quorvane_core::Result;
using quorvane_core::sat_cast;

enum class Format { Png, Jpeg, WebP, Gif, Bmp, Tiff };

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<Format> format_of_extension(const std::filesystem::path& path) {
  const std::string ext = lower_ascii(path.extension().string());
  if (ext == ".png") return Format::Png;
  if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
  if (ext == ".webp") return Format::WebP;
  if (ext == ".gif") return Format::Gif;
  if (ext == ".bmp") return Format::Bmp;
  if (ext == ".tif" || ext == ".tiff") return Format::Tiff;
  return std::nullopt;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Bytes enough for `format_of_content` to tell every format.
constexpr std::size_t kHeadBytes = 16;

std::optional<Format> format_of_content(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return Format::Jpeg;
  if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return Format::WebP;
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return Format::Gif;
  if (starts_with(bytes, "BM")) return Format::Bmp;
  if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4))) {
    return Format::Tiff;
  }
  return std::nullopt;
}

// The size a picture's header must state: any within the cap when `width` is 0.
struct Wanted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Nothing when a width x height picture may be decoded, else the refusal.
std::optional<Error> size_refused(std::uint64_t width, std::uint64_t height, Wanted wanted) {
  if (width == 0 || height == 0) {
    return Error{reasons::reason("whyEmptyImage", {std::to_string(width), std::to_string(height)})};
  }
  if (wanted.width != 0 && (width != wanted.width || height != wanted.height)) {
    return Error{reasons::reason("whyImageNotSize", {std::to_string(width), std::to_string(height),
                                                     std::to_string(wanted.width), std::to_string(wanted.height)})};
  }
  if (width * height > kMaxPixels) {
    return Error{reasons::reason("whyImageTooLarge",
                                 {std::to_string(width), std::to_string(height), std::to_string(kMaxPixels)})};
  }
  return std::nullopt;
}

// A picture whose data ends before its last row, in every format.
Error cut_short(const char* format) { return Error{reasons::reason("whyCutShort", {format})}; }

Rgba blank(std::uint32_t width, std::uint32_t height) {
  Rgba out{width, height, {}};
  out.pixels.resize(std::size_t{width} * height * 4);
  return out;
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// ---- PNG (libpng reports errors by a long jump back into read_png) ----

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Whether the chunks of a PNG run whole from its signature to an IEND chunk inside the
// file. Only their lengths are read: the walk costs a step a chunk, and nothing is
// inflated. A length out of the format's range is left to libpng to refuse.
bool png_chunks_whole(std::span<const std::uint8_t> b) {
  std::uint64_t at = kPngSignature.size();
  while (at + 12 <= b.size()) {
    const std::uint32_t length = be32(b, at);
    if (length > 0x7fffffffu) return true;
    const std::uint64_t end = at + 12 + length;
    if (end > b.size()) return false;
    if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) return true;
    at = end;
  }
  return false;
}

struct PngSource {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  std::array<char, 256> message{};
  std::optional<Error> refused{};
  // The rows libpng has decoded, counting each pass of an interlaced picture, and how
  // many there are: once all are decoded the reader gives no more bytes, so the data
  // after them is never inflated.
  std::uint64_t rows_read = 0;
  std::uint64_t rows_total = 0;
  bool rows_done = false;
};

void png_error_fn(png_structp png, png_const_charp text) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message.data(), src->message.size(), "%s", text);
  png_longjmp(png, 1);
}

void png_warning_fn(png_structp, png_const_charp) {}

void png_read_fn(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (src->rows_total != 0 && src->rows_read >= src->rows_total) {
    src->rows_done = true;
    png_longjmp(png, 1);
  }
  if (src->bytes.size() - src->pos < count) {
    // Kept by the source, which outlives the jump: a text made here would never be freed.
    src->refused = cut_short("PNG");
    png_error(png, "");
  }
  std::memcpy(out, src->bytes.data() + src->pos, count);
  src->pos += count;
}

// Called by libpng for each row it has decoded, after its last byte was inflated.
void png_count_row(png_structp png, png_row_infop, png_bytep) {
  ++static_cast<PngSource*>(png_get_io_ptr(png))->rows_read;
}

// The rows libpng decodes for a width x height picture: the rows of each pass that
// holds pixels when interlaced.
std::uint64_t png_rows(std::uint32_t width, std::uint32_t height, bool interlaced) {
  if (!interlaced) return height;
  std::uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(std::uint64_t{width}, pass) != 0) rows += PNG_PASS_ROWS(std::uint64_t{height}, pass);
  }
  return rows;
}

struct PngStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The readers below return through longjmp: their refusals are kept by these, never
// inlined, so that no local of a string's code lives in a reader's frame.

// Keeps the refusal of a `width` x `height` picture in `refused`; true when there is one.
[[gnu::noinline]] bool refuse_size(std::optional<Error>& refused, std::uint64_t width, std::uint64_t height,
                                   Wanted wanted) {
  refused = size_refused(width, height, wanted);
  return refused.has_value();
}
[[gnu::noinline]] void refuse_cut(std::optional<Error>& refused, const char* format) { refused = cut_short(format); }

// Objects that must survive a long jump live in the caller; here only the
// libpng structs (set before setjmp and never changed after it). The reading ends
// with the last row: what follows it (the rest of the stream, later chunks) is never
// read, and the chunks before the data that libpng would inflate (text, colour
// profiles) are skipped unread.
bool read_png(PngSource& src, Rgba& out, std::vector<png_bytep>& rows, Wanted wanted) {
  PngStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_error_fn, png_warning_fn);
  if (!s.png) return false;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return false;
  if (setjmp(png_jmpbuf(s.png))) return src.rows_done;
  png_set_read_fn(s.png, &src, png_read_fn);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(s.png, s.info);
  const png_uint_32 w = png_get_image_width(s.png, s.info);
  const png_uint_32 h = png_get_image_height(s.png, s.info);
  if (refuse_size(src.refused, w, h, wanted)) return false;
  const int depth = png_get_bit_depth(s.png, s.info);
  const int type = png_get_color_type(s.png, s.info);
  png_set_expand(s.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  if (depth == 16) png_set_scale_16(s.png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s.png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(s.png, s.info, PNG_INFO_tRNS)) {
    png_set_filler(s.png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(s.png);
  png_set_read_user_transform_fn(s.png, png_count_row);
  png_read_update_info(s.png, s.info);
  if (png_get_rowbytes(s.png, s.info) != std::size_t{w} * 4) png_error(s.png, "conversion PNG en RGBA impossible");
  out = blank(w, h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixels.data() + std::size_t{y} * w * 4;
  src.rows_total = png_rows(w, h, png_get_interlace_type(s.png, s.info) == PNG_INTERLACE_ADAM7);
  png_read_image(s.png, rows.data());
  return src.rows_read >= src.rows_total;
}

Result<Rgba> decode_png(std::span<const std::uint8_t> bytes, Wanted wanted) {
  // A file whose chunks do not run whole to its end chunk is cut short, whether or not
  // its rows are all there: it is refused before anything is decoded.
  if (starts_with(bytes, kPngSignature) && !png_chunks_whole(bytes)) return cut_short("PNG");
  PngSource src{bytes};
  Rgba out;
  std::vector<png_bytep> rows;
  if (read_png(src, out, rows, wanted)) return out;
  if (src.refused) return *src.refused;
  // libpng's words when the stream or the data chunks end before the last row.
  if (std::string_view(src.message.data()) == "Not enough image data") return cut_short("PNG");
  return fail(src.message[0] ? src.message.data() : reasons::reason("whyUnreadable", {"PNG"}));
}

// ---- JPEG (libjpeg reports errors by a long jump back into read_jpeg) ----

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  std::array<char, JMSG_LENGTH_MAX> message{};
  // The data ended: the source stood an end marker in for the missing bytes.
  bool eof = false;
  // A scan's data ended before its last row.
  bool cut = false;
  bool too_many_scans = false;
};

void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message.data());
  std::longjmp(err->jump, 1);
}

// Warnings are not shown; the end of a scan's data is noted. A Huffman-coded scan that
// still wants data when it meets a marker other than a restart (the end of the image,
// or the one the source stands in at the end of the file) ends before its last row.
// An arithmetic-coded scan reads zeros at a marker without a word: the end of the file
// is all that tells it was cut.
void jpeg_note_warning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    err->eof = true;
    if (d->arith_code) err->cut = true;
  } else if (cinfo->err->msg_code == JWRN_HIT_MARKER) {
    const bool restart = d->unread_marker >= 0xd0 && d->unread_marker <= 0xd7;
    if (!restart) err->cut = true;
  }
}

// Called between steps of the input: a file past its scans' bound stops here.
void jpeg_count_scans(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= kMaxJpegScans) return;
  auto* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  err->too_many_scans = true;
  std::longjmp(err->jump, 1);
}

// Destroying a struct that was never created is safe: its memory manager is null.
struct JpegDecompress {
  jpeg_decompress_struct cinfo{};
  ~JpegDecompress() { jpeg_destroy_decompress(&cinfo); }
};

// Decodes the rows and stops after the last: what follows it in the file is never read.
// A scan that ends early is refused as soon as it is seen; the first row is decoded
// before the picture's memory is taken, so a scan that ends at once costs none.
bool read_jpeg(std::span<const std::uint8_t> bytes, JpegErrors& err, jpeg_progress_mgr& progress,
               std::optional<Error>& refused, Rgba& out, std::vector<std::uint8_t>& row, Wanted wanted) {
  JpegDecompress d;
  d.cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_note_warning;
  progress.progress_monitor = jpeg_count_scans;
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.cinfo.progress = &progress;
  jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  if (refuse_size(refused, d.cinfo.image_width, d.cinfo.image_height, wanted)) return false;
  // Four-component files are taken as Adobe CMYK (or YCCK, which libjpeg turns
  // into CMYK): inverted values, 255 meaning no ink, as nearly every writer stores them.
  const bool cmyk = d.cinfo.num_components == 4;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&d.cinfo);
  // A file of several scans has been read whole by now.
  if (err.cut) {
    refuse_cut(refused, "JPEG");
    return false;
  }
  const std::size_t w = d.cinfo.output_width;
  row.resize(w * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const std::size_t y = d.cinfo.output_scanline;
    const bool direct = !cmyk && !out.pixels.empty();
    JSAMPROW target = direct ? out.pixels.data() + y * w * 4 : row.data();
    jpeg_read_scanlines(&d.cinfo, &target, 1);
    if (err.cut) {
      refuse_cut(refused, "JPEG");
      return false;
    }
    if (out.pixels.empty()) out = blank(d.cinfo.output_width, d.cinfo.output_height);
    if (direct) continue;
    std::uint8_t* dst = out.pixels.data() + y * w * 4;
    if (!cmyk) {
      std::memcpy(dst, row.data(), w * 4);
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned k = row[x * 4 + 3];
      for (int c = 0; c < 3; ++c) dst[x * 4 + c] = static_cast<std::uint8_t>((row[x * 4 + c] * k + 127) / 255);
      dst[x * 4 + 3] = 255;
    }
  }
  return true;
}

// A JPEG whose data ends before its last row is refused; one that lacks only its end
// marker is taken.
Result<Rgba> decode_jpeg(std::span<const std::uint8_t> bytes, Wanted wanted) {
  JpegErrors err;
  jpeg_progress_mgr progress{};
  std::optional<Error> refused;
  Rgba out;
  std::vector<std::uint8_t> row;
  if (read_jpeg(bytes, err, progress, refused, out, row, wanted)) return out;
  if (refused) return *refused;
  if (err.too_many_scans) return fail(reasons::reason("whyJpegScans", {std::to_string(kMaxJpegScans)}));
  // Whatever the decoder then says, the file's end came first.
  if (err.eof) return cut_short("JPEG");
  if (err.mgr.msg_code == JERR_OUT_OF_MEMORY) return Error{reasons::reason("whyNoMemory"), ErrorKind::NoMemory};
  return fail(err.message[0] ? err.message.data() : reasons::reason("whyUnreadable", {"JPEG"}));
}

// ---- WebP ----

std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return reasons::reason("whyWebpMemory");
    case VP8_STATUS_INVALID_PARAM: return reasons::reason("whyWebpParam");
    case VP8_STATUS_BITSTREAM_ERROR: return reasons::reason("whyWebpData");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return reasons::reason("whyWebpFeature");
    // Given the whole file, a decoder that wants more was handed data that ends early.
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return cut_short("WebP").text;
    case VP8_STATUS_USER_ABORT: return reasons::reason("whyWebpAborted");
    default: return reasons::reason("whyUnreadable", {"WebP"});
  }
}

Result<Rgba> decode_webp(std::span<const std::uint8_t> bytes, Wanted wanted) {
  WebPBitstreamFeatures features;
  if (const auto status = WebPGetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK) {
    return fail(webp_status_text(status));
  }
  if (features.has_animation) return fail(webp_status_text(VP8_STATUS_UNSUPPORTED_FEATURE));
  if (const auto refused = size_refused(static_cast<std::uint32_t>(features.width),
                                        static_cast<std::uint32_t>(features.height), wanted)) {
    return *refused;
  }
  Rgba out = blank(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail(webp_status_text(VP8_STATUS_INVALID_PARAM));
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels.data();
  config.output.u.RGBA.stride = features.width * 4;
  config.output.u.RGBA.size = out.pixels.size();
  // The decoder's status says why, a file cut short included. It stops with the last row.
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OUT_OF_MEMORY) return Error{webp_status_text(status), ErrorKind::NoMemory};
  if (status != VP8_STATUS_OK) return fail(webp_status_text(status));
  return out;
}

// ---- GIF: the first frame on the logical screen, transparent elsewhere ----

struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool ran_dry = false;  // asked for bytes past the end
};

int gif_read_fn(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                              src->bytes.size() - src->pos);
  if (n < static_cast<std::size_t>(std::max(count, 0))) src->ran_dry = true;
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

Error gif_error(int code) {
  const char* text = GifErrorString(code);
  return Error{text ? text : reasons::reason("whyUnreadable", {"GIF"})};
}

// Only the first frame is read; after its last row libgif steps over the rest of the
// frame's blocks, decoding nothing. Data that ends before the frame's last row (the
// file's end, or the frame's end code coming early) is refused.
Result<Rgba> decode_gif(std::span<const std::uint8_t> bytes, Wanted wanted) {
  GifSource src{bytes};
  int code = 0;
  const auto error = [&src](int code) {
    if (src.ran_dry || code == D_GIF_ERR_EOF_TOO_SOON) return cut_short("GIF");
    return gif_error(code);
  };
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read_fn, &code));
  if (!gif) return error(code);
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return error(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(reasons::reason("whyGifNoImage"));
    if (record == EXTENSION_RECORD_TYPE) {
      int ext_code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &ext_code, &ext) == GIF_ERROR) return error(gif->Error);
      if (ext_code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return error(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return error(gif->Error);
    const GifImageDesc& desc = gif->Image;
    const auto fw = static_cast<std::uint32_t>(std::max(desc.Width, 0));
    const auto fh = static_cast<std::uint32_t>(std::max(desc.Height, 0));
    const auto left = static_cast<std::uint32_t>(std::max(desc.Left, 0));
    const auto top = static_cast<std::uint32_t>(std::max(desc.Top, 0));
    // A first frame reaching past the logical screen widens it rather than being cut.
    const std::uint32_t cw = std::max(static_cast<std::uint32_t>(std::max(gif->SWidth, 0)), left + fw);
    const std::uint32_t ch = std::max(static_cast<std::uint32_t>(std::max(gif->SHeight, 0)), top + fh);
    if (const auto refused = size_refused(cw, ch, wanted)) return *refused;
    if (const auto refused = size_refused(fw, fh, {})) return *refused;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return fail(reasons::reason("whyGifNoPalette"));
    std::vector<GifPixelType> indices(std::size_t{fw} * fh);
    auto read_row = [&](std::uint32_t y) {
      return DGifGetLine(gif.get(), indices.data() + std::size_t{y} * fw, static_cast<int>(fw)) != GIF_ERROR;
    };
    if (desc.Interlace) {
      static constexpr std::uint32_t start[] = {0, 4, 2, 1};
      static constexpr std::uint32_t step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = start[pass]; y < fh; y += step[pass]) {
          if (!read_row(y)) return error(gif->Error);
        }
      }
    } else {
      for (std::uint32_t y = 0; y < fh; ++y) {
        if (!read_row(y)) return error(gif->Error);
      }
    }
    Rgba out = blank(cw, ch);
    for (std::uint32_t y = 0; y < fh; ++y) {
      for (std::uint32_t x = 0; x < fw; ++x) {
        const int index = indices[std::size_t{y} * fw + x];
        std::uint8_t* px = out.pixels.data() + (std::size_t{top + y} * cw + left + x) * 4;
        if (index == transparent) continue;
        if (index < map->ColorCount) {
          px[0] = map->Colors[index].Red;
          px[1] = map->Colors[index].Green;
          px[2] = map->Colors[index].Blue;
        }
        px[3] = 255;  // an index past the palette shows black
      }
    }
    return out;
  }
}

// ---- BMP (stb_image) ----

std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// stb_image reads bytes past the end of a BMP as zeros, and colours past the
// palette it was given from memory it never set. Refuses a file whose pixel rows
// end before the last pixel of its last row, or whose palette lacks colours its
// header says it uses ("palette BMP incomplète"); a palette shorter than the pixel
// depth allows is completed with black in `padded` (then the bytes to decode), so a
// stray index shows black. Headers stb_image does not decode are left to it.
std::optional<Error> check_bmp(std::span<const std::uint8_t> b, std::vector<std::uint8_t>& padded) {
  if (b.size() < 18) return std::nullopt;
  const std::uint32_t offset = le(b, 10, 4), hsz = le(b, 14, 4);
  const bool os2 = hsz == 12;
  if ((!os2 && hsz < 40) || b.size() < 14 + std::size_t{hsz}) return std::nullopt;
  const std::int64_t w = os2 ? le(b, 18, 2) : static_cast<std::int32_t>(le(b, 18, 4));
  const std::int64_t h = os2 ? le(b, 20, 2) : static_cast<std::int32_t>(le(b, 22, 4));
  const std::uint32_t bpp = le(b, os2 ? 24 : 28, 2);
  const std::uint32_t compression = os2 ? 0 : le(b, 30, 4);
  if (w <= 0 || h == 0 || (compression != 0 && compression != 3)) return std::nullopt;
  const std::uint64_t rows = static_cast<std::uint64_t>(h < 0 ? -h : h);
  const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bpp + 31) / 32 * 4;
  // The last row needs its pixels, not the padding after them.
  const std::uint64_t last_row = (static_cast<std::uint64_t>(w) * bpp + 7) / 8;
  if (stride != 0 && std::uint64_t{offset} + stride * (rows - 1) + last_row > b.size()) return cut_short("BMP");
  if (bpp > 8) return std::nullopt;
  // The palette entries stb_image takes: those between the header and the
  // pixels, counted as it counts them.
  const std::int64_t room = static_cast<std::int64_t>(offset) - 14 - (os2 ? 24 : static_cast<std::int64_t>(hsz));
  const std::int64_t entries = os2 ? room / 3 : (room >= 0 ? room / 4 : -1);
  const std::int64_t depth_colours = std::int64_t{1} << bpp;
  const std::uint32_t stated = os2 ? 0 : le(b, 46, 4);
  const std::int64_t used = stated != 0 && stated < depth_colours ? stated : depth_colours;
  if (entries < used) return Error{reasons::reason("whyBmpPalette")};
  if (entries >= depth_colours) return std::nullopt;
  const std::size_t entry = os2 ? 3 : 4;
  const std::size_t at = 14 + hsz + static_cast<std::size_t>(entries) * entry;
  const std::size_t added = static_cast<std::size_t>(depth_colours - entries) * entry;
  if (at > b.size()) return std::nullopt;
  padded.assign(b.begin(), b.end());
  padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(at), added, 0);
  const std::uint32_t moved = offset + static_cast<std::uint32_t>(added);
  for (int i = 0; i < 4; ++i) padded[10 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(moved >> (8 * i));
  return std::nullopt;
}

Result<Rgba> decode_bmp(std::span<const std::uint8_t> bytes, Wanted wanted) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) - 1024) return fail(reasons::reason("whyBmpTooLarge"));
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp)) {
    return fail(stbi_failure_reason());
  }
  if (const auto refused = size_refused(static_cast<std::uint32_t>(std::max(w, 0)),
                                        static_cast<std::uint32_t>(std::max(h, 0)), wanted)) {
    return *refused;
  }
  std::vector<std::uint8_t> padded;
  if (const auto refused = check_bmp(bytes, padded)) return *refused;
  if (!padded.empty()) bytes = padded;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(stbi_load_from_memory(data, len, &w, &h, &comp, 4),
                                                               stbi_image_free);
  if (!pixels) return fail(stbi_failure_reason());
  Rgba out = blank(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  std::memcpy(out.pixels.data(), pixels.get(), out.pixels.size());
  return out;
}

// ---- TIFF: the first directory ----

struct TiffSource {
  std::span<const std::uint8_t> bytes;
  toff_t pos = 0;
  std::string message{};
  bool ran_dry = false;  // asked for bytes past the end
};

tmsize_t tiff_read(thandle_t h, void* out, tmsize_t size) {
  auto* src = static_cast<TiffSource*>(h);
  if (size <= 0) return 0;
  const std::size_t left = src->pos < src->bytes.size() ? src->bytes.size() - src->pos : 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), left);
  if (n < static_cast<std::size_t>(size)) src->ran_dry = true;
  std::memcpy(out, src->bytes.data() + src->pos, n);
  src->pos += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
  auto* src = static_cast<TiffSource*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = src->pos;
  if (whence == SEEK_END) base = src->bytes.size();
  src->pos = base + offset;
  return src->pos;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffSource*>(h)->bytes.size(); }
// The file's bytes are libtiff's map: it reads chunks there in place, and never writes
// to a map opened for reading. (Read through the procedures instead, libtiff 4.5 refuses
// uncompressed tiles.)
int tiff_map(thandle_t h, void** base, toff_t* size) {
  auto* src = static_cast<TiffSource*>(h);
  *base = const_cast<std::uint8_t*>(src->bytes.data());
  *size = src->bytes.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

// Whether the first directory of a classic TIFF (the only kind recognised) lies inside
// the file: its header, its entries and the offset after them. Read from the map,
// libtiff would call such a file unreadable.
bool tiff_directory_whole(std::span<const std::uint8_t> b) {
  if (b.size() < 8) return false;
  const bool little = b[0] == 'I';
  const auto u16 = [&](std::uint64_t at) {
    return little ? std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 : std::uint32_t{be16(b, at)};
  };
  const std::uint64_t ifd = little ? u16(4) | std::uint64_t{u16(6)} << 16 : be32(b, 4);
  if (ifd + 2 > b.size()) return false;
  return ifd + 2 + std::uint64_t{12} * u16(ifd) + 4 <= b.size();
}

int tiff_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* src = static_cast<TiffSource*>(user);
  if (src->message.empty()) {
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    src->message = module && *module ? std::string(module) + ": " + text.data() : std::string(text.data());
  }
  return 1;
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// Whether the data of every strip or tile lies inside the file (`size` bytes), and,
// uncompressed, holds all its rows. libtiff reports a chunk that does not and goes on
// as if the picture were whole.
bool tiff_chunks_whole(TIFF* tif, std::uint64_t size, std::uint32_t height) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  std::uint32_t rows_per_strip = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, height);
  const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const std::uint32_t strips_down = (height - 1) / rows_per_strip + 1;  // strips of one plane
  for (std::uint32_t i = 0; i < chunks; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
    if (offset > size || count > size - offset) return false;
    if (compression != COMPRESSION_NONE) continue;
    // An uncompressed tile is always whole; the last strip of a plane holds the rows left.
    const std::uint32_t first_row = i % strips_down * rows_per_strip;
    const std::uint64_t needed =
        tiled ? TIFFTileSize64(tif) : TIFFVStripSize64(tif, std::min(rows_per_strip, height - first_row));
    if (count < needed) return false;
  }
  return true;
}

// Whether the strips or tiles of a w x h picture decode to data out of proportion to
// its pixels: tiles far larger than the picture, or hundreds of samples a pixel. Each
// chunk is decoded whole, so that data would be the work.
bool tiff_data_oversized(TIFF* tif, std::uint32_t w, std::uint32_t h) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const std::uint64_t chunk = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  const std::uint64_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  // 16 bytes a pixel hold every layout the RGBA reader takes (16-bit CMYK and alpha);
  // the room above it lets a small picture sit in one large tile.
  const std::uint64_t bound = std::uint64_t{16} * w * h + (std::uint64_t{64} << 20);
  return chunk == 0 || chunks > bound / chunk;
}

Result<Rgba> decode_tiff(std::span<const std::uint8_t> bytes, Wanted wanted) {
  if (!tiff_directory_whole(bytes)) return cut_short("TIFF");
  TiffSource src{bytes};
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &src);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "r", &src, tiff_read, tiff_write, tiff_seek,
                                                          tiff_close, tiff_size, tiff_map, tiff_unmap,
                                                          options.get()));
  // A file that ends before what libtiff reads of it is cut short, whatever libtiff says.
  auto error = [&](std::string fallback) {
    if (src.ran_dry) return cut_short("TIFF");
    return Error{src.message.empty() ? std::move(fallback) : src.message};
  };
  if (!tif) return error(reasons::reason("whyUnreadable", {"TIFF"}));
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h)) {
    return error(reasons::reason("whyTiffNoSize"));
  }
  if (const auto refused = size_refused(w, h, wanted)) return *refused;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), message)) return fail(message);
  if (tiff_data_oversized(tif.get(), w, h)) return fail(reasons::reason("whyTiffData"));
  if (!tiff_chunks_whole(tif.get(), bytes.size(), h)) return cut_short("TIFF");
  Rgba out = blank(w, h);
  // The raster is packed 32-bit words; on this little-endian machine their
  // bytes lie in memory as R, G, B, A, and are unpacked below all the same.
  auto* raster = reinterpret_cast<std::uint32_t*>(out.pixels.data());
  // Stopping at the first chunk that does not decode: libtiff would go on and leave
  // that chunk's rows as its buffer held them.
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster, ORIENTATION_TOPLEFT, 1)) {
    return error(reasons::reason("whyUnreadable", {"TIFF"}));
  }
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    std::uint8_t* px = out.pixels.data() + i * 4;
    std::uint32_t v;
    std::memcpy(&v, px, 4);
    const unsigned a = TIFFGetA(v);
    // libtiff hands out premultiplied colour; the picture keeps straight alpha.
    auto straight = [a](unsigned c) {
      return static_cast<std::uint8_t>(a == 255 ? c : a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
    };
    px[0] = straight(TIFFGetR(v));
    px[1] = straight(TIFFGetG(v));
    px[2] = straight(TIFFGetB(v));
    px[3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

Result<Rgba> decode_in(Format format, std::span<const std::uint8_t> bytes, Wanted wanted) {
  switch (format) {
    case Format::Png: return decode_png(bytes, wanted);
    case Format::Jpeg: return decode_jpeg(bytes, wanted);
    case Format::WebP: return decode_webp(bytes, wanted);
    case Format::Gif: return decode_gif(bytes, wanted);
    case Format::Bmp: return decode_bmp(bytes, wanted);
    case Format::Tiff: return decode_tiff(bytes, wanted);
  }
  return fail(reasons::reason("whyUnknownImage"));
}

// The picture `bytes` hold in `format`. A decoder's failure is the content's (of kind
// BadContent) unless its memory ran out.
Result<Rgba> decode_as(Format format, std::span<const std::uint8_t> bytes, Wanted wanted = {}) {
  Result<Rgba> decoded = decode_in(format, bytes, wanted);
  if (decoded || quorvane_core::ran_out_of_memory(decoded.failure())) return decoded;
  return Error{decoded.failure().text, ErrorKind::BadContent};
}

// The failure of bytes that start as no format read here.
Error unknown_format() { return Error{reasons::reason("whyUnknownImage"), ErrorKind::BadContent}; }

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- resolution statements ----

Resolution png_dpi(std::span<const std::uint8_t> b) {
  std::size_t at = 8;
  while (b.size() >= 8 && at <= b.size() - 8) {
    const std::uint32_t len = be32(b, at);
    const std::string_view type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    if (type == "IDAT") return {};
    if (type == "pHYs") {
      const std::size_t data = at + 8;
      if (data + 9 <= b.size()) {
        const std::uint32_t x = be32(b, data);
        if (x == 0 || b[data + 8] != 1) return {};
        return {true, static_cast<float>(x) * 0.0254f};
      }
    }
    at += std::size_t{12} + len;
  }
  return {};
}

// The TIFF structure of an Exif block: the resolution when it states one.
std::optional<Resolution> exif_dpi(std::span<const std::uint8_t> t) {
  if (t.size() < 2) return std::nullopt;
  const bool little = t[0] == 'I' && t[1] == 'I';
  auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at > t.size() || t.size() - at < 2) return std::nullopt;
    return little ? std::uint32_t{t[at]} | std::uint32_t{t[at + 1]} << 8 : std::uint32_t{be16(t, at)};
  };
  auto u32 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at > t.size() || t.size() - at < 4) return std::nullopt;
    return little ? std::uint32_t{t[at]} | std::uint32_t{t[at + 1]} << 8 | std::uint32_t{t[at + 2]} << 16 |
                        std::uint32_t{t[at + 3]} << 24
                  : be32(t, at);
  };
  const auto ifd = u32(4);
  if (!ifd) return std::nullopt;
  const auto count = u16(*ifd);
  if (!count) return std::nullopt;
  std::uint32_t unit = 2;
  std::optional<float> x;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry = std::size_t{*ifd} + 2 + std::size_t{i} * 12;
    const auto tag = u16(entry);
    const auto type = u16(entry + 2);
    if (!tag || !type) return std::nullopt;
    if (*tag == 282 && *type == 5) {
      const auto offset = u32(entry + 8);
      if (!offset) return std::nullopt;
      const auto num = u32(*offset);
      const auto den = u32(std::size_t{*offset} + 4);
      if (!num || !den) return std::nullopt;
      if (*den != 0) x = static_cast<float>(*num) / static_cast<float>(*den);
    } else if (*tag == 296) {
      const auto value = u16(entry + 8);
      if (!value) return std::nullopt;
      unit = *value;
    }
  }
  if (!x) return std::nullopt;
  return Resolution{true, unit == 3 ? *x * 2.54f : *x};
}

Resolution jpeg_dpi(std::span<const std::uint8_t> b) {
  Resolution answer;
  std::size_t at = 2;
  while (at + 1 < b.size()) {
    if (b[at] != 0xff) break;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) break;
    if (at + 4 > b.size()) break;
    const std::size_t len = be16(b, at + 2);
    if (len < 2) break;
    const std::size_t begin = at + 4;
    const std::size_t end = std::min(at + 2 + len, b.size());
    const auto payload = b.subspan(begin, end > begin ? end - begin : 0);
    if (marker == 0xe0 && payload.size() >= 12 && std::memcmp(payload.data(), "JFIF\0", 5) == 0) {
      const std::uint8_t unit = payload[7];
      const float x = be16(payload, 8);
      if (unit == 1) {
        answer = {x != 0.0f, x};
      } else if (unit == 2) {
        answer = {x != 0.0f, x * 2.54f};
      } else {
        answer = {};
      }
    } else if (marker == 0xe1 && payload.size() >= 14 && std::memcmp(payload.data(), "Exif\0\0", 6) == 0) {
      if (const auto exif = exif_dpi(payload.subspan(6))) return *exif;
    }
    at += 2 + len;
    if (at + 4 > b.size()) break;
  }
  if (!answer.found) return {};
  return answer;
}

// ---- demonstration picture ----

std::uint8_t channel(float v) { return sat_cast<std::uint8_t>(v * 255.0f); }

void put(Rgba& img, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* px = img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
  px[0] = r;
  px[1] = g;
  px[2] = b;
  px[3] = 255;
}

void put_grey(Rgba& img, std::uint32_t x, std::uint32_t y, std::uint8_t v) { put(img, x, y, v, v, v); }

}  // namespace

Result<LoadedImage> load_image(const std::filesystem::path& path, files::LeaseWait lease) {
  const auto format = format_of_extension(path);
  // Named as a format not read here: as good as found to be no picture.
  if (!format) {
    return Error{reasons::reason("whyImageExtension", {path.extension().string()}), ErrorKind::BadContent};
  }
  // Bytes that start as no format read here are refused before the rest is read.
  const files::Head head{kHeadBytes, [](std::span<const std::uint8_t> first) -> std::optional<std::string> {
                           if (format_of_content(first)) return std::nullopt;
                           return reasons::reason("whyUnknownImage");
                         }};
  // Its kind kept: memory running out, or bytes the head refused, are said as such.
  const auto bytes = files::read_file(path, kMaxFileBytes, head, lease);
  if (!bytes) return bytes.failure();
  return files::within_memory(path, [&]() -> Result<LoadedImage> {
    auto decoded = decode_as(*format, bytes_of(*bytes));
    // A decoder's own want of memory is said with the file's name, as any other.
    if (!decoded) {
      return quorvane_core::ran_out_of_memory(decoded.failure()) ? files::no_memory(path) : decoded.failure();
    }
    return LoadedImage{std::move(*decoded), source_dpi_of(bytes_of(*bytes))};
  });
}

Result<Rgba> load_image_rgba(const std::filesystem::path& path) {
  auto loaded = load_image(path);
  if (!loaded) return loaded.failure();
  return std::move(loaded->image);
}

Result<Rgba> decode_image_rgba(std::span<const std::uint8_t> bytes) {
  const auto format = format_of_content(bytes);
  if (!format) return unknown_format();
  return files::within_memory({}, [&] { return decode_as(*format, bytes); });
}

Result<Rgba> decode_image_rgba(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
  const auto format = format_of_content(bytes);
  if (!format) return unknown_format();
  return files::within_memory({}, [&] { return decode_as(*format, bytes, Wanted{width, height}); });
}

Resolution source_dpi_of(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 16 && starts_with(bytes, "\x89PNG")) return png_dpi(bytes);
  if (bytes.size() >= 6 && bytes[0] == 0xff && bytes[1] == 0xd8) return jpeg_dpi(bytes);
  return {};
}

Result<void> save_image_rgba(const std::filesystem::path& path, const Rgba& image) {
  const auto format = format_of_extension(path);
  if (format != Format::Png) return fail(reasons::reason("whyImageExtension", {path.extension().string()}));
  // The encoder stops the program on a short buffer or an empty side: refuse them here.
  const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
  if (needed == 0 || image.pixels.size() < needed)
    return fail(reasons::reason("whyIncompleteImage", {std::to_string(image.width), std::to_string(image.height)}));
  auto png = quorvane_core::codec::png_encode(image.width, image.height, 6, 8,
                                              std::span(image.pixels).first(static_cast<std::size_t>(needed)),
                                              std::nullopt);
  if (!png) return fail(png.error());
  return files::write_file(path, std::span<const std::uint8_t>(*png));
}

Rgba demo_image() {
  constexpr std::uint32_t W = 1200, H = 800;
  Rgba img = blank(W, H);
  for (std::uint32_t y = 0; y < H; ++y) {
    const float s = static_cast<float>(y) / 799.0f;
    for (std::uint32_t x = 0; x < W; ++x) {
      const float t = static_cast<float>(x) / 1199.0f;
      const float base = t < 0.5f ? 1.0f - 0.4f * (2.0f * t) : 0.6f - 0.49f * (2.0f * (t - 0.5f));
      const float grey = std::clamp((1.0f - s) * 0.35f * 0.3f + base * (1.0f - 0.25f * s), 0.0f, 1.0f);
      put_grey(img, x, y, channel(grey));
    }
  }
  // Shadow: an ellipse 540 wide and 72 high under the sphere.
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      const float dy = (static_cast<float>(y) - 650.0f) / 0.13333334f;
      const float dx = static_cast<float>(x) - 470.0f;
      if (dy * dy + dx * dx >= 72900.0f) continue;
      std::uint8_t* px = img.pixels.data() + (std::size_t{y} * W + x) * 4;
      for (int c = 0; c < 3; ++c) px[c] = sat_cast<std::uint8_t>(static_cast<float>(px[c]) * 0.78f);
    }
  }
  for (std::uint32_t y = 130; y <= 629; ++y) {
    for (std::uint32_t x = 200; x <= 699; ++x) {
      const float cx = static_cast<float>(x) - 450.0f, cy = static_cast<float>(y) - 380.0f;
      if (std::sqrt(cx * cx + cy * cy) >= 250.0f) continue;
      const float lx = static_cast<float>(x) - 400.0f, ly = static_cast<float>(y) - 300.0f;
      const float d = std::min(std::sqrt(lx * lx + ly * ly) / 250.0f, 1.0f);
      float shade;
      if (d < 0.5f) {
        shade = 1.0f - 0.37f * (2.0f * d);
      } else if (d < 0.85f) {
        shade = 0.63f - 0.47f * (d - 0.5f) / 0.35f;
      } else {
        shade = 0.16f - 0.12f * (d - 0.85f) / 0.15f;
      }
      put_grey(img, x, y, channel(shade));
    }
  }
  for (std::uint32_t i = 0; i <= 10; ++i) {
    const auto v = static_cast<std::uint8_t>(255 * i / 10);
    for (std::uint32_t y = 70; y <= 179; ++y) {
      for (std::uint32_t x = 790 + 36 * i; x < 790 + 36 * (i + 1); ++x) put_grey(img, x, y, v);
    }
  }
  for (std::uint32_t k = 0; k <= 395; ++k) {
    const float e = static_cast<float>(k) / 396.0f;
    float r = 0.0f, g = 160.0f, b = 233.0f;
    if (e <= 0.33f) {
      const float f = e / 0.33f;
      r = 228.0f * f;
      g = 160.0f - 160.0f * f;
      b = 233.0f - 106.0f * f;
    }
    if (e >= 0.33f && e <= 0.66f) {
      const float f = (e - 0.33f) / 0.33f;
      r = 228.0f + 27.0f * f;
      g = 241.0f * f;
      b = 127.0f - 127.0f * f;
    }
    if (e >= 0.66f && e <= 1.0f) {
      const float f = (e - 0.66f) / 0.34f;
      r = 255.0f - 229.0f * f;
      g = 241.0f - 215.0f * f;
      b = 26.0f * f;
    }
    for (std::uint32_t y = 215; y <= 284; ++y) {
      put(img, 790 + k, y, sat_cast<std::uint8_t>(r), sat_cast<std::uint8_t>(g), sat_cast<std::uint8_t>(b));
    }
  }
  for (std::uint32_t y = 320; y <= 759; ++y) {
    const std::uint8_t v = channel(1.0f - (static_cast<float>(y) - 320.0f) / 440.0f);
    for (std::uint32_t x = 1120; x <= 1185; ++x) put_grey(img, x, y, v);
  }
  for (int e = 0; e <= 11; ++e) {
    const float fe = static_cast<float>(e);
    const float h = (0.6f * fe + 0.5f) * 0.5f;
    for (std::uint32_t y = 560; y <= 759; ++y) {
      const float c = 780.0f + 28.0f * fe + (static_cast<float>(y) - 560.0f) / 200.0f * 20.0f;
      const auto from = static_cast<std::int64_t>(std::floor(c - h));
      const auto to = static_cast<std::int64_t>(std::ceil(c + h));
      for (std::int64_t x = std::max<std::int64_t>(from, 0); x <= std::min<std::int64_t>(to, W - 1); ++x) {
        put_grey(img, static_cast<std::uint32_t>(x), y, 0);
      }
    }
  }
  return img;
}

namespace {

// The source samples one output index blends, and their normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;  // per output index: where its weights start in `index`
  std::vector<std::uint32_t> index;
  std::vector<float> weight;
};

// Triangle filter taps for resampling `in` samples to `out`: a tent one output pixel
// wide in source units, never narrower than one source pixel (so every output pixel has
// a tap of positive weight); samples past the edges repeat the edge sample.
Taps triangle_taps(std::uint32_t in, std::uint32_t out) {
  Taps t;
  t.first.reserve(std::size_t{out} + 1);
  const double scale = static_cast<double>(in) / out;
  const double radius = std::max(scale, 1.0);
  for (std::uint32_t o = 0; o < out; ++o) {
    t.first.push_back(static_cast<std::uint32_t>(t.index.size()));
    const double centre = (o + 0.5) * scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::ceil(centre - radius));
    const auto hi = static_cast<std::int64_t>(std::floor(centre + radius));
    const std::size_t start = t.weight.size();
    double sum = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const double w = 1.0 - std::abs(static_cast<double>(i) - centre) / radius;
      if (w <= 0.0) continue;
      t.index.push_back(static_cast<std::uint32_t>(std::clamp<std::int64_t>(i, 0, std::int64_t{in} - 1)));
      t.weight.push_back(static_cast<float>(w));
      sum += w;
    }
    for (std::size_t k = start; k < t.weight.size(); ++k) t.weight[k] = static_cast<float>(t.weight[k] / sum);
  }
  t.first.push_back(static_cast<std::uint32_t>(t.index.size()));
  return t;
}

}  // namespace

std::array<std::uint32_t, 2> fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  if (width <= side && height <= side) return {width, height};
  const float f = std::fmin(static_cast<float>(side) / static_cast<float>(std::max(width, height)), 1.0f);
  return {std::max(sat_cast<std::uint32_t>(std::floor(static_cast<float>(width) * f)), 1u),
          std::max(sat_cast<std::uint32_t>(std::floor(static_cast<float>(height) * f)), 1u)};
}

Rgba resize_triangle(const Rgba& src, std::uint32_t width, std::uint32_t height) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  Rgba out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  if (src.width == 0 || src.height == 0) return out;
  const Taps tx = triangle_taps(src.width, width);
  const Taps ty = triangle_taps(src.height, height);
  // One output row at a time: the source rows it blends, then across.
  std::vector<float> row(std::size_t{src.width} * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::uint32_t k = ty.first[y]; k < ty.first[y + 1]; ++k) {
      const std::uint8_t* in = src.pixels.data() + std::size_t{ty.index[k]} * src.width * 4;
      const float w = ty.weight[k];
      for (std::size_t i = 0; i < row.size(); ++i) row[i] += w * static_cast<float>(in[i]);
    }
    std::uint8_t* dst = out.pixels.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      std::array<float, 4> acc{};
      for (std::uint32_t k = tx.first[x]; k < tx.first[x + 1]; ++k) {
        const float* in = row.data() + std::size_t{tx.index[k]} * 4;
        const float w = tx.weight[k];
        for (int c = 0; c < 4; ++c) acc[c] += w * in[c];
      }
      for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + c] = sat_cast<std::uint8_t>(std::round(acc[c]));
    }
  }
  return out;
}

}  // namespace quorvane::image
