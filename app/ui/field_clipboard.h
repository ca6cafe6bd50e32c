#pragma once
// The toolkit's text fields copy and paste through the desktop's clipboard, the one
// Copy image and Paste use, and never wait for its owner (another program, perhaps a
// slow or stopped one). A paste the owner answers at once (the program's own copy)
// pastes at once. Otherwise frames go on while the owner is asked, and its answer is
// pasted into the field where Ctrl+V was pressed, of the document shown then, by the
// toolkit's own paste replayed in a frame of its own: it replaces the selection, or goes
// in at the cursor, through the field's filter and length limit, as a paste made at
// once, and as many times as Ctrl+V was pressed there meanwhile. Either way the field is
// handed only what it takes, what its filter lets through up to what its length limit
// leaves room for (the toolkit would refuse a longer text whole): a paste costs what
// the field can hold, however large the text or the count of presses. Nothing is pasted
// anywhere once the user has left that field or another document is shown (the same
// field of another tab is another field), or when the owner gives up sending (as
// `shell::PasteWait` tells).
#include <chrono>
#include <cstddef>
#include <cstdint>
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

  // What the next frame does about a paste that waits.
  struct Step {
    // The owner's answer came and the field that asked still has the keyboard: the
    // frame replays the paste shortcut, and that field takes the answer.
    bool paste = false;
    // The paste was given up, and why; `Waiting` when none was. `NoMemory`: the owner's
    // text found no memory here.
    shell::ClipboardWait given_up = shell::ClipboardWait::Waiting;
  };
  // Once per frame, before the toolkit's frame starts, with its context current;
  // `document` names the document the frame shows.
  Step step(std::uint64_t document);
  // When the wait for the owner gives up, while a paste waits: the loop runs a frame then.
  std::optional<std::chrono::steady_clock::time_point> deadline() const;

 private:
  static const char* paste(void* self);
  static void copy(void* self, const char* text);

  // A paste waiting for the owner's answer, and the field it was asked in.
  struct Waiting {
    unsigned int field = 0;  // the toolkit's id of the field
    std::uint64_t document = 0;
    shell::PasteWait wait;
    std::size_t presses = 1;  // Ctrl+V in the field while it waits, the first included
  };

  shell::Platform& platform_;
  std::uint64_t document_ = 0;  // the one the frame shows
  std::optional<Waiting> waiting_;
  std::optional<std::string> answer_;  // for the replayed paste, as the owner sent it
  std::size_t presses_ = 1;            // and how many times it is pasted
  std::string pasted_;                 // the text the toolkit was last handed; it reads it from here
  bool no_memory_ = false;             // a paste answered at once found no memory: the next step says so
};

}  // namespace quorvane::ui
