#pragma once
// Identifier clashes between the GUI toolkit's items, found in every test program of
// the interface. Two items of one window added under one identifier in one frame share
// their hover, press and keyboard focus: typing into the second reaches the first, or
// nothing. The toolkit (1.86) does not look for this itself, so these programs are
// linked with its item registration (ImGui::ItemAdd) wrapped by the linker: every item
// that the toolkit's widgets, its tables and the program's widgets add passes through
// id_clashes.cpp first, and an item whose identifier an earlier item of the same window
// took in the same frame fails the running test, naming the window, the identifier and
// both rectangles (each clash once while its GUI context lives). Child windows and
// groups, which the toolkit adds from inside its own core, are not seen; the items in a
// child window are checked as a window of their own.
#include <string>
#include <vector>

namespace quorvane::ui::test {

// While one lives, clashes are collected here instead of failing the running test: for
// a test that shows the check at work.
class CaughtClashes {
 public:
  CaughtClashes();
  ~CaughtClashes();
  CaughtClashes(const CaughtClashes&) = delete;
  CaughtClashes& operator=(const CaughtClashes&) = delete;

  // One line per clash seen since this was made.
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The number of items seen with a non-zero identifier since the program started: shows
// that the check is in place (a program linked without it sees none).
long items_checked();

}  // namespace quorvane::ui::test
