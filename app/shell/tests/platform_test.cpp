/*
 * Checks the shell's desktop services: which web addresses may be opened, how file filters match
 * extensions, the dialog helpers, the fake platform's clipboard and clocks, paste timing, and how
 * platforms behave with no display. Most tests drive `FakePlatform`, which takes queued answers in
 * order and records each request in `calls`. The tests then compare those records with what should
 * have reached the desktop. The last test runs the same no-display checks against the GTK
 * platform, so both platforms are held to one contract.
 */
#include "app/shell/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "app/shell/fake_platform.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/i18n.h"

namespace quorvane::shell {

// gtest finds this overload by argument-dependent lookup and uses it to print a `ClipboardWait` by
// name, not as a number, in failure messages.
void PrintTo(ClipboardWait w, std::ostream* os) {
  constexpr const char* names[] = {"Waiting", "Silent", "Incomplete"};
  *os << names[static_cast<int>(w)];
}

namespace {

using Paths = std::vector<std::filesystem::path>;

// The image filter that `dialog_open_images` is expected to pass, shared with the no-display
// checks; its extensions are matched in any letter case.
const FileFilter images{"Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"}};

TEST(WebAddress, OnlyHttpAndHttpsWithAHostOpen) {
  struct Case {
    const char* url;
    bool ok;
  };
  // A scheme matches in any letter case, but a host is required, and whitespace anywhere, even a
  // single leading space, refuses the address.
  for (const Case& c : {Case{"https://quorvane.example/", true}, Case{"http://example.org/a?b=c#d", true},
                        Case{"HTTPS://EXAMPLE.ORG", true}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}, Case{"/usr/bin/xterm", false}, Case{"https://", false},
                        Case{"https:///path", false}, Case{"https://a b", false}, Case{"https://a\nb", false},
                        Case{"ftp://example.org", false}, Case{"", false}, Case{" https://example.org", false}}) {
    EXPECT_EQ(is_web_address(c.url), c.ok) << c.url;
  }
  // The fake applies the same check before recording, so a refused address returns an error and
  // leaves no entry in `calls`.
  FakePlatform fake;
  EXPECT_TRUE(fake.open_url("https://example.org").ok());
  const auto refused = fake.open_url("file:///etc/passwd");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not a web address");
  ASSERT_EQ(fake.calls.size(), 1u);  // the refused address never reached the desktop
  EXPECT_EQ(fake.calls[0].text, "https://example.org");
}

