#pragma once
// A photograph-like test picture encoded as a JPEG, for benchmarks that start from a
// file as a user's photograph would.
#include <jpeglib.h>
#include <stdio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Row `y` of a photograph-like picture as RGB into `rgb`: colour gradients with a
// ripple, so the screen produces every dot size. With `grain`, each channel moves by up
// to that much either way, as a camera's sensor noise does, so the compressed file
// carries as much data as a photograph's.
inline void photo_row(std::uint32_t width, std::uint32_t height, std::uint32_t y, int grain, std::uint8_t* rgb) {
  std::uint32_t seed = y * 2654435761u + 1u;
  for (std::uint32_t x = 0; x < width; ++x) {
    const float u = static_cast<float>(x) / static_cast<float>(width);
    const float v = static_cast<float>(y) / static_cast<float>(height);
    const float ripple = 0.5f + 0.5f * std::sin(40.0f * u * v);
    const float base[3] = {255.0f * u, 255.0f * v, 255.0f * ripple};
    for (int c = 0; c < 3; ++c) {
      int value = static_cast<int>(base[c]);
      if (grain > 0) {
        seed = seed * 1664525u + 1013904223u;
        value += static_cast<int>(seed >> 24) % (2 * grain + 1) - grain;
      }
      rgb[3 * x + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
}

// A JPEG of `width` x `height` pixels of `components` (1: grey, 3: RGB) at `quality`,
// progressive or not, each row given by `row(y, samples)`.
template <class Row>
std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, int components, int quality,
                                      bool progressive, Row row) {
  std::vector<std::uint8_t> samples(std::size_t{width} * static_cast<std::size_t>(components));
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (std::uint32_t y = 0; y < height; ++y) {
    row(y, samples.data());
    JSAMPROW r = samples.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + out_size);
  std::free(out);
  return bytes;
}

// The photograph-like picture as a JPEG at quality 90.
inline std::vector<std::uint8_t> photo_jpeg(std::uint32_t width, std::uint32_t height, int grain = 0) {
  return encode_jpeg(width, height, 3, 90, false,
                     [&](std::uint32_t y, std::uint8_t* rgb) { photo_row(width, height, y, grain, rgb); });
}
