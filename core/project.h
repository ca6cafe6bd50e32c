#pragma once
// The project file: one document's parameters and its user-made tile.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "core/params_json.h"
#include "core/result.h"

namespace quorvane_core::params {

// A user-made threshold tile as stored in a project file: one byte per cell,
// rows top to bottom, in padded standard base64.
struct CustomTile {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string data;
  std::string name;
  bool operator==(const CustomTile&) const = default;
};

// One document's parameters, and its user-made tile when it has one.
struct Project {
  std::string app = "quorvane";
  std::uint32_t version = 2;
  PatParams pat;
  ImgParams img;
  BatchParams batch;
  std::optional<CustomTile> customTile;  // left out of the file when absent
  bool operator==(const Project&) const = default;
};

// Largest side of a custom tile read from a file.
inline constexpr std::uint32_t max_custom_tile_side = 4096;

// The tile of `values` (row-major, w * h, nominally 0..1): each value becomes
// the byte round(v * 255), limited to 0..255. Precondition: values.size() == w * h.
CustomTile make_custom_tile(std::span<const float> values, std::uint32_t w, std::uint32_t h, std::string name);

// The cell values byte / 255 of a tile; fails with a French text when a side is
// 0 or above `max_custom_tile_side`, the data is not canonical base64, or it
// does not hold exactly w * h bytes.
Result<std::vector<float>> custom_tile_values(const CustomTile& tile);

// A project file read back: its parameters, and apart from them what became of its
// custom tile, so that a damaged tile never locks the user out of the parameters.
struct ProjectRead {
  Project project;  // as the file holds it, its customTile included
  // The tile's cell values (`custom_tile_values`), or why they cannot be used; none
  // when the file has no tile.
  std::optional<Result<std::vector<float>>> tile;
};

// Reads a project file's text (byte-order marks already removed), its lists within
// `allowance` bytes (json::Reader). Fails with the reader's text (setting
// `over_allowance`, when given, for lists past the allowance), or when "app" is not one
// of the accepted writers ("quorvane", "kestrilon", "dorvish"; a missing "app" counts as
// "quorvane"). A custom tile that does not decode to its stated size fails only `tile`.
Result<ProjectRead> read_project(std::string_view text, std::uint64_t allowance, bool* over_allowance = nullptr);
// The same with the allowance of a kind whose longest text is this one.
Result<ProjectRead> read_project(std::string_view text);

}  // namespace quorvane_core::params

namespace quorvane_core::json {

template <>
struct Record<params::CustomTile> {
  using R = params::CustomTile;
  static constexpr std::string_view name = "CustomTile";
  static constexpr bool has_default = false;
  static constexpr auto fields =
      std::tuple{field("w", &R::w), field("h", &R::h), field("data", &R::data), field("name", &R::name)};
};

template <>
struct Record<params::Project> {
  using R = params::Project;
  static constexpr std::string_view name = "Project";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("app", &R::app),     field("version", &R::version), field("pat", &R::pat),
                 field("img", &R::img),     field("batch", &R::batch),
                 field("customTile", &R::customTile, omit_absent)};
};

}  // namespace quorvane_core::json
