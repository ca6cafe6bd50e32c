#pragma once
// The program's name and version, as shown by "--version" and in the window.
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr std::string_view kAppName = "Quorvane";
inline constexpr std::string_view kVersion = QUORVANE_VERSION;
// The product's web page, opened from the Help menu; an "http" or "https" address set
// when the program is built.
std::string_view site_url();

// "Quorvane 2.0.6": the line printed by "--version".
std::string version_line();

}  // namespace quorvane