TEST(FileFilters, MatchExtensionsInAnyLetterCase) {
  // Each letter becomes a two-case bracket and a digit stays as it is, so "mp4" gives
  // "*.[mM][pP]4".
  EXPECT_EQ(case_insensitive_glob("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(case_insensitive_glob("tif"), "*.[tT][iI][fF]");
  EXPECT_EQ(case_insensitive_glob("mp4"), "*.[mM][pP]4");
  // Other characters are bracketed alone, so '*' inside the extension matches only a literal star.
  EXPECT_EQ(case_insensitive_glob("a*b"), "*.[aA][*][bB]");  // glob characters match only themselves
  // Only the text after the last dot counts, and it must equal a listed extension whole:
  // "a.b.TIFF" matches, while "scan.pn" and "scan.png.txt" do not.
  for (const char* name : {"scan.png", "SCAN.PNG", "Scan.Png", "a.b.TIFF", "photo.JPeG"})
    EXPECT_TRUE(filter_matches(images, name)) << name;
  for (const char* name : {"scan.png.txt", "png", "scan.", "scan.pn", "scan.svg"})
    EXPECT_FALSE(filter_matches(images, name)) << name;
}

TEST(Dialogs, AskWithTheFiltersOfEachKind) {
  FakePlatform fake;
  // Each dialog call takes the next queued answer of its kind; once a queue is empty, the dialog
  // counts as cancelled.
  fake.open_answers = {{"/in/a.json"}, {"/in/a.png", "/in/b.png"}, {"/in/c.png", "/in/d.png"}};
  fake.save_answers = {std::filesystem::path("/out/plates.pdf")};
  fake.folder_answers = {std::filesystem::path("/out")};

  const I18n en(Lang::En);
  const I18n fr(Lang::Fr);
  EXPECT_EQ(dialog_open_json(fake, "Load project…"), std::filesystem::path("/in/a.json"));
  EXPECT_EQ(dialog_open_images(fake, en, true), (Paths{"/in/a.png", "/in/b.png"}));
  // Without several allowed the list holds at most one path, whatever comes back.
  EXPECT_EQ(dialog_open_images(fake, fr, false), (Paths{"/in/c.png"}));
  EXPECT_EQ(dialog_save(fake, en, "demo_plates.pdf", "pdf", "PDF"), std::filesystem::path("/out/plates.pdf"));
  EXPECT_EQ(dialog_pick_folder(fake, fr, "/out/last"), std::filesystem::path("/out"));
  // Nothing queued: cancelled.
  EXPECT_EQ(dialog_open_json(fake, "Importer…"), std::nullopt);
  EXPECT_TRUE(dialog_open_images(fake, en, true).empty());
  EXPECT_EQ(dialog_save(fake, fr, "x.png", "png", "PNG"), std::nullopt);
  EXPECT_EQ(dialog_pick_folder(fake, en), std::nullopt);

  // Each dialog is titled in the language of the texts it was given.
  using Call = FakePlatform::Call;
  // Each record holds the dialog kind, the filters, whether several files may be chosen, the
  // suggested name or folder, and the title, in the order the calls were made.
  const std::vector<Call> want = {
      Call("open", {{"JSON", {"json"}}}, false, "", "Load project…"),
      Call("open", {images}, true, "", "Open an image"),
      Call("open", {images}, false, "", "Ouvrir une image"),
      Call("save", {{"PDF", {"pdf"}}}, false, "demo_plates.pdf", "Save as…"),
      Call("folder", {}, false, "/out/last", "Choisir un dossier"),
      Call("open", {{"JSON", {"json"}}}, false, "", "Importer…"),
      Call("open", {images}, true, "", "Open an image"),
      Call("save", {{"PNG", {"png"}}}, false, "x.png", "Enregistrer sous…"),
      Call("folder", {}, false, "", "Choose a folder"),
  };
  EXPECT_EQ(fake.calls, want);
}

// The image (the text) asked of the fake's clipboard, once answered.
std::optional<quorvane_core::Result<image::Rgba>> asked_image(FakePlatform& fake) {
  fake.request_clipboard(ClipboardKind::Image);
  return fake.take_clipboard_image();
}
std::optional<quorvane_core::Result<std::string>> asked_text(FakePlatform& fake) {
  fake.request_clipboard(ClipboardKind::Text);
  return fake.take_clipboard_text();
}

TEST(FakePlatform, KeepsTheClipboardAndTheClocks) {
  FakePlatform fake;
  // An empty clipboard still answers at once, but with an error rather than nothing.
  ASSERT_TRUE(asked_image(fake).has_value());
  EXPECT_FALSE(asked_image(fake)->ok());
  const image::Rgba image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(fake.set_clipboard_image(image).ok());
  EXPECT_EQ(**asked_image(fake), image);
  EXPECT_FALSE(asked_text(fake)->ok()) << "an image read as a text";
  ASSERT_TRUE(fake.set_clipboard_text("Quorvane").ok());
  EXPECT_EQ(**asked_text(fake), "Quorvane");
  EXPECT_FALSE(asked_image(fake)->ok()) << "a copied text left the image on the clipboard";
  ASSERT_TRUE(fake.set_clipboard_image(image).ok());
  // `fail_next` turns only the next answer into that error text and is then cleared.
  fake.fail_next = "clipboard owner went away";
  const auto failed = asked_image(fake);
  ASSERT_FALSE(failed->ok());
  EXPECT_EQ(failed->error(), "clipboard owner went away");
  EXPECT_TRUE(asked_image(fake)->ok());  // the failure is taken once
  EXPECT_EQ(fake.take_clipboard_image(), std::nullopt) << "an answer taken twice";

  // An owner that does not answer keeps a request waiting until it does; what it sent
  // meanwhile is heard only for a request that waits.
  fake.clipboard_silent = true;
  EXPECT_EQ(asked_image(fake), std::nullopt);
  EXPECT_EQ(asked_text(fake), std::nullopt);
  fake.clipboard_sent = fake.now();
  EXPECT_EQ(fake.clipboard_heard(ClipboardKind::Image), (ClipboardHeard{fake.now(), true}));
  fake.clipboard_silent = false;
  EXPECT_TRUE(fake.take_clipboard_image()->ok());
  EXPECT_EQ(fake.clipboard_heard(ClipboardKind::Image), std::nullopt) << "heard for a request answered";
  EXPECT_FALSE(fake.take_clipboard_text()->ok());
  // The requests are dropped while the owner is silent, so turning `clipboard_silent` off
  // afterwards must find nothing left to answer.
  fake.clipboard_sent.reset();
  fake.clipboard_silent = true;
  for (const ClipboardKind kind : {ClipboardKind::Image, ClipboardKind::Text}) {
    fake.request_clipboard(kind);
    fake.drop_clipboard_request(kind);
  }
  fake.clipboard_silent = false;
  EXPECT_EQ(fake.take_clipboard_image(), std::nullopt) << "a request given up was answered";
  EXPECT_EQ(fake.take_clipboard_text(), std::nullopt) << "a request given up was answered";

  const auto t0 = fake.now();
  const auto w0 = fake.wall_now();
  EXPECT_EQ(fake.now(), t0);
  // `advance` moves the steady clock and the wall clock together, by the same amount.
  fake.advance(std::chrono::milliseconds(160));
  EXPECT_EQ(fake.now() - t0, std::chrono::milliseconds(160));
  EXPECT_EQ(fake.wall_now() - w0, std::chrono::milliseconds(160));
  fake.pump_events();
  fake.pump_events();
  EXPECT_EQ(fake.pumps, 2);
  fake.message_box(MessageLevel::Error, "Quorvane", "text");
  EXPECT_EQ(fake.calls.back(),
            FakePlatform::Call("message", {}, false, "text", "Quorvane", MessageLevel::Error));
}

// A paste gives up on a silent owner after the patience, and waits on while the owner
// sends, the patience counting from its last piece, for a minute at most. Each way of
// giving up is said.
TEST(PasteWait, GivesUpOnSilenceAndWaitsWhileTheOwnerSendsForAMinuteAtMost) {
  using namespace std::chrono_literals;
  using W = ClipboardWait;
  // The request is made at 100 s on the steady clock, and every case is an offset from that
  // moment. The patience is 3000 ms from the request or from the last piece heard. A piece heard
  // at 2500 ms moves the deadline to 5500 ms. A piece heard at 59000 ms would give 62000 ms, but
  // the one-minute cap cuts that to 60000 ms, so the result is TooSlow.
  const std::chrono::steady_clock::time_point asked{100s};
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> heard_after;  // none: nothing sent
    std::chrono::milliseconds now_after;
    W want;
    // Hearing only that formats are missing moves the deadline like any piece, but giving up then
    // counts as Silent rather than Incomplete.
    bool content = true;  // false: what was heard only said that formats are missing
  };
  const Case cases[] = {
      {"a silent owner, within the patience", std::nullopt, 2999ms, W::Waiting},
      {"a silent owner, at the patience", std::nullopt, 3000ms, W::Silent},
      {"still coming", 2500ms, 5000ms, W::Waiting},
      {"an owner that stopped sending", 2500ms, 5500ms, W::Incomplete},
      {"a trickle, just before the minute", 59000ms, 59999ms, W::Waiting},
      {"a trickle, at the minute", 59000ms, 60000ms, W::TooSlow},
      {"stopped a while before the minute", 50000ms, 53000ms, W::Incomplete},
      {"no format held, said within the patience", 2500ms, 5000ms, W::Waiting, false},
      {"quit after saying a format is missing", 2500ms, 5500ms, W::Silent, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A `PasteWait` holds only the moment of the request, so `at` answers from `now` and what was
    // heard alone and can be called again freely.
    const PasteWait wait{asked};
    const auto heard = c.heard_after ? std::optional(ClipboardHeard{asked + *c.heard_after, c.content}) : std::nullopt;
    EXPECT_EQ(wait.at(asked + c.now_after, heard), c.want);
    // The deadline is the moment it stops waiting.
    EXPECT_EQ(wait.at(wait.deadline(heard) - 1ns, heard), W::Waiting);
    EXPECT_NE(wait.at(wait.deadline(heard), heard), W::Waiting);
  }
  const I18n en(Lang::En);
  EXPECT_EQ(en.t(given_up_key(W::Silent)), "The program holding the clipboard did not answer: nothing was pasted.");
  EXPECT_EQ(en.t(given_up_key(W::Incomplete)),
            "The program holding the clipboard did not finish sending it: nothing was pasted.");
  EXPECT_EQ(I18n(Lang::Fr).t(given_up_key(W::Incomplete)),
            "Le programme qui détient le presse-papiers n’a pas fini de l’envoyer : rien n’a été collé.");
  EXPECT_EQ(en.t(given_up_key(W::TooSlow)),
            "The program holding the clipboard was still sending it after a minute: nothing was pasted.");
  // Waiting has no message, so its key is empty.
  EXPECT_EQ(given_up_key(W::Waiting), "");
}

// Without a display every service answers at once, as cancelled or unavailable.
void expect_unavailable(Platform& p) {
  EXPECT_FALSE(p.available());
  EXPECT_TRUE(p.open_files("Open an image", {images}, true).empty());
  EXPECT_EQ(p.save_file("Save as…", "a.png", {{"PNG", {"png"}}}), std::nullopt);
  EXPECT_EQ(p.pick_folder("Choose a folder", "/"), std::nullopt);
  p.message_box(MessageLevel::Error, "Quorvane", "no display");
  // Each of the three actions must fail with exactly the `unavailable` text, not merely fail.
  for (const auto& r : {p.set_clipboard_image(image::Rgba{1, 1, {0, 0, 0, 255}}), p.set_clipboard_text("x"),
                        p.open_url("https://example.org")}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), unavailable);
  }
  p.request_clipboard(ClipboardKind::Image);
  const auto image = p.take_clipboard_image();
  // With no display, a clipboard request is answered in the same call and is never left pending.
  ASSERT_TRUE(image.has_value()) << "no answer at once";
  ASSERT_FALSE(image->ok());
  EXPECT_EQ(image->error(), unavailable);
  p.request_clipboard(ClipboardKind::Text);
  const auto text = p.take_clipboard_text();
  ASSERT_TRUE(text.has_value()) << "no answer at once";
  ASSERT_FALSE(text->ok());
  EXPECT_EQ(text->error(), unavailable);
  p.pump_events();
}

TEST(FakePlatform, AnswersLikeADesktopWithoutDisplay) {
  FakePlatform fake;
  fake.display = false;
  // The queued answer is still there afterwards, which shows that no dialog took it.
  fake.open_answers = {{"/in/a.png"}};  // never given: there is no dialog
  expect_unavailable(fake);
  EXPECT_EQ(fake.open_answers.size(), 1u);
}

// Removing both display variables leaves GTK with no display to find. The change lasts for the
// rest of the test process.
TEST(GtkPlatform, AnswersAtOnceWithoutDisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto gtk = make_gtk_platform();
  expect_unavailable(*gtk);
  // The clocks still work without a display: the wall clock reads at or after the epoch, and the
  // steady clock never goes backwards.
  EXPECT_GE(gtk->wall_now().time_since_epoch().count(), 0);
  const auto t0 = gtk->now();
  EXPECT_LE(t0, gtk->now());
}

}  // namespace
}  // namespace quorvane::shell
