/*
 * Converts custom tiles between float cell values and the base64 bytes stored in project files,
 * and reads project text. make_custom_tile quantises each value to one byte. custom_tile_values
 * checks the size, decodes and divides back, so a round trip yields multiples of 1/255.
 * read_project parses the record, checks the writer name, then decodes the tile apart from the
 * rest.
 */
#include "core/project.h"

#include <algorithm>
#include <cmath>

#include "core/base64.h"
#include "core/saturate.h"

namespace quorvane_core::params {

CustomTile make_custom_tile(std::span<const float> values, std::uint32_t w, std::uint32_t h, std::string name) {
  std::vector<std::uint8_t> bytes(values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    // For example 0.5 * 255 = 127.5 rounds to 128, while -0.2 clamps to 0 and 1.3 clamps to 255.
    bytes[k] = sat_cast<std::uint8_t>(std::round(std::clamp(values[k] * 255.0f, 0.0f, 255.0f)));
  }
  return CustomTile{w, h, base64::encode(bytes), std::move(name)};
}

Result<std::vector<float>> custom_tile_values(const CustomTile& tile) {
  const std::string size = std::to_string(tile.w) + " x " + std::to_string(tile.h);
  // Sides are checked before decoding, so an oversized tile is refused without any base64 work.
  if (tile.w == 0 || tile.h == 0 || tile.w > max_custom_tile_side || tile.h > max_custom_tile_side) {
    return fail("tuile personnalisée de taille invalide : " + size + " (de 1 à " +
                std::to_string(max_custom_tile_side) + " par côté)");
  }
  const auto bytes = base64::decode(tile.data);
  if (!bytes) return fail("tuile personnalisée illisible : données base64 invalides");
  // At most 4096 * 4096 = 16777216 bytes once the side checks have passed.
  const std::uint64_t cells = std::uint64_t{tile.w} * tile.h;
  if (bytes->size() != cells) {
    return fail("tuile personnalisée incohérente : " + size + " demande " + std::to_string(cells) +
                " octets, les données en ont " + std::to_string(bytes->size()));
  }
  std::vector<float> values(bytes->size());
  // Byte 128 becomes about 0.50196, not exactly 0.5.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>((*bytes)[k]) / 255.0f;
  return values;
}

Result<ProjectRead> read_project(std::string_view text) {
  return read_project(text, json::allowance_for(text.size()));
}

Result<ProjectRead> read_project(std::string_view text, std::uint64_t allowance, bool* over_allowance) {
  auto project = json::from_text<Project>(text, allowance, over_allowance);
  if (!project) return fail(project.error());
  const std::string& app = project->app;
  // Checked after the parse, so a malformed file reports the reader's error first.
  if (app != "quorvane" && app != "kestrilon" && app != "dorvish") {
    return fail("fichier d'une autre application : " + json::debug_quoted(app));
  }
  ProjectRead read{std::move(*project), std::nullopt};
  // A tile whose data does not match its size would be a silently different pattern:
  // it is refused, but on its own.
  if (read.project.customTile) read.tile = custom_tile_values(*read.project.customTile);
  return read;
}

}  // namespace quorvane_core::params
