#pragma once
// Persistence: the per-user folder and the files the program keeps between
// runs. Every call here runs on the interface thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane::store {

// The colour theme; JSON form "Dark" or "Light".
enum class Theme { Dark, Light };

// The interface language; JSON form "Fr" or "En".
enum class Lang { Fr, En };

// The language the environment asks for: "LANG" decides when it is set, else
// "LC_ALL"; English when the value starts with "en", French otherwise.
Lang default_lang();

// The user's interface settings, kept in "settings.json".
struct Settings {
  Lang lang = default_lang();
  Theme theme = Theme::Dark;
  bool rulers = true;
  bool minimap = true;
  bool hide_left = false;
  bool hide_right = false;
  std::string left_tab = "pat";
  bool timeline = true;
  std::string right_tab = "img";
  std::string lib_tab = "factory";
  std::string lib_scope = "all";
  std::vector<std::string> recent;          // image paths, most recent first
  std::vector<std::string> recent_presets;  // preset keys and ids, most recent first
  float window_w = 1360.0f;
  float window_h = 860.0f;
  bool operator==(const Settings&) const = default;
};

// The per-user folder: $XDG_CONFIG_HOME/Quorvane when that variable holds an
// absolute path, else .config/Quorvane under the home folder ("HOME", else the
// user database), else "./Quorvane". Created with its parents on each call;
// a failure to create it is ignored.
std::filesystem::path config_dir();

// The text of a user file with every leading byte-order mark removed; nothing
// when the file is missing, unreadable or not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file in the target's folder and renames it over
// the target, so a failed or interrupted write never destroys the old file.
// The error text is "{path} : {reason}".
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::string_view text);

// True when `bytes` are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The UTC date of `seconds_since_epoch` as "YYYY-MM-DD"; times before 1970 give 1970-01-01.
std::string date_of(std::int64_t seconds_since_epoch);
// Today's UTC date as "YYYY-MM-DD".
std::string today_date();

// A new preset id: milliseconds since 1970 in lower-case hexadecimal, then a
// process-wide counter in hexadecimal, so two ids made in one millisecond differ.
std::string new_preset_id();
// The same from given parts (the clock reading and the counter value).
std::string preset_id(std::uint64_t millis, std::uint64_t counter);

}  // namespace quorvane::store
