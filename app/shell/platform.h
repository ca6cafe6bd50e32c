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

// What a paste asks the clipboard for.
enum class ClipboardKind : std::uint8_t { Image, Text };

// How long the clipboard's owner may keep a paste waiting without sending anything.
inline constexpr std::chrono::seconds clipboard_patience{3};
// How long a paste waits in all, however the owner keeps sending.
inline constexpr std::chrono::seconds clipboard_whole_patience{60};

// How a paste's wait for the clipboard's owner stands.
enum class ClipboardWait : std::uint8_t {
  Waiting,     // the owner may still answer
  Silent,      // it sent nothing within the patience
  Incomplete,  // it began to send and did not finish
  TooSlow,     // it was still sending at the whole patience
  NoMemory,    // it sent the content, which found no memory here to be taken in
};

// What the clipboard's owner has sent for a request still waiting.
struct ClipboardHeard {
  // When it last sent something: a piece of the content, or that it holds not one of
  // the formats asked for (then the next is asked).
  std::chrono::steady_clock::time_point last;
  // Whether some of the content came, not only that formats are missing.
  bool content = false;
  bool operator==(const ClipboardHeard&) const = default;
};

// A paste waiting for the clipboard's owner, which may be another program, slow,
// stopped, or sending a large content in many pieces. It is waited for while the owner
// keeps sending, `clipboard_patience` after each piece, and `clipboard_whole_patience`
// after the ask at most. An owner that sent no piece of the content, whatever formats
// it said it lacks, is silent, not incomplete.
struct PasteWait {
  std::chrono::steady_clock::time_point asked;

  // When the wait gives up, given what the owner has sent (none: nothing).
  std::chrono::steady_clock::time_point deadline(std::optional<ClipboardHeard> heard) const;
  // How it stands at `now`.
  ClipboardWait at(std::chrono::steady_clock::time_point now, std::optional<ClipboardHeard> heard) const;
};

// The key of the text that says why a paste was given up: "clipboardSilent",
// "clipboardIncomplete", "clipboardTooSlow" or "clipboardNoMemory"; empty while it waits.
std::string_view given_up_key(ClipboardWait wait);

// The program's window as the dialogs see it. While a dialog runs the window's own
// loop does not: the dialog is kept above the window, and the window is kept alive
// for the window manager, which would otherwise take it for a program that hangs.
struct DialogParent {
  std::uint64_t x_window = 0;  // an X window on the display the services use; 0: none
  // Called every fraction of a second while a dialog runs: answers the window
  // manager's questions to the window, leaving its input for the window.
  std::function<void()> keep_alive;
  // Called each time a dialog has closed, before the call that ran it returns: what
  // the user did on the window meanwhile is for the window to drop.
  std::function<void()> closed;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // False when there is no desktop to talk to (every service then answers at once).
  virtual bool available() const = 0;
  // Why there is none, in a few words for the user ("cannot open the X display :1");
  // empty while `available`.
  virtual std::string unavailable_reason() const = 0;

  // The program's window while it is open; none before it opens and after it closes
  // leaves dialogs on their own.
  virtual void set_dialog_parent(DialogParent parent) = 0;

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

  // The clipboard. Nothing here waits for the clipboard's owner, which may be another
  // program, slow or stopped: what it holds is asked for, and its answer taken later.
  // Nothing is read from another program's copy before a paste asks for it.
  //
  // Puts an image on the clipboard; the desktop keeps asking the program for it, so the
  // events must keep being pumped. Fails unless the program holds the clipboard
  // afterwards (the desktop refused it, or another program took it at once).
  virtual quorvane_core::Result<void> set_clipboard_image(const image::Rgba& image) = 0;
  // The same for a text (a text field's copy).
  virtual quorvane_core::Result<void> set_clipboard_text(std::string_view text) = 0;
  // Asks the clipboard's owner for the `kind` of content it holds now (never one kept
  // from an earlier copy of the program's). The answer comes with a later
  // `pump_events`, which wakes the loop then (the program's own copy answers before
  // this returns), and is taken with `take_clipboard_image` or `take_clipboard_text`.
  // A new request of a kind drops the answer of the earlier one.
  virtual void request_clipboard(ClipboardKind kind) = 0;
  // The answer to the image request, once: the image, or an error when the clipboard
  // holds none; nothing while its owner has not answered, or when nothing was asked.
  virtual std::optional<quorvane_core::Result<image::Rgba>> take_clipboard_image() = 0;
  // The same for the text request.
  virtual std::optional<quorvane_core::Result<std::string>> take_clipboard_text() = 0;
  // Gives up the request of `kind`: nothing more is read for it, from its owner or from
  // whichever program holds the clipboard later, and an answer already read is dropped.
  virtual void drop_clipboard_request(ClipboardKind kind) = 0;
  // What the owner has sent for the request of `kind` still waiting (its content, a
  // piece of one it sends in several, or that it holds not one of the formats asked
  // for); none while it has sent nothing.
  virtual std::optional<ClipboardHeard> clipboard_heard(ClipboardKind kind) const = 0;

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
