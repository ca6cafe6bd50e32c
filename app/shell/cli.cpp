/*
 * Turns the command line and stored settings into the window's opening size, makes the private
 * temporary folder, and builds and reports the start-up failure texts. The size goes through
 * `requested_window_size` (argument, else settings, else fallback, each side checked against
 * `max_side`) and then `initial_window_size`, which raises it to the minimum. Failure reports go
 * to the message box and then the error stream, and return exit status 1.
 */
#include "app/shell/cli.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace quorvane::shell {

std::optional<float> parse_f32(std::string_view text) {
  // `std::from_chars` takes a leading "-" but not a "+", so the "+" is stripped here; "+-1" is
  // refused, since stripping would otherwise let the minus through.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // A trailing rest fails the parse ("12px" stops at "p"), and so does a value beyond the float
  // range, for which `from_chars` reports `result_out_of_range`.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

namespace {

// A side the window may be asked for: finite and at most `max_side`.
bool usable_side(float v, float max_side) { return std::isfinite(v) && v <= max_side; }

}  // namespace

std::optional<WindowSize> parse_size_arg(std::span<const std::string_view> args, float max_side) {
  constexpr std::string_view option = "--size=";
  for (const std::string_view arg : args) {
    // "--size=800x600" gives rest "800x600" and splits at index 3 into 800 and 600; "--size=800"
    // has no "x" and is skipped.
    if (!arg.starts_with(option)) continue;
    const std::string_view rest = arg.substr(option.size());
    const std::size_t x = rest.find('x');
    if (x == std::string_view::npos) continue;
    const auto w = parse_f32(rest.substr(0, x));
    const auto h = parse_f32(rest.substr(x + 1));
    // A zero or negative side passes this check; `initial_window_size` raises it to the minimum
    // afterwards.
    if (w && h && usable_side(*w, max_side) && usable_side(*h, max_side)) return WindowSize{*w, *h};
  }
  return std::nullopt;
}

WindowSize requested_window_size(std::span<const std::string_view> args, WindowSize stored, WindowSize fallback,
                                 float max_side) {
  if (const auto arg = parse_size_arg(args, max_side)) return *arg;
  return usable_side(stored.w, max_side) && usable_side(stored.h, max_side) ? stored : fallback;
}

WindowSize initial_window_size(WindowSize wanted, WindowSize minimum) {
  return {std::max(wanted.w, minimum.w), std::max(wanted.h, minimum.h)};
}

quorvane_core::Result<std::filesystem::path> private_temp_dir(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return quorvane_core::fail(ec.message());
  // `mkdtemp` replaces the trailing "XXXXXX" of this writable buffer in place, so `name` holds the
  // created folder's path on success.
  std::string name = (tmp / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp picks an unused name and creates the folder with mode 0700 in one step.
  if (::mkdtemp(name.data()) == nullptr)
    return quorvane_core::fail(std::error_code(errno, std::generic_category()).message());
  return std::filesystem::path(name);
}

namespace {

// A failure's text: the text of `key`, a blank line, the details.
std::string failure_text(const I18n& i18n, std::string_view key, std::string_view details) {
  std::string text(i18n.t(key));
  text += "\n\n";
  text += details;
  return text;
}

}  // namespace

std::string window_failure_message(const I18n& i18n, std::string_view error) {
  return failure_text(i18n, "gpuMissing", error);
}

std::string no_display_message(const I18n& i18n, std::string_view reason) {
  return failure_text(i18n, "noDisplay", reason);
}

int report_no_display(const I18n& i18n, std::string_view reason, std::FILE* err) {
  std::fprintf(err, "%s\n", no_display_message(i18n, reason).c_str());
  return 1;
}

int report_window_failure(Platform& platform, const I18n& i18n, std::string_view error, std::FILE* err) {
  const std::string text = window_failure_message(i18n, error);
  // The box comes first so that the same text also reaches `err`.
  platform.message_box(MessageLevel::Error, "Quorvane", text);
  std::fprintf(err, "%s\n", text.c_str());
  return 1;
}

}  // namespace quorvane::shell
