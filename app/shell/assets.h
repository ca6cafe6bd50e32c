#pragma once
// The files of assets/ that the shell carries inside the program (texts, typefaces,
// icon), generated at build time.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvane::shell::assets {

// The bytes of the asset at `path` relative to assets/ ("i18n/texts.tsv"), or nothing.
std::optional<std::span<const std::uint8_t>> find(std::string_view path);

}  // namespace quorvane::shell::assets
