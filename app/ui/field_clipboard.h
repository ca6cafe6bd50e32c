#pragma once
// The toolkit's text fields copy and paste through the desktop's clipboard, the one
// Copy image and Paste use, and never wait for its owner (another program, perhaps a
// stopped one): a paste takes the text read ahead from the owner. When the owner has
// not answered yet, frames go on while it is waited for; its text is typed into the
// field that has the keyboard once it comes, and nothing is pasted when it does not
// come within `clipboard_patience`.
#include <chrono>
#include <optional>
#include <string>

#include "app/shell/platform.h"

struct ImGuiIO;

namespace quorvane::ui {

class FieldClipboard {
 public:
  explicit FieldClipboard(shell::Platform& platform) : platform_(platform) {}
  FieldClipboard(const FieldClipboard&) = delete;
  FieldClipboard& operator=(const FieldClipboard&) = delete;

  // Makes it the clipboard of the toolkit's context of `io`, which it must outlive.
  void install(ImGuiIO& io);

  // Once per frame, before the toolkit's frame starts: types the owner's text into `io`
  // once it came for a paste that waited. True once the owner of a paste's clipboard
  // has been silent for too long: nothing was pasted.
  bool step(ImGuiIO& io);
  // When the wait for the owner ends, while a paste waits: the loop runs a frame then.
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return waiting_until_; }

 private:
  static const char* paste(void* self);
  static void copy(void* self, const char* text);

  shell::Platform& platform_;
  std::string pasted_;  // the text the toolkit was last handed; it reads it from here
  std::optional<std::chrono::steady_clock::time_point> waiting_until_;
  bool silent_ = false;  // a paste met an owner known to be silent
};

}  // namespace quorvane::ui
