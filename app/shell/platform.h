#pragma once
// The services the desktop gives the program, behind one interface so that tests can
// answer in their place: native file dialogs, a message box, the clipboard (image and
// text), opening a web address, the clocks, and the desktop's event pump. Every call
// runs on the interface thread; the dialogs are modal and return when the user is done.
// Without a display every service answers at once: dialogs as cancelled, the others
// with the error `unavailable`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/image.h"
#include "app/shell/i18n.h"
#include "core/result.h"

namespace quorvane::shell {

// The error text of a service that has no desktop to ask.
inline constexpr std::string_view unavailable = "unavailable";

// A file-type filter of a dialog: its label and the extensions it admits (without the
// dot, lower case; names match them in any letter case).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

enum class MessageLevel { Info, Warning, Error };

class Platform {
 public:
  virtual ~Platform() = default;

  // False when there is no desktop to talk to (every service then answers at once).
  virtual bool available() const = 0;
  // Why there is none, in a few words for the user ("cannot open the X display :1");
  // empty while `available`.
  virtual std::string unavailable_reason() const = 0;

  // The program's window, an X window on the display the services use: every dialog is
  // kept above it and takes the keyboard from it (transient for it, and modal) while it
  // is set. 0 (before the window opens, after it closes) leaves dialogs on their own.
  virtual void set_dialog_parent(std::uint64_t x_window) = 0;

  // Each dialog is titled `title`, a text in the interface's language.
  // Open dialog: the chosen files, at most one unless `several`; empty when cancelled.
  virtual std::vector<std::filesystem::path> open_files(std::string_view title, const std::vector<FileFilter>& filters,
                                                        bool several) = 0;
  // Save dialog proposing `default_name`, asking before it replaces a file; nothing
  // when cancelled.
  virtual std::optional<std::filesystem::path> save_file(std::string_view title, std::string_view default_name,
                                                         const std::vector<FileFilter>& filters) = 0;
  // Folder dialog opening in `start` when that is a folder, else in the home folder
  // (never in the recent files, where a typed path is not taken); nothing when
  // cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                           const std::filesystem::path& start) = 0;
  // A message box with one OK button; returns when it is dismissed.
  virtual void message_box(MessageLevel level, std::string_view title, std::string_view text) = 0;

  // Puts an image on the clipboard; the desktop keeps asking the program for it, so the
  // events must keep being pumped. Fails unless the program holds the clipboard
  // afterwards (the desktop refused it, or another program took it at once).
  virtual quorvane_core::Result<void> set_clipboard_image(const image::Rgba& image) = 0;
  // The image the clipboard holds now, asked of its owner (never one kept from an
  // earlier copy of the program's); fails when there is none.
  virtual quorvane_core::Result<image::Rgba> clipboard_image() = 0;
  virtual quorvane_core::Result<void> set_clipboard_text(std::string_view text) = 0;
  // The text on the clipboard; fails when there is none.
  virtual quorvane_core::Result<std::string> clipboard_text() = 0;

  // Opens an "http" or "https" address in the default browser. Any other address
  // (a file, a program, another scheme) is refused with the error "not a web address":
  // the link text never decides what runs.
  quorvane_core::Result<void> open_url(std::string_view url);

  // Handles the desktop's pending events (clipboard requests, dialog leftovers);
  // called once per frame, last before the loop waits. Never blocks.
  virtual void pump_events() = 0;
  // Calls `wake`, from a thread of its own, when the desktop sends something for
  // `pump_events` while the loop waits (another program asking for the clipboard's
  // image), so that it is answered at once rather than when the loop next wakes. At most
  // once after each `pump_events`, so a loop that pumps before each wait is woken only
  // for new events and never kept busy. An empty function stops the watch; a new one
  // replaces the old, which is never called after this returns.
  virtual void wake_on_events(std::function<void()> wake) = 0;

  // The monotonic clock, for deadlines and durations.
  virtual std::chrono::steady_clock::time_point now() const = 0;
  // The wall clock, for dates.
  virtual std::chrono::system_clock::time_point wall_now() const = 0;

 protected:
  // Opens an address `is_web_address` accepted.
  virtual quorvane_core::Result<void> open_web_address(std::string_view url) = 0;
};

// True for an address `open_url` may open: "http://" or "https://" (any letter case)
// followed by a host, with no control characters or spaces.
bool is_web_address(std::string_view url);

// A glob matching "*.ext" in any letter case ("png" gives "*.[pP][nN][gG]").
std::string case_insensitive_glob(std::string_view extension);

// True when the extension of `name` is one of `filter`'s, in any letter case.
bool filter_matches(const FileFilter& filter, std::string_view name);

// The dialogs the program asks for, as the export actions use them, titled in the
// interface's language. Only the folder dialog is given a starting folder.
// One JSON file (filter "JSON": "json"), titled `title` (the action's own words).
std::optional<std::filesystem::path> dialog_open_json(Platform& platform, std::string_view title);
// Save as `default_name`, one filter `label` for `extension`; titled "saveAs".
std::optional<std::filesystem::path> dialog_save(Platform& platform, const I18n& texts, std::string_view default_name,
                                                 std::string_view extension, std::string_view label);
// Titled "chooseFolder", opening in `start` (Platform::pick_folder).
std::optional<std::filesystem::path> dialog_pick_folder(Platform& platform, const I18n& texts,
                                                        const std::filesystem::path& start = {});
// Images (filter "Images": png, jpg, jpeg, webp, gif, bmp, tif, tiff), titled
// "openImage"; at most one path unless `several`; empty when cancelled.
std::vector<std::filesystem::path> dialog_open_images(Platform& platform, const I18n& texts, bool several);

}  // namespace quorvane::shell
