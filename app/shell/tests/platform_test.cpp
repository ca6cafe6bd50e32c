#include "app/shell/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/fake_platform.h"
#include "app/shell/gtk_platform.h"

namespace quorvane::shell {

void PrintTo(const ClipboardText& t, std::ostream* os) {
  constexpr const char* states[] = {"Known", "Asking", "Silent"};
  *os << states[static_cast<int>(t.state)] << " " << (t.text ? "\"" + *t.text + "\"" : std::string("(no text)"));
}

namespace {

using Paths = std::vector<std::filesystem::path>;

const FileFilter images{"Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff"}};

TEST(WebAddress, OnlyHttpAndHttpsWithAHostOpen) {
  struct Case {
    const char* url;
    bool ok;
  };
  for (const Case& c : {Case{"https://quorvane.example/", true}, Case{"http://example.org/a?b=c#d", true},
                        Case{"HTTPS://EXAMPLE.ORG", true}, Case{"file:///etc/passwd", false},
                        Case{"javascript:alert(1)", false}, Case{"/usr/bin/xterm", false}, Case{"https://", false},
                        Case{"https:///path", false}, Case{"https://a b", false}, Case{"https://a\nb", false},
                        Case{"ftp://example.org", false}, Case{"", false}, Case{" https://example.org", false}}) {
    EXPECT_EQ(is_web_address(c.url), c.ok) << c.url;
  }
  FakePlatform fake;
  EXPECT_TRUE(fake.open_url("https://example.org").ok());
  const auto refused = fake.open_url("file:///etc/passwd");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not a web address");
  ASSERT_EQ(fake.calls.size(), 1u);  // the refused address never reached the desktop
  EXPECT_EQ(fake.calls[0].text, "https://example.org");
}

TEST(FileFilters, MatchExtensionsInAnyLetterCase) {
  EXPECT_EQ(case_insensitive_glob("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(case_insensitive_glob("tif"), "*.[tT][iI][fF]");
  EXPECT_EQ(case_insensitive_glob("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(case_insensitive_glob("a*b"), "*.[aA][*][bB]");  // glob characters match only themselves
  for (const char* name : {"scan.png", "SCAN.PNG", "Scan.Png", "a.b.TIFF", "photo.JPeG"})
    EXPECT_TRUE(filter_matches(images, name)) << name;
  for (const char* name : {"scan.png.txt", "png", "scan.", "scan.pn", "scan.svg"})
    EXPECT_FALSE(filter_matches(images, name)) << name;
}

TEST(Dialogs, AskWithTheFiltersOfEachKind) {
  FakePlatform fake;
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

// The image asked of the fake's clipboard, once answered.
std::optional<quorvane_core::Result<image::Rgba>> asked_image(FakePlatform& fake) {
  fake.request_clipboard_image();
  return fake.take_clipboard_image();
}

TEST(FakePlatform, KeepsTheClipboardAndTheClocks) {
  FakePlatform fake;
  ASSERT_TRUE(asked_image(fake).has_value());
  EXPECT_FALSE(asked_image(fake)->ok());
  const image::Rgba image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_TRUE(fake.set_clipboard_image(image).ok());
  EXPECT_EQ(**asked_image(fake), image);
  EXPECT_EQ(fake.clipboard_text(), ClipboardText{});
  ASSERT_TRUE(fake.set_clipboard_text("Quorvane").ok());
  EXPECT_EQ(fake.clipboard_text(), (ClipboardText{ClipboardText::State::Known, "Quorvane"}));
  EXPECT_FALSE(asked_image(fake)->ok()) << "a copied text left the image on the clipboard";
  ASSERT_TRUE(fake.set_clipboard_image(image).ok());
  fake.fail_next = "clipboard owner went away";
  const auto failed = asked_image(fake);
  ASSERT_FALSE(failed->ok());
  EXPECT_EQ(failed->error(), "clipboard owner went away");
  EXPECT_TRUE(asked_image(fake)->ok());  // the failure is taken once
  EXPECT_EQ(fake.take_clipboard_image(), std::nullopt) << "an answer taken twice";

  // An owner that does not answer keeps a request waiting until it does.
  fake.clipboard_silent = true;
  EXPECT_EQ(asked_image(fake), std::nullopt);
  EXPECT_EQ(fake.clipboard_text().state, ClipboardText::State::Asking);
  fake.clipboard_silent = false;
  EXPECT_TRUE(fake.take_clipboard_image()->ok());
  fake.clipboard_silent = true;
  fake.request_clipboard_image();
  fake.drop_clipboard_request();
  fake.clipboard_silent = false;
  EXPECT_EQ(fake.take_clipboard_image(), std::nullopt) << "a request given up was answered";

  const auto t0 = fake.now();
  const auto w0 = fake.wall_now();
  EXPECT_EQ(fake.now(), t0);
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

// Without a display every service answers at once, as cancelled or unavailable.
void expect_unavailable(Platform& p) {
  EXPECT_FALSE(p.available());
  EXPECT_TRUE(p.open_files("Open an image", {images}, true).empty());
  EXPECT_EQ(p.save_file("Save as…", "a.png", {{"PNG", {"png"}}}), std::nullopt);
  EXPECT_EQ(p.pick_folder("Choose a folder", "/"), std::nullopt);
  p.message_box(MessageLevel::Error, "Quorvane", "no display");
  for (const auto& r : {p.set_clipboard_image(image::Rgba{1, 1, {0, 0, 0, 255}}), p.set_clipboard_text("x"),
                        p.open_url("https://example.org")}) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), unavailable);
  }
  p.request_clipboard_image();
  const auto image = p.take_clipboard_image();
  ASSERT_TRUE(image.has_value()) << "no answer at once";
  ASSERT_FALSE(image->ok());
  EXPECT_EQ(image->error(), unavailable);
  EXPECT_EQ(p.clipboard_text(), ClipboardText{});
  p.pump_events();
}

TEST(FakePlatform, AnswersLikeADesktopWithoutDisplay) {
  FakePlatform fake;
  fake.display = false;
  fake.open_answers = {{"/in/a.png"}};  // never given: there is no dialog
  expect_unavailable(fake);
  EXPECT_EQ(fake.open_answers.size(), 1u);
}

TEST(GtkPlatform, AnswersAtOnceWithoutDisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const auto gtk = make_gtk_platform();
  expect_unavailable(*gtk);
  EXPECT_GE(gtk->wall_now().time_since_epoch().count(), 0);
  const auto t0 = gtk->now();
  EXPECT_LE(t0, gtk->now());
}

}  // namespace
}  // namespace quorvane::shell
