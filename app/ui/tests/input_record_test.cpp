/*
 * Tests of InputRecord, which gathers the platform's events between frames (keys, characters,
 * dropped paths, scroll and cuts) and hands them out through take() as one FrameInput. take() also
 * carries the pixel density and inner size it is given, and it empties the record up to the first
 * cut. active() tells whether anything still waits, and that includes segments left behind a cut.
 */
#include "app/ui/input_record.h"

#include <gtest/gtest.h>

namespace quorvane::ui {
namespace {

using shell::KeyAction;
using shell::KeyEvent;
using shell::Mods;

TEST(InputRecord, KeepsAKeyPressedAndReleasedBetweenTwoFrames) {
  InputRecord record;
  EXPECT_FALSE(record.active());
  Mods ctrl;
  ctrl.ctrl = true;
  Mods shift;
  shift.shift = true;
  // The key name is stored in lower case, so "Z" comes back as "z" in the expected events.
  record.key(90, 52, KeyAction::Press, ctrl, "Z");
  record.key(90, 52, KeyAction::Repeat, ctrl, "z");
  record.key(90, 52, KeyAction::Release, ctrl, "z");
  record.key(340, 50, KeyAction::Press, shift, "");
  EXPECT_TRUE(record.active());
  // take's arguments come back as pixels_per_point, inner_w and inner_h, here 2, 680 and 430.
  const shell::FrameInput input = record.take(2.0f, 680.0f, 430.0f);
  // The last field is consumed, which is false when an event is recorded.
  const std::vector<KeyEvent> want = {{90, 52, KeyAction::Press, ctrl, "z", false},
                                      {90, 52, KeyAction::Repeat, ctrl, "z", false},
                                      {90, 52, KeyAction::Release, ctrl, "z", false},
                                      {340, 50, KeyAction::Press, shift, "", false}};
  EXPECT_EQ(input.keys, want);
  EXPECT_FLOAT_EQ(input.pixels_per_point, 2.0f);
  EXPECT_FLOAT_EQ(input.inner_w, 680.0f);
  EXPECT_FLOAT_EQ(input.inner_h, 430.0f);
  // Shortcuts match the layout's key name with exactly the modifiers held.
  EXPECT_TRUE(input.keys[0].is("z", ctrl));
  EXPECT_TRUE(input.keys[1].is("z", ctrl));
  // is() matches presses and repeats only, and only with exactly the modifiers given.
  EXPECT_FALSE(input.keys[2].is("z", ctrl));  // a release
  // Ctrl is held, so asking with no modifiers does not match.
  EXPECT_FALSE(input.keys[0].is("z"));
  Mods both = ctrl;
  both.shift = true;
  EXPECT_FALSE(input.keys[0].is("z", both));
  KeyEvent consumed = input.keys[0];
  consumed.consumed = true;
  // A consumed event no longer matches, so a shortcut handled once is not handled again.
  EXPECT_FALSE(consumed.is("z", ctrl));
  // The record starts empty again.
  EXPECT_FALSE(record.active());
  // A take from an empty record still gives a FrameInput, with no events in it.
  EXPECT_TRUE(record.take(1.0f, 0.0f, 0.0f).keys.empty());
}

// Input cut where the toolkit's is goes to a later frame: each take gives one frame's.
TEST(InputRecord, ACutGivesWhatFollowsItToTheNextTake) {
  InputRecord record;
  // The two cuts split the input into three segments: the character, the drop and the key.
  record.character(U'5');
  record.cut();
  record.drop({"/tmp/a.png"});
  record.cut();
  record.key(258, 23, KeyAction::Press, {}, "");
  // The first take stops at the first cut, so it holds only "5".
  EXPECT_EQ(record.take(1.0f, 1.0f, 1.0f).text, "5");
  EXPECT_TRUE(record.active()) << "what waits is no input";
  const shell::FrameInput second = record.take(1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(second.text.empty());
  // The second segment holds only the drop, and the key stays for the next take.
  EXPECT_EQ(second.dropped, (std::vector<std::filesystem::path>{"/tmp/a.png"}));
  EXPECT_TRUE(record.active());
  const shell::FrameInput third = record.take(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(third.keys.size(), 1u);
  EXPECT_TRUE(third.dropped.empty());
  // After the third take nothing waits, and a fourth take comes back empty.
  EXPECT_FALSE(record.active());
  EXPECT_TRUE(record.take(1.0f, 1.0f, 1.0f).keys.empty());
}

TEST(InputRecord, GathersTextDropsAndScroll) {
  InputRecord record;
  // Characters are stored as UTF-8 text. 0xD800 is a surrogate and 0x110000 lies past the last
  // code point.
  for (const char32_t c : {U'a', U'é', U'◆', U'😀', char32_t{0xD800}, char32_t{0x110000}}) record.character(c);
  record.drop({"/tmp/a.png"});
  // Drops accumulate in arrival order across calls.
  record.drop({"/tmp/b.png", "/tmp/c.json"});
  // Scroll deltas add up: x is 0 − 0.5 = −0.5 and y is 1 + 2 = 3.
  record.scroll(0.0, 1.0);
  record.scroll(-0.5, 2.0);
  const shell::FrameInput input = record.take(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(input.text, "aé◆😀");  // surrogates and values past U+10FFFF are dropped
  EXPECT_EQ(input.dropped, (std::vector<std::filesystem::path>{"/tmp/a.png", "/tmp/b.png", "/tmp/c.json"}));
  EXPECT_FLOAT_EQ(input.scroll_x, -0.5f);
  EXPECT_FLOAT_EQ(input.scroll_y, 3.0f);
  EXPECT_FALSE(input.files_hovering);
  // No zoom was recorded, so zoom_delta stays at 1.
  EXPECT_FLOAT_EQ(input.zoom_delta, 1.0f);
  // The first take emptied the record, so the next one starts from nothing.
  const shell::FrameInput next = record.take(1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(next.text.empty());
  EXPECT_TRUE(next.dropped.empty());
  EXPECT_FLOAT_EQ(next.scroll_y, 0.0f);
}

}  // namespace
}  // namespace quorvane::ui
