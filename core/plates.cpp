/*
 * Derives a document's plate layout from its image settings alone. The ink mode ("cmyk", "k", or
 * any other text, meaning spot inks) fixes the ink plates. The underbase adds one plate after them
 * when it is asked for and a slot is free. Each function recomputes the count and the underbase
 * from the record, so the names, colours and angles line up by plate index. The warp order is
 * rebuilt so that each known stage appears exactly once.
 */
#include "core/plates.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/inks.h"
#include "core/unicode.h"

namespace quorvane_core::params {
namespace {

constexpr std::size_t kMaxInkPlates = 4;
constexpr std::array<std::string_view, 5> kWarpStages = {"mirror", "polar", "cells", "slices", "flow"};

bool is_cmyk(const ImgParams& p) { return p.mode == "cmyk"; }
bool is_k(const ImgParams& p) { return p.mode == "k"; }

// Every character but letters, numbers and '-' becomes '_', so the name is safe in file names.
std::string plate_name_of(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t begin = pos;
    // pos advances past one whole code point, so a multi-byte character is copied or replaced as a
    // unit; "Pink 2" becomes "Pink_2".
    const char32_t c = unicode::next_code_point(name, pos);
    if (c == U'-' || unicode::is_alphanumeric(c)) {
      out.append(name.substr(begin, pos - begin));
    } else {
      out.push_back('_');
    }
  }
  return out;
}

bool underbase_applies(const ImgParams& p) { return underbase_index(p).has_value(); }

}  // namespace

unsigned ink_plate_count(const ImgParams& img) {
  if (is_cmyk(img)) return 4;
  if (is_k(img)) return 1;
  // In spot mode, zero inks give 1 plate and six inks give 4.
  return static_cast<unsigned>(std::clamp<std::size_t>(img.inks.size(), 1, kMaxInkPlates));
}

std::optional<unsigned> underbase_index(const ImgParams& img) {
  // The white underbase needs a free plate.
  const bool applies = img.under && !is_cmyk(img) && (is_k(img) || img.inks.size() < kMaxInkPlates);
  if (!applies) return std::nullopt;
  // The underbase index is the ink plate count. With three spot inks it is 3, which gives four
  // plates in all, the name "Blanc" fourth and the underbase angle at out[3].
  return ink_plate_count(img);
}

unsigned n_plates_total(const ImgParams& img) {
  return ink_plate_count(img) + (underbase_applies(img) ? 1u : 0u);
}

std::vector<std::string> plate_names(const ImgParams& img) {
  std::vector<std::string> names;
  if (is_cmyk(img)) {
    names = {"C", "M", "Y", "K"};
  } else if (is_k(img)) {
    names = {"trame"};
  } else {
    for (std::size_t i = 0; i < std::min(img.inks.size(), kMaxInkPlates); ++i) {
      const std::string& n = img.inks[i].name;
      // An empty ink name falls back to a numbered name, so an unnamed second ink becomes
      // "encre2".
      names.push_back(plate_name_of(n.empty() ? "encre" + std::to_string(i + 1) : n));
    }
    // A stored spot document may have no inks but still has one ink plate: it
    // takes the numbered name the exports give to plates without a name.
    while (names.size() < ink_plate_count(img)) names.push_back("plaque" + std::to_string(names.size() + 1));
  }
  if (underbase_applies(img)) names.emplace_back("Blanc");
  return names;
}

std::vector<std::array<float, 3>> ink_colors(const ImgParams& img) {
  std::vector<std::array<float, 3>> colors;
  if (is_cmyk(img)) {
    // CMYK plate colours are fixed; inkK and the inks list play no part.
    for (const char* hex : {"#00A0E9", "#E4007F", "#FFF100", "#1A1A1A"}) colors.push_back(inks::hex_rgb(hex));
  } else if (is_k(img)) {
    colors.push_back(inks::hex_rgb(img.inkK));
  } else {
    for (std::size_t i = 0; i < std::min(img.inks.size(), kMaxInkPlates); ++i) colors.push_back(inks::hex_rgb(img.inks[i].hex));
  }
  return colors;
}

std::array<float, 4> plate_angles(const ImgParams& img) {
  if (is_cmyk(img)) return img.angles;
  std::array<float, 4> out{};
  if (is_k(img)) {
    out[0] = img.angle;
  } else {
    for (std::size_t i = 0; i < std::min(img.inks.size(), kMaxInkPlates); ++i) out[i] = img.inks[i].angle;
  }
  // In "k" mode with under set, the underbase angle lands at index 1.
  if (underbase_applies(img)) out[ink_plate_count(img)] = img.underAngle;
  return out;
}

std::vector<std::string> warp_order_clean(const ImgParams& img) {
  std::vector<std::string> order;
  // Each stage runs once, at its first place in the stored order.
  for (const std::string& s : img.warpOrder) {
    const bool stage = std::find(kWarpStages.begin(), kWarpStages.end(), s) != kWarpStages.end();
    // Unknown names and repeats are dropped: {"flow","bogus","flow","mirror"} keeps flow, then
    // mirror.
    if (stage && std::find(order.begin(), order.end(), s) == order.end()) order.push_back(s);
  }
  // Stages that the stored order leaves out are appended in default order, so the example above
  // ends as flow, mirror, polar, cells, slices; the result always holds all five.
  for (const std::string_view s : kWarpStages) {
    if (std::find(order.begin(), order.end(), s) == order.end()) order.emplace_back(s);
  }
  return order;
}

}  // namespace quorvane_core::params
