#pragma once
// A photograph-like test picture encoded as a JPEG, for benchmarks that start from a
// file as a user's photograph would.
#include <jpeglib.h>
#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// A photograph-like picture as a JPEG at quality 90: colour gradients with a ripple,
// so the screen produces every dot size.
inline std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> row(std::size_t{3} * width);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / static_cast<float>(width);
      const float v = static_cast<float>(y) / static_cast<float>(height);
      const float ripple = 0.5f + 0.5f * std::sin(40.0f * u * v);
      row[3 * x] = static_cast<std::uint8_t>(255.0f * u);
      row[3 * x + 1] = static_cast<std::uint8_t>(255.0f * v);
      row[3 * x + 2] = static_cast<std::uint8_t>(255.0f * ripple);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + out_size);
  std::free(out);
  return bytes;
}
