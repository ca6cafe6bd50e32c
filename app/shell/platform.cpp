/*
 * Holds the platform-independent parts of the desktop services. It checks that an address is a
 * plain web address before the backend opens it, works out when a paste's wait for the clipboard's
 * owner ends and why, and maps that outcome to a text key. It also builds case-insensitive file
 * globs, matches names against filters, and wraps the dialogs the program uses with their titles
 * and filters. Platform::open_url is the only public path to the backend's open_web_address. The
 * clipboard timing functions are pure: the caller supplies the ask time, the current time and what
 * the owner has sent.
 */
#include "app/shell/platform.h"

#include <algorithm>
#include <cctype>

namespace quorvane::shell {
namespace {

// The char goes through unsigned char because std::tolower on a negative value, such as a byte of
// UTF-8, is undefined.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Sizes are compared first, so std::equal never reads past the end of b.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

bool is_web_address(std::string_view url) {
  std::string_view rest;
  if (url.size() > 7 && iequals(url.substr(0, 7), "http://")) rest = url.substr(7);
  else if (url.size() > 8 && iequals(url.substr(0, 8), "https://")) rest = url.substr(8);
  else return false;
  if (rest.empty() || rest.front() == '/') return false;
  // The whole address, scheme included, is scanned: space, every control byte below it and DEL
  // refuse it, while bytes above 0x7F pass.
  return std::none_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::chrono::steady_clock::time_point PasteWait::deadline(std::optional<ClipboardHeard> heard) const {
  // Take asked at 0s. With nothing heard the deadline is 3s. With a last piece at 10s it is
  // min(13, 60) = 13s. With a last piece at 58s it is min(61, 60) = 60s. The max also keeps a last
  // time earlier than the ask from pulling the deadline back.
  return std::min((heard ? std::max(asked, heard->last) : asked) + clipboard_patience, asked + clipboard_whole_patience);
}

// Example, asked at 0s: a last piece at 58s gives a deadline of 60s, and since 58 + 3 > 60 the
// result is TooSlow. A last piece at 40s gives 43s, and since 43 is not over 60 the result is
// Incomplete.
ClipboardWait PasteWait::at(std::chrono::steady_clock::time_point now, std::optional<ClipboardHeard> heard) const {
  if (now < deadline(heard)) return ClipboardWait::Waiting;
  // Past the deadline, an owner that only reported missing formats and sent no content counts as
  // silent.
  if (!heard || !heard->content) return ClipboardWait::Silent;
  // Heard within the patience of the whole wait's end: it was still sending.
  return heard->last + clipboard_patience > asked + clipboard_whole_patience ? ClipboardWait::TooSlow
                                                                             : ClipboardWait::Incomplete;
}

// Waiting has no key, and its empty view lets callers tell that the wait is still running; the
// final return also covers any value outside the enum.
std::string_view given_up_key(ClipboardWait wait) {
  switch (wait) {
    case ClipboardWait::Silent:
      return "clipboardSilent";
    case ClipboardWait::Incomplete:
      return "clipboardIncomplete";
    case ClipboardWait::TooSlow:
      return "clipboardTooSlow";
    case ClipboardWait::NoMemory:
      return "clipboardNoMemory";
    case ClipboardWait::Waiting:
      break;
  }
  return {};
}

quorvane_core::Result<void> Platform::open_url(std::string_view url) {
  // Every caller's address passes this one check before the backend is reached.
  if (!is_web_address(url)) return quorvane_core::fail("not a web address");
  return open_web_address(url);
}

// Letters become a bracket of both cases, and glob metacharacters are bracketed so they match
// literally: "a?" gives "*.[aA][?]". Other characters, such as digits or dots, pass unchanged.
std::string case_insensitive_glob(std::string_view extension) {
  std::string glob = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

// Only the text after the last dot counts, so "a.tar.gz" gives "gz". A name with no dot never
// matches, and "file." gives an empty extension.
bool filter_matches(const FileFilter& filter, std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  return std::any_of(filter.extensions.begin(), filter.extensions.end(),
                     [ext](const std::string& e) { return iequals(e, ext); });
}

std::optional<std::filesystem::path> dialog_open_json(Platform& platform, std::string_view title) {
  // This asks for a single selection, and only the first returned path is kept.
  auto files = platform.open_files(title, {{"JSON", {"json"}}}, false);
  if (files.empty()) return std::nullopt;
  return std::move(files.front());
}

std::optional<std::filesystem::path> dialog_save(Platform& platform, const I18n& texts, std::string_view default_name,
                                                 std::string_view extension, std::string_view label) {
  // The filter list holds one filter, named by the label and admitting only the given extension,
  // and the title is always the "saveAs" text.
  return platform.save_file(texts.t("saveAs"), default_name, {{std::string(label), {std::string(extension)}}});
}

std::optional<std::filesystem::path> dialog_pick_folder(Platform& platform, const I18n& texts,
                                                        const std::filesystem::path& start) {
  return platform.pick_folder(texts.t("chooseFolder"), start);
}

std::vector<std::filesystem::path> dialog_open_images(Platform& platform, const I18n& texts, bool several) {
  auto files = platform.open_files(texts.t("openImage"),
                                   {{"Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"}}}, several);
  // Trims the result to one path when the backend returned more than was asked for.
  if (!several && files.size() > 1) files.resize(1);
  return files;
}

}  // namespace quorvane::shell
