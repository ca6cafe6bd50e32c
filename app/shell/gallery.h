#pragma once
// The gallery: presets rendered without a window, each applied to one picture, one
// composite PNG per preset named after its key, so that looks can be compared side by
// side. Main thread; it waits for the GPU.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane::shell::selftest {

// What the gallery's arguments ask for.
struct GalleryArgs {
  std::optional<std::filesystem::path> presets;  // preset list file; none: the factory list
  std::optional<std::filesystem::path> image;    // picture; none: the demonstration picture
  std::vector<std::string> keys;                 // render only these keys; empty: every preset
  bool operator==(const GalleryArgs&) const = default;
};

// Reads the arguments in order: "--presets" and "--image" take the next argument (a
// later one replaces an earlier one; as the last argument, with nothing after it, the
// option goes back to its default); anything else is a preset key.
GalleryArgs parse_gallery_args(std::span<const std::string> args);

// The file a preset's composite is written to: "{key}.png" with the key made safe as a
// file name. Fails (the key cannot be a file name: empty, "." or "..") with the text of
// the safe-name rule.
quorvane_core::Result<std::string> gallery_file_name(std::string_view key);

// Renders the presets that `args` select into `folder` (made with its missing parents),
// in the order of the preset list, printing one line per preset on `out`. A preset
// that fails to render, or whose key cannot be a file name, gets an "ECHEC" line and the
// run goes on. Fails with "aucun GPU compatible" without a GPU, or with the text of the
// first fatal step (unreadable picture or preset file, tile, read-back, composite,
// written file); images written before stay.
quorvane_core::Result<void> run_gallery(const std::filesystem::path& folder, std::span<const std::string> args,
                                        std::FILE* out);

}  // namespace quorvane::shell::selftest
