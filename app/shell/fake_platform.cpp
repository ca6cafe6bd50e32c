/*
 * Scripts the desktop's services for tests. Each call first appends a record to `calls`. Dialogs
 * then pop the next queued answer for their kind and notify the dialog parent. Clipboard and
 * address calls can fail once with a queued error. The clipboard holds only the last image or text
 * put on it, and reading it takes two steps: `request_clipboard` marks a kind as waiting, then
 * `take_clipboard_*` returns nothing until `answered` clears that mark.
 */
#include "app/shell/fake_platform.h"

namespace quorvane::shell {
namespace {

template <class T>
T take(std::deque<T>& answers) {
  // An empty queue yields a default value: no paths for open, nullopt for save and folder, which
  // callers see as a cancelled dialog.
  if (answers.empty()) return T{};
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

std::optional<quorvane_core::Error> FakePlatform::failure() {
  if (!display) return quorvane_core::fail(std::string(unavailable));
  // With a display, the kind is reset to Other on every call, even one with no queued message, so
  // a kind set without a message is lost; without a display it is kept.
  const quorvane_core::ErrorKind kind = std::exchange(fail_next_kind, quorvane_core::ErrorKind::Other);
  if (!fail_next) return std::nullopt;
  return quorvane_core::Error{*std::exchange(fail_next, std::nullopt), kind};
}

std::vector<std::filesystem::path> FakePlatform::open_files(std::string_view title,
                                                            const std::vector<FileFilter>& filters, bool several) {
  calls.emplace_back("open", filters, several, std::string(), std::string(title));
  if (!display) return {};
  // The parent hears of the close before the answer is taken, and only when there is a display.
  dialog_closed();
  return take(open_answers);
}

std::optional<std::filesystem::path> FakePlatform::save_file(std::string_view title, std::string_view default_name,
                                                             const std::vector<FileFilter>& filters) {
  calls.emplace_back("save", filters, false, std::string(default_name), std::string(title));
  if (!display) return std::nullopt;
  dialog_closed();
  return take(save_answers);
}

std::optional<std::filesystem::path> FakePlatform::pick_folder(std::string_view title,
                                                              const std::filesystem::path& start) {
  calls.emplace_back("folder", std::vector<FileFilter>{}, false, start.string(), std::string(title));
  if (!display) return std::nullopt;
  dialog_closed();
  return take(folder_answers);
}

void FakePlatform::message_box(MessageLevel level, std::string_view title, std::string_view text) {
  calls.emplace_back("message", std::vector<FileFilter>{}, false, std::string(text), std::string(title), level);
  if (display) dialog_closed();
}

void FakePlatform::dialog_closed() const {
  if (dialog_parent.closed) dialog_parent.closed();
}

quorvane_core::Result<void> FakePlatform::set_clipboard_image(const image::Rgba& image) {
  calls.emplace_back("set_image");
  if (auto error = failure()) return std::move(*error);
  clipboard_image_ = image;
  // Only one kind is held at a time, so a later text read fails after an image is set.
  clipboard_text_.reset();
  return {};
}

quorvane_core::Result<void> FakePlatform::set_clipboard_text(std::string_view text) {
  calls.emplace_back("set_text", std::vector<FileFilter>{}, false, std::string(text));
  if (auto error = failure()) return std::move(*error);
  clipboard_text_ = std::string(text);
  clipboard_image_.reset();
  return {};
}

void FakePlatform::request_clipboard(ClipboardKind kind) {
  calls.emplace_back(kind == ClipboardKind::Image ? "image" : "text");
  requests_[static_cast<std::size_t>(kind)] = true;
}

bool FakePlatform::answered(ClipboardKind kind) {
  bool& waiting = requests_[static_cast<std::size_t>(kind)];
  // Without a display the silent flag is ignored and a waiting request is answered at once; with
  // one, it waits until `clipboard_silent` is cleared.
  if (!waiting || (display && clipboard_silent)) return false;
  waiting = false;
  return true;
}

std::optional<quorvane_core::Result<image::Rgba>> FakePlatform::take_clipboard_image() {
  // Nullopt means the request still waits. Once answered the request is consumed even if the read
  // then fails, so the caller must request again.
  if (!answered(ClipboardKind::Image)) return std::nullopt;
  if (auto error = failure()) return std::move(*error);
  if (!clipboard_image_) return quorvane_core::fail("no image on the clipboard");
  return *clipboard_image_;
}

std::optional<quorvane_core::Result<std::string>> FakePlatform::take_clipboard_text() {
  if (!answered(ClipboardKind::Text)) return std::nullopt;
  if (auto error = failure()) return std::move(*error);
  if (!clipboard_text_) return quorvane_core::fail("no text on the clipboard");
  return *clipboard_text_;
}

quorvane_core::Result<void> FakePlatform::open_web_address(std::string_view url) {
  calls.emplace_back("url", std::vector<FileFilter>{}, false, std::string(url));
  if (auto error = failure()) return std::move(*error);
  return {};
}

}  // namespace quorvane::shell
