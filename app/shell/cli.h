#pragma once
// The window path of the command line: the "--size=" option, the private folder of
// screenshot runs, and what the user sees when the window cannot start.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/i18n.h"
#include "app/shell/platform.h"
#include "core/result.h"

namespace quorvane::shell {

// An inner window size in points.
struct WindowSize {
  float w = 0.0f;
  float h = 0.0f;
  bool operator==(const WindowSize&) const = default;
};

// The 32-bit float `text` spells: decimal digits with an optional "+" or "-" sign,
// point and exponent, or "inf", "infinity" or "nan" in any letter case, and nothing
// else; none for anything else, also for a value beyond the float range.
std::optional<float> parse_f32(std::string_view text);

// The first usable "--size=" argument among `args` (argument 0 included): at least 7
// characters, starting "--size=", the rest split at its first "x" into two numbers
// (an optional "+" sign, decimals and exponents), each finite and at most `max_side`.
// Unusable arguments are skipped. The window's minimum size applies afterwards.
std::optional<WindowSize> parse_size_arg(std::span<const std::string_view> args, float max_side);

// The inner size the window is asked for, before its minimum applies: the first usable
// "--size=" argument, else `stored` (the size kept in the settings) when both its sides
// are usable as an argument's would be, else `fallback`. So a damaged settings file
// cannot ask for a window beyond the screens.
WindowSize requested_window_size(std::span<const std::string_view> args, WindowSize stored, WindowSize fallback,
                                 float max_side);

// The inner size the window opens at: `wanted`, raised to `minimum` on each side.
WindowSize initial_window_size(WindowSize wanted, WindowSize minimum);

// A new folder only this user can enter (mode 0700), named "<prefix>XXXXXX" with a
// random suffix, in the system's temporary folder.
quorvane_core::Result<std::filesystem::path> private_temp_dir(std::string_view prefix);

// The text of the start-up failure: the text of "gpuMissing", a blank line, `error`.
std::string window_failure_message(const I18n& i18n, std::string_view error);

// Shows the start-up failure in an error message box titled "Quorvane" (nothing when
// there is no display), then writes it and a line break to `err`. Returns the exit
// status, 1.
int report_window_failure(Platform& platform, const I18n& i18n, std::string_view error, std::FILE* err);

// The text of a start without an X display: the text of "noDisplay", a blank line,
// `reason` (why none could be opened).
std::string no_display_message(const I18n& i18n, std::string_view reason);

// Writes that text and a line break to `err` (there is no display to show it on).
// Returns the exit status, 1.
int report_no_display(const I18n& i18n, std::string_view reason, std::FILE* err);

}  // namespace quorvane::shell
