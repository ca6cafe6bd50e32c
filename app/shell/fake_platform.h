#pragma once
// A scripted stand-in for the desktop's services, for tests: each dialog takes the next
// answer the test queued for its kind (a dialog with none queued is cancelled), every
// call is recorded, the clipboard holds what was last put on it, and the clocks stand
// still until the test moves them.
#include <array>
#include <deque>

#include "app/shell/platform.h"

namespace quorvane::shell {

class FakePlatform final : public Platform {
 public:
  // One recorded call: its kind ("open", "save", "folder", "message", "set_image",
  // "image" or "text" (a request), "set_text", "url") and what it was given.
  struct Call {
    Call(std::string kind_, std::vector<FileFilter> filters_ = {}, bool several_ = false, std::string text_ = {},
         std::string title_ = {}, MessageLevel level_ = MessageLevel::Info)
        : kind(std::move(kind_)), filters(std::move(filters_)), several(several_), text(std::move(text_)),
          title(std::move(title_)), level(level_) {}
    std::string kind;
    std::vector<FileFilter> filters;
    bool several = false;
    std::string text;   // default name, starting folder, message text, clipboard text or address
    std::string title;  // the dialog's or message's title
    MessageLevel level = MessageLevel::Info;
    bool operator==(const Call&) const = default;
  };

  // False: every service answers as without a display.
  bool display = true;
  std::deque<std::vector<std::filesystem::path>> open_answers;
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::deque<std::optional<std::filesystem::path>> folder_answers;
  std::optional<image::Rgba> clipboard_image_;
  std::optional<std::string> clipboard_text_;
  // The clipboard's owner does not answer: requests wait. Cleared, a waiting request is
  // answered when next looked at.
  bool clipboard_silent = false;
  // When the silent owner last sent a piece of what a waiting request asked for.
  std::optional<std::chrono::steady_clock::time_point> clipboard_sent;
  // False: what it sent only said that formats are missing, no piece of the content.
  bool clipboard_sent_content = true;
  // Errors the next clipboard or address call fails with instead (taken once), and their
  // kind (taken with it).
  std::optional<std::string> fail_next;
  quorvane_core::ErrorKind fail_next_kind = quorvane_core::ErrorKind::Other;

  std::vector<Call> calls;
  int pumps = 0;
  // What `set_dialog_parent` was last given; its `closed` is called after each dialog.
  DialogParent dialog_parent;
  // What `wake_on_events` was last given.
  std::function<void()> events_wake;
  std::chrono::steady_clock::time_point steady{};
  std::chrono::system_clock::time_point wall{};

  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds by) {
    steady += by;
    wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }

  bool available() const override { return display; }
  std::string unavailable_reason() const override { return display ? std::string() : "no display"; }
  void set_dialog_parent(DialogParent parent) override { dialog_parent = std::move(parent); }
  std::vector<std::filesystem::path> open_files(std::string_view title, const std::vector<FileFilter>& filters,
                                                bool several) override;
  std::optional<std::filesystem::path> save_file(std::string_view title, std::string_view default_name,
                                                 const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                   const std::filesystem::path& start) override;
  void message_box(MessageLevel level, std::string_view title, std::string_view text) override;
  quorvane_core::Result<void> set_clipboard_image(const image::Rgba& image) override;
  quorvane_core::Result<void> set_clipboard_text(std::string_view text) override;
  void request_clipboard(ClipboardKind kind) override;
  std::optional<quorvane_core::Result<image::Rgba>> take_clipboard_image() override;
  std::optional<quorvane_core::Result<std::string>> take_clipboard_text() override;
  void drop_clipboard_request(ClipboardKind kind) override { requests_[static_cast<std::size_t>(kind)] = false; }
  std::optional<ClipboardHeard> clipboard_heard(ClipboardKind kind) const override {
    if (!requests_[static_cast<std::size_t>(kind)] || !clipboard_sent) return std::nullopt;
    return ClipboardHeard{*clipboard_sent, clipboard_sent_content};
  }
  void pump_events() override { ++pumps; }
  void wake_on_events(std::function<void()> wake) override { events_wake = std::move(wake); }
  std::chrono::steady_clock::time_point now() const override { return steady; }
  std::chrono::system_clock::time_point wall_now() const override { return wall; }

 protected:
  quorvane_core::Result<void> open_web_address(std::string_view url) override;

 private:
  // The error the next clipboard or address call fails with, if any.
  std::optional<quorvane_core::Error> failure();
  // After each dialog, as the desktop's do.
  void dialog_closed() const;
  // Whether a request of each kind waits for its answer.
  std::array<bool, 2> requests_{};
  // Takes the waiting request of `kind` once it is answered.
  bool answered(ClipboardKind kind);
};

}  // namespace quorvane::shell
