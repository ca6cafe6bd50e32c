/*
 * Drives the app's save, copy and project actions through a recording fake platform, whose queued
 * answers are what each dialog returns. Each test renders a small picture, queues an action and
 * runs it. It then checks which dialogs opened, their proposed names and filters, the files
 * written in a temporary folder, and the toast shown. Together the tests pin down how file names
 * are numbered and cut to fit, and how a failing or refused write is reported. They also cover
 * where folder dialogs open, the SVG size limit and how long toasts last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/shell/app.h"
#include "app/shell/tests/app_fixture.h"
#include "core/codec.h"
#include "core/project.h"
#include "app/tests/read_back.h"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using exports::ExportFile;
namespace fs = std::filesystem;

// The file's bytes are the text's characters, so folder contents can be compared as strings.
ExportFile file(std::string name, std::string text) { return {std::move(name), {text.begin(), text.end()}}; }

class Saving : public AppFixture {
 protected:
  // A small grey picture screened by error diffusion, which renders on the first tick;
  // `inks` in place of the default ones when given.
  void rendered(const char* ink_mode, std::vector<quorvane_core::params::Ink> inks = {}) {
    start();
    doc::Doc& d = app->active_doc();
    // A 60 x 40 RGBA picture of value 120 named "scan.png"; its stem "scan" begins the default
    // file names below.
    d.source = doc::Source::from_rgba(60, 40, std::vector<std::uint8_t>(60 * 40 * 4, 120), "scan.png");
    d.state.pat.mode = "ed";
    d.state.img.mode = ink_mode;
    if (!inks.empty()) d.state.img.inks = std::move(inks);
    tick();
    ASSERT_TRUE(d.render_ready);
  }
  void run(AppAction a) {
    app->actions.push_back(std::move(a));
    WindowCommands commands;
    // run_actions consumes the queued action at once, so the platform's recorded calls can be
    // checked right after run returns.
    app->run_actions(commands);
  }
  std::vector<std::string> call_kinds() const {
    std::vector<std::string> out;
    for (const auto& c : platform.calls) out.push_back(c.kind);
    return out;
  }
  fs::path out_dir() {
    const fs::path p = dir.path() / "out";
    // create_directories leaves an existing folder as it is, so out_dir can be called again and
    // keeps the files already there.
    fs::create_directories(p);
    return p;
  }
};

TEST_F(Saving, OnePlateGoesThroughTheSaveDialogAndSeveralThroughTheFolderDialog) {
  // A single-ink mode gives one plate, which goes through the save dialog with the proposed name
  // stem plus "_trame.png".
  rendered("k");
  const fs::path target = out_dir() / "chosen.png";
  platform.save_answers.push_back(target);
  run(AppAction::SavePlatesPng{});
  ASSERT_EQ(call_kinds(), std::vector<std::string>{"save"});
  EXPECT_EQ(platform.calls[0].text, "scan_trame.png");
  EXPECT_EQ(platform.calls[0].filters, (std::vector<FileFilter>{{"PNG", {"png"}}}));
  const auto bytes = files::read_file(target, test::kReadBack);
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->starts_with("\x89PNG"));
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Saved");
  EXPECT_FALSE(app->toast->error);

  // cmyk gives four plates, so the folder dialog is used, and chosen.png from before stays beside
  // them: five files.
  rendered("cmyk");
  platform.calls.clear();
  platform.folder_answers.push_back(out_dir());
  run(AppAction::SavePlatesPng{});
  EXPECT_EQ(call_kinds(), std::vector<std::string>{"folder"});
  const auto written = folder_content(out_dir());
  std::vector<std::string> names;
  for (const auto& [name, content] : written) names.push_back(name);
  EXPECT_EQ(names.size(), 5u) << "chosen.png and four plates";
  EXPECT_EQ(app->toast->text, "Saved");

  // cancelled dialogs: nothing at all
  app->toast.reset();
  platform.calls.clear();
  // With no answers queued, each of the four dialogs is recorded once and returns nothing, so
  // nothing is written and no toast appears.
  for (const AppAction& a : {AppAction{AppAction::SavePlatesPng{}}, AppAction{AppAction::SaveCompositePng{}},
                             AppAction{AppAction::SaveProject{}}, AppAction{AppAction::SavePdf{}}}) {
    run(a);
  }
  EXPECT_EQ(call_kinds(), (std::vector<std::string>{"folder", "save", "save", "save"}));
  // The proposed names are stem plus "_composite.png", "quorvane_" plus stem plus ".json", and
  // stem plus "_plaques.pdf".
  EXPECT_EQ(platform.calls[1].text, "scan_composite.png");
  EXPECT_EQ(platform.calls[2].text, "quorvane_scan.json");
  EXPECT_EQ(platform.calls[3].text, "scan_plaques.pdf");
  EXPECT_FALSE(app->toast);
  EXPECT_EQ(folder_content(out_dir()).size(), 5u);
}

// Every folder dialog (plates and SVG files, batch, animation, video) opens where the
// user last chose a folder, so that a path typed there is taken; the first one gets no
// folder and opens in the home folder.
TEST_F(Saving, FolderDialogsOpenInTheFolderLastChosen) {
  rendered("cmyk");
  // One batch file is given so that the batch action reaches its folder dialog.
  app->batch_files = {"/in/a.png"};
  const fs::path first = out_dir();
  const fs::path second = dir.path() / "second";
  fs::create_directories(second);
  const auto plates = [&] { run(AppAction::SavePlatesPng{}); };
  const auto batch = [&] { run(AppAction::RunBatch{}); };
  const auto animation = [&] { app->start_animation_export(std::nullopt); };
  struct Step {
    const char* what;
    std::function<void()> ask;
    std::optional<fs::path> answer;
    fs::path start;
  };
  // Trace: plates picks first, then two cancelled dialogs both start in first, so a cancel leaves
  // the remembered folder alone. Plates then picks second, and the last batch starts there.
  const Step steps[] = {
      {"the first dialog", plates, first, ""},
      {"a batch, cancelled", batch, std::nullopt, first},
      {"an animation, cancelled", animation, std::nullopt, first},
      {"plates again, elsewhere", plates, second, first},
      {"a batch", batch, std::nullopt, second},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    platform.calls.clear();
    platform.folder_answers.push_back(s.answer);
    s.ask();
    ASSERT_EQ(call_kinds(), std::vector<std::string>{"folder"});
    // The folder a dialog opened in is recorded as the call's text.
    EXPECT_EQ(fs::path(platform.calls[0].text), s.start);
  }
}

TEST_F(Saving, AFolderThatRefusesTheThirdFileKeepsTheOthersAndReportsItsError) {
  start();
  const fs::path folder = out_dir();
  // A directory of that name makes writing c.png fail, yet d.png after it is still written.
  fs::create_directory(folder / "c.png");  // a folder where the third file would go
  platform.folder_answers.push_back(folder);
  app->save_files({file("a.png", "A"), file("b.png", "B"), file("c.png", "C"), file("d.png", "D")}, "png", "PNG");
  EXPECT_EQ(folder_content(folder), (std::vector<std::pair<std::string, std::string>>{
                                        {"a.png", "A"}, {"b.png", "B"}, {"d.png", "D"}}));
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  // rfind(..., 0) == 0 checks that the text starts with the failing path and " : ".
  EXPECT_EQ(app->toast->text.rfind((folder / "c.png").string() + " : ", 0), 0u) << app->toast->text;
  // Error toasts last 5 s from the moment they are shown.
  EXPECT_EQ(app->toast->deadline, platform.now() + 5s);

  // a later success replaces the error with "Saved" for 2.5 s
  app->report_save({});
  EXPECT_EQ(*app->toast, (Toast{"Saved", platform.now() + 2500ms, false}));
}

TEST_F(Saving, FilesOfOneSaveNeverOverwriteEachOther) {
  start();
  const fs::path folder = out_dir();
  platform.folder_answers.push_back(folder);
  // The second x.svg becomes x_2.svg. That name is then taken, so the third file, already called
  // x_2.svg, becomes x_2_2.svg: names are numbered against one another as well as against the
  // folder.
  app->save_files({file("x.svg", "1"), file("x.svg", "2"), file("x_2.svg", "3")}, "svg", "SVG");
  EXPECT_EQ(folder_content(folder), (std::vector<std::pair<std::string, std::string>>{
                                        {"x.svg", "1"}, {"x_2.svg", "2"}, {"x_2_2.svg", "3"}}));
  EXPECT_EQ(app->toast->text, "Saved; 2 file(s) renamed so as not to overwrite another: x_2.svg, x_2_2.svg");
}

TEST_F(Saving, TwoInksOfOneNameLongerThanAFileNameGiveTwoPlates) {
  // 260 characters, longer than a 255-byte file name by itself. The expected names come to 255
  // each: 1 + 250 + 4, and 1 + 248 + 2 + 4 for the numbered one, whose cut leaves room for "_2".
  const std::string ink(260, 'i');
  rendered("spot", {{ink, "#0078BF", 15.0f}, {ink, "#0078BF", 75.0f}});
  platform.folder_answers.push_back(out_dir());
  run(AppAction::SavePlatesPng{});
  std::vector<std::string> names;
  for (const auto& [name, content] : folder_content(out_dir())) names.push_back(name);
  // The plate's name alone is longer than a file name: it loses its end, never the number.
  EXPECT_EQ(names, (std::vector<std::string>{"_" + ink.substr(0, 248) + "_2.png", "_" + ink.substr(0, 250) + ".png"}));
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text,
            "Saved; 1 file(s) renamed so as not to overwrite another: _" + ink.substr(0, 248) + "_2.png");
}

// Two inks of one name give two plate files, the second numbered, and the message
// names it as it names a file numbered in the folder.
TEST_F(Saving, PlatesOfTwoInksOfOneNameAreNamedInTheMessage) {
  rendered("spot", {{"Blue", "#0078BF", 15.0f}, {"Blue", "#0078BF", 75.0f}});
  app->active_doc().state.img.svgOut = "files";  // one SVG per plate
  struct Case {
    const char* name;
    AppAction action;
    const char* ext;
  };
  const Case cases[] = {{"PNG plates", AppAction::SavePlatesPng{}, ".png"}, {"SVG plates", AppAction::SaveSvg{}, ".svg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.path() / c.name;
    fs::create_directories(folder);
    platform.folder_answers.push_back(folder);
    run(c.action);
    std::vector<std::string> names;
    for (const auto& [name, content] : folder_content(folder)) names.push_back(name);
    // The second plate of the same ink gets "_2", in both PNG and SVG.
    EXPECT_EQ(names, (std::vector<std::string>{std::string("scan_Blue") + c.ext, std::string("scan_Blue_2") + c.ext}));
    ASSERT_TRUE(app->toast);
    // A save with a rename is shown as an error toast, though every file was written.
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text,
              std::string("Saved; 1 file(s) renamed so as not to overwrite another: scan_Blue_2") + c.ext);
  }
}

TEST_F(Saving, ALinkAtANameTheProgramMadeIsReplacedAndOneTheUserChoseIsFollowed) {
  rendered("cmyk");
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path precious = dir.write("elsewhere/precious.png", "precious");
  // scan_C.png is a name the program makes for one of the cmyk plates. A link there is removed and
  // a plain file written in its place, while the file it pointed to keeps its content.
  fs::create_symlink(precious, out_dir() / "scan_C.png");
  platform.folder_answers.push_back(out_dir());
  run(AppAction::SavePlatesPng{});
  EXPECT_EQ(app->toast->text, "Saved");
  EXPECT_EQ(files::read_file(precious, test::kReadBack).value(), "precious");
  EXPECT_FALSE(fs::is_symlink(out_dir() / "scan_C.png"));
  EXPECT_TRUE(files::read_file(out_dir() / "scan_C.png", test::kReadBack).value().starts_with("\x89PNG"));

  // A name picked in a save dialog may be a link to where the user keeps the file.
  const fs::path kept = dir.write("elsewhere/kept.png", "old");
  fs::create_symlink(kept, out_dir() / "chosen.png");
  // This name is picked in the save dialog, so the link is kept and written through, and kept.png
  // receives the PNG.
  platform.save_answers.push_back(out_dir() / "chosen.png");
  run(AppAction::SaveCompositePng{});
  EXPECT_EQ(app->toast->text, "Saved");
  EXPECT_TRUE(fs::is_symlink(out_dir() / "chosen.png"));
  EXPECT_TRUE(files::read_file(kept, test::kReadBack).value().starts_with("\x89PNG"));
}

TEST_F(Saving, ASaveNeverReplacesTheDocumentsPicture) {
  // A picture of 255 bytes named like its own plate: a stem of 251 whose plate name,
  // cut to fit, would be the picture's name.
  const std::string x(245, 'x');
  const fs::path folder = out_dir();
  const std::string picture = x + "_trame.png";
  {
    std::vector<std::uint8_t> grey(60 * 40 * 3, 120);
    // PNG colour type 2 with 8 bits is 8-bit RGB, matching the three bytes per pixel of grey.
    const auto png = quorvane_core::codec::png_encode(60, 40, 2, 8, grey, std::nullopt);
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(files::write_file(folder / picture, *png).ok());
  }
  const auto before = files::read_file(folder / picture, test::kReadBack);
  ASSERT_TRUE(before.ok());
  start();
  app->open_image_path((folder / picture).string(), false);
  doc::Doc& d = app->active_doc();
  ASSERT_EQ(d.name, picture);
  d.state.pat.mode = "ed";
  // Opening a file may take several ticks, so up to 20 ticks of 500 ms wait for the render.
  for (int i = 0; i < 20 && !d.render_ready; ++i) tick(500ms);
  ASSERT_TRUE(d.render_ready);

  // The name proposed, kept in the picture's folder: numbered, and said so.
  platform.save_answers.push_back(folder / picture);
  run(AppAction::SavePlatesPng{});
  ASSERT_EQ(call_kinds(), std::vector<std::string>{"save"});
  EXPECT_EQ(platform.calls[0].text, picture);
  // 243 + "_trame_2.png" is 255: the stem is cut two more characters to make room for the number.
  const std::string numbered = x.substr(0, 243) + "_trame_2.png";
  EXPECT_TRUE(fs::exists(folder / numbered));
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, "Saved; 1 file(s) renamed so as not to overwrite another: " + numbered);

  // The picture chosen in the dialog under another name than the one proposed: refused.
  platform.calls.clear();
  platform.save_answers.push_back(folder / picture);
  // The proposed 241 + "_composite.png" (255) differs from the picture's name, yet the answer is
  // the picture itself, so the write is refused instead of numbered.
  run(AppAction::SaveCompositePng{});
  ASSERT_EQ(call_kinds(), std::vector<std::string>{"save"});
  EXPECT_EQ(platform.calls[0].text, x.substr(0, 241) + "_composite.png");
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, "Not written: " + (folder / picture).string() + " is this document\u2019s picture.");

  // The picture is byte for byte unchanged, and the folder holds only it and the numbered plate.
  EXPECT_EQ(files::read_file(folder / picture, test::kReadBack).value(), *before);
  std::vector<std::string> names;
  for (const auto& [name, content] : folder_content(folder)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{numbered, picture}));
}

// Copy image says it copied only when the desktop took the copy; else it says the copy
// failed, and the clipboard keeps what it held.
TEST_F(Saving, CopyImageSaysWhatTheDesktopDidWithTheCopy) {
  rendered("k");
  run(AppAction::CopyComposite{});
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Image copied to clipboard");
  EXPECT_FALSE(app->toast->error);
  ASSERT_TRUE(platform.clipboard_image_);
  EXPECT_EQ(platform.clipboard_image_->width, 60u);

  platform.clipboard_image_.reset();
  // The platform's next call fails, so the clipboard stays empty.
  platform.fail_next = "the desktop did not take the copy";
  run(AppAction::CopyComposite{});
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, "Clipboard copy failed");
  EXPECT_TRUE(app->toast->error);
  EXPECT_FALSE(platform.clipboard_image_);
}

TEST_F(Saving, SvgIsRefusedAbove24Megapixels) {
  rendered("k");
  doc::Doc& d = app->active_doc();
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float scale;
    std::uint64_t pixels;
    bool refused;
  };
  // 24,000,001 is prime, beyond any texture side: 24,000,002 is the next size above.
  const Case cases[] = {{"6000 x 4000", 60, 40, 10000.0f, 24'000'000, false},
                        {"2557 x 9386", 70, 257, 3652.24f, 24'000'002, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 60 x 40 at scale 10000 gives 6000 x 4000 = 24,000,000. 70 x 257 at 3652.24 gives 2557 x 9386
    // = 24,000,002.
    d.source = doc::Source::from_rgba(c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4, 90), "big.png");
    d.state.img.scale = c.scale;
    // maxMpx is set to 120 so the output is not capped below the sizes under test.
    d.state.img.maxMpx = 120.0f;
    const doc::OutputSize size = doc::output_size(d, app->gpu->max_texture_side());
    ASSERT_EQ(std::uint64_t{size.w} * size.h, c.pixels);
    app->toast.reset();
    platform.calls.clear();
    run(AppAction::SaveSvg{});
    if (c.refused) {
      ASSERT_TRUE(app->toast);
      EXPECT_EQ(app->toast->text, "SVG limited to 24 Mpx: reduce the output scale.");
      EXPECT_TRUE(app->toast->error);
      // A refused SVG is stopped before any dialog opens.
      EXPECT_TRUE(platform.calls.empty());
    } else {
      // the rendered plate goes on to the save dialog
      EXPECT_FALSE(app->toast);
      ASSERT_EQ(call_kinds(), std::vector<std::string>{"save"});
      EXPECT_EQ(platform.calls[0].text, "big_trame.svg");
    }
  }
  // without a source the guard is skipped, the render requirement stays
  d.source.reset();
  platform.calls.clear();
  run(AppAction::SaveSvgComposite{});
  EXPECT_EQ(call_kinds(), std::vector<std::string>{"save"});
}

TEST_F(Saving, ProjectsSaveWithTheirTileAndLoadBack) {
  start();
  doc::Doc& d = app->active_doc();
  d.state.pat.mode = "cu";
  d.state.img.dpi = 600.0f;
  d.custom_tile = doc::UserTile{{0.0f, 1.0f}, "pair", 2, 1};
  const fs::path target = out_dir() / "p.json";
  platform.save_answers.push_back(target);
  run(AppAction::SaveProject{});
  EXPECT_EQ(app->toast->text, "Saved");

  // State and tile are cleared, so only the load can bring them back.
  d.state = {};
  d.custom_tile.reset();
  platform.open_answers.push_back({target});
  run(AppAction::LoadProject{});
  // The open dialog for a project is filtered to JSON.
  EXPECT_EQ(platform.calls.back().filters, (std::vector<FileFilter>{{"JSON", {"json"}}}));
  EXPECT_EQ(d.state.pat.mode, "cu");
  EXPECT_EQ(d.state.img.dpi, 600.0f);
  ASSERT_TRUE(d.custom_tile);
  EXPECT_EQ(d.custom_tile->cells, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(app->toast->text, "Project loaded");
}

TEST(SvgSize, AllowsAtMost24Megapixels) {
  struct Case {
    doc::OutputSize size;
    bool allowed;
  };
  // 24,000,000 x 1 is allowed but 24,000,001 x 1 is not, so the limit is inclusive. 4000 x 6001 is
  // 24,004,000. 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so its refusal shows
  // the product is not taken in 32 bits.
  for (const Case& c : {Case{{6000, 4000}, true}, Case{{24'000'000, 1}, true}, Case{{24'000'001, 1}, false},
                        Case{{4000, 6001}, false}, Case{{65536, 65536}, false}, Case{{0, 0}, true}}) {
    EXPECT_EQ(svg_size_allowed(c.size), c.allowed) << c.size.w << " x " << c.size.h;
  }
}

TEST_F(LibraryActions, ToastsExpireAfterTheirKindsTime) {
  struct Case {
    bool error;
    std::chrono::milliseconds shown;
  };
  for (const Case& c : {Case{true, 5000ms}, Case{false, 2500ms}}) {
    SCOPED_TRACE(c.error ? "error" : "confirmation");
    if (c.error) {
      app->error_toast("disk full");
    } else {
      app->confirm_toast("Saved");
    }
    // After exactly its time the toast is still shown, and 1 ms later it is gone.
    tick(c.shown);
    EXPECT_TRUE(app->toast);
    tick(1ms);
    EXPECT_FALSE(app->toast);
  }
}

}  // namespace
}  // namespace quorvane::shell
