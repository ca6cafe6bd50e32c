// The desktop's dialogs through GTK under a private X server: each file and folder
// dialog shows with its title in the interface's language, answers as the user closes
// it, and leaves nothing on the error stream. The user is played by a second X
// connection that waits for the dialog's window by its title, gives it the keyboard (a
// display without window manager gives it nothing) and types, presses Escape or Enter
// and double-clicks through the server's test extension.
#include "app/shell/gtk_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/shell/i18n.h"
#include "core/codec.h"
#include "app/tests/desktop_leaks.h"
#include "app/tests/refused_new.h"
#include "app/tests/temp_dir.h"
#include "app/ui/tests/weston.h"
#include "app/ui/tests/xvfb.h"
// The dialog's own widgets show where it lists a file.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// Xlib's names (None, Bool...) come last: they are macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "app/ui/tests/x_clipboard.h"
#include "app/ui/tests/x_windows.h"

namespace quorvane::shell {

void PrintTo(ClipboardWait w, std::ostream* os) {
  constexpr const char* names[] = {"Waiting", "Silent", "Incomplete", "TooSlow", "NoMemory"};
  *os << names[static_cast<int>(w)];
}

namespace {

using namespace std::chrono_literals;

using ui::property;
using ui::wait_for_window;
using ui::window_title;

// What the shown dialog is, as GTK has it.
struct DialogState {
  bool active = false;  // it has the keyboard
  // the text of the field that has the keyboard, realized and shown, when that is a
  // text field (the location bar's, say)
  std::optional<std::string> entry;
  // how many completions of its text that field lists in a window of its own below it;
  // 0 while it lists none (a single completion is not listed)
  int listed = 0;
  // where it lists the first file of the folder watched, in pixels of the screen, once
  // it lists that folder (as many rows as the folder has entries)
  std::optional<std::pair<int, int>> first_file;
};

// How long a dialog may stay open in a test before it is closed for the test to end.
constexpr std::chrono::seconds dialog_deadline{120};

// The shown dialog (a file chooser or a message box) looked at every 20 ms by the main
// thread, which runs it, for the user's thread to wait for what it needs: the user acts
// when the dialog is ready, however slowly a busy machine brings it there. A dialog
// still open at the deadline (one that never showed, or never took what was done in it)
// is answered as closed, so that the test fails rather than hangs.
class DialogView {
 public:
  // `folder`: the folder whose first file is looked for.
  explicit DialogView(std::optional<std::filesystem::path> folder = std::nullopt)
      : folder_(std::move(folder)),
        entries_(folder_ ? static_cast<int>(std::distance(std::filesystem::directory_iterator(*folder_), {})) : 0),
        deadline_(std::chrono::steady_clock::now() + dialog_deadline),
        source_(g_timeout_add(20, &DialogView::look, this)) {}
  ~DialogView() { g_source_remove(source_); }
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  // Whether a dialog was still open at the deadline and closed by it.
  bool expired() const { return expired_; }

  // Waits at most `patience` for the dialog to be as `ready` asks; what it was then, or
  // nothing. Any thread but the main one.
  std::optional<DialogState> wait_until(const std::function<bool(const DialogState&)>& ready,
                                        std::chrono::seconds patience) const {
    std::unique_lock lock(m_);
    if (!changed_.wait_for(lock, patience, [&] { return ready(seen_); })) return std::nullopt;
    return seen_;
  }

 private:
  // The first shown tree view of `widget` and its descendants: a file chooser's list,
  // or a text field's list of completions.
  static GtkTreeView* shown_list(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget) && gtk_widget_get_mapped(widget)) return GTK_TREE_VIEW(widget);
    GtkTreeView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* c = children; c != nullptr && found == nullptr; c = c->next) found = shown_list(GTK_WIDGET(c->data));
      g_list_free(children);
    }
    return found;
  }

  // How many completions the list shown below `field` holds, a window among `windows`
  // attached to it; 0 when none shows.
  static int listed_completions(GList* windows, GtkWidget* field) {
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (gtk_window_get_attached_to(GTK_WINDOW(w->data)) != field || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
        continue;
      GtkTreeView* list = shown_list(GTK_WIDGET(w->data));
      GtkTreeModel* rows = list != nullptr ? gtk_tree_view_get_model(list) : nullptr;
      if (rows != nullptr) return gtk_tree_model_iter_n_children(rows, nullptr);
    }
    return 0;
  }

  // Where the folder's first file is listed, once the listing has stood still for a
  // while: a chooser that has just loaded a folder may still sort its list or swap its
  // model, and a click then misses the row.
  std::optional<std::pair<int, int>> settled_first_file(GtkWidget* dialog) {
    const std::optional<std::pair<int, int>> now = first_file(dialog);
    if (!now || now != last_place_ || list_model_ != last_model_) {
      last_place_ = now;
      last_model_ = list_model_;
      still_ = 0;
      return std::nullopt;
    }
    return ++still_ >= 10 ? now : std::nullopt;
  }

  std::optional<std::pair<int, int>> first_file(GtkWidget* dialog) {
    list_model_ = nullptr;
    if (!folder_) return std::nullopt;
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    const bool there = folder != nullptr && *folder_ == folder;
    g_free(folder);
    GtkTreeView* list = there ? shown_list(dialog) : nullptr;
    GtkTreeModel* rows = list != nullptr ? gtk_tree_view_get_model(list) : nullptr;
    list_model_ = rows;
    if (rows == nullptr || gtk_tree_model_iter_n_children(rows, nullptr) != entries_) return std::nullopt;
    GtkTreePath* first = gtk_tree_path_new_first();
    GdkRectangle cell{};
    gtk_tree_view_get_cell_area(list, first, gtk_tree_view_get_column(list, 0), &cell);
    gtk_tree_path_free(first);
    if (cell.height <= 0) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_tree_view_get_bin_window(list), &x, &y);
    return std::pair{x + cell.x + cell.width / 2, y + cell.y + cell.height / 2};
  }

  static gboolean look(gpointer data) {
    auto* self = static_cast<DialogView*>(data);
    DialogState seen;
    GList* windows = gtk_window_list_toplevels();
    if (!self->expired_ && std::chrono::steady_clock::now() >= self->deadline_) {
      for (GList* w = windows; w != nullptr; w = w->next) {
        if (!GTK_IS_DIALOG(w->data)) continue;
        self->expired_ = true;
        gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
      }
    }
    for (GList* w = windows; w != nullptr; w = w->next) {
      const bool shown_dialog = (GTK_IS_FILE_CHOOSER(w->data) || GTK_IS_MESSAGE_DIALOG(w->data)) &&
                                gtk_widget_get_mapped(GTK_WIDGET(w->data));
      if (!shown_dialog) continue;
      GtkWindow* dialog = GTK_WINDOW(w->data);
      seen.active = gtk_window_is_active(dialog) == TRUE;
      GtkWidget* focus = gtk_window_get_focus(dialog);
      if (focus != nullptr && GTK_IS_ENTRY(focus) && gtk_widget_get_realized(focus) && gtk_widget_get_mapped(focus) &&
          gtk_widget_has_focus(focus)) {
        seen.entry = gtk_entry_get_text(GTK_ENTRY(focus));
        seen.listed = listed_completions(windows, focus);
      }
      seen.first_file = self->settled_first_file(GTK_WIDGET(dialog));
      break;
    }
    g_list_free(windows);
    {
      const std::lock_guard lock(self->m_);
      self->seen_ = std::move(seen);
    }
    self->changed_.notify_all();
    return G_SOURCE_CONTINUE;
  }

  std::optional<std::filesystem::path> folder_;
  int entries_;
  std::chrono::steady_clock::time_point deadline_;
  bool expired_ = false;  // main thread only
  // The listing as last seen, and for how many looks it has stood still.
  GtkTreeModel* list_model_ = nullptr;
  GtkTreeModel* last_model_ = nullptr;
  std::optional<std::pair<int, int>> last_place_;
  int still_ = 0;
  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  DialogState seen_;
  guint source_;
};

// What the user does in a dialog that has the keyboard, through the test extension.
using Act = std::function<void(Display*)>;

// Presses and releases `key`.
void tap(Display* d, KeySym key) {
  const unsigned code = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, code, True, 0);
  XFlush(d);
  std::this_thread::sleep_for(50ms);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

// Plays the user from a connection of its own: waits for the dialog titled `title`,
// gives it the keyboard and, once `view` shows that GTK has seen it come, does `act`.
// Whether the dialog showed that title; a dialog with another title is answered all the
// same, so that the test goes on, and a dialog still waiting for its answer a minute
// after the act is cancelled, so that the test ends.
bool play(const std::string& display, const std::string& title, const DialogView& view, const Act& act,
          const std::atomic<bool>& answered) {
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  std::optional<::Window> dialog = wait_for_window(d, title, 30s);
  const bool titled = dialog.has_value();
  if (!dialog) dialog = wait_for_window(d, std::nullopt, 30s);
  if (dialog) {
    XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);
    XSync(d, False);
    view.wait_until([](const DialogState& s) { return s.active; }, 60s);
    act(d);
    const auto until_answered = [&answered](std::chrono::seconds patience) {
      const auto deadline = std::chrono::steady_clock::now() + patience;
      while (!answered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    };
    until_answered(60s);
    for (int i = 0; i < 3 && !answered; ++i) {
      XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);
      tap(d, XK_Escape);
      until_answered(10s);
    }
  }
  XCloseDisplay(d);
  return titled;
}

// Types `text` (printable ASCII) as a quick typist does: each key goes up as soon as it
// went down, with Shift held for the characters that need it.
void type(Display* d, std::string_view text) {
  const unsigned shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : text) {
    // The keysyms of printable ASCII are the characters' own codes.
    const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(d, sym);
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shifted) XTestFakeKeyEvent(d, shift, False, 0);
    XFlush(d);
    std::this_thread::sleep_for(30ms);
  }
}

// Double-clicks the primary button at (x, y) of the screen. GTK takes a second press
// for a double click while a timer of its own, started as it reads the first, runs (the
// double-click time, 400 ms), whatever the server's timestamps say: the pointer's move
// and both clicks go to the server at once, so that no pause of this thread comes
// between the clicks.
void double_click(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, 0);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
  }
  XFlush(d);
}

// Plays the user who closes the dialog titled `title` with `key`.
bool answer(const std::string& display, const std::string& title, const DialogView& view, KeySym key,
            const std::atomic<bool>& answered) {
  return play(display, title, view, [key](Display* d) { tap(d, key); }, answered);
}

// One private desktop for the whole program: GTK keeps its first display connection
// for the life of the process and GLib the user folders it first read, so every test
// here shares them. It is a Wayland session's, an X server with a Wayland display served
// beside it, and its GDK_BACKEND asks programs for Wayland, as some sessions do. The
// file chooser keeps its settings in memory (there is no session bus to keep them) and
// its recent files in a home of its own.
class Desktop {
 public:
  Desktop() {
    if (!server_.ok() || !wayland_.ok()) return;
    ::setenv("DISPLAY", server_.display().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", wayland_.runtime_dir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", wayland_.socket().c_str(), 1);
    ::setenv("GDK_BACKEND", "wayland", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
  }

  bool ok() const { return server_.ok() && wayland_.ok(); }
  const std::string& display() const { return server_.display(); }

 private:
  ui::Xvfb server_;
  ui::Weston wayland_;
  test::TempDir home_{"gtk-home"};
};

const Desktop& desktop() {
  static const Desktop shared;
  return shared;
}

// The error stream, written to a file while one lives.
class CapturedErrors {
 public:
  explicit CapturedErrors(std::filesystem::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, 2);
    ::close(file);
  }
  ~CapturedErrors() { restore(); }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  // Puts the stream back; what was written meanwhile.
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

// Frames go on after a dialog, each pumping the desktop's events; then the error
// stream, captured since before the dialog, holds no warning.
void expect_quiet_after(Platform& platform, CapturedErrors& errors) {
  for (int i = 0; i < 20; ++i) {
    platform.pump_events();
    std::this_thread::sleep_for(10ms);
  }
  const std::string said = errors.restore();
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

TEST(GtkDialogs, ShowTheirTitleInTheInterfacesLanguageAndCloseQuietly) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const test::TempDir temp("gtk");
  // A save dialog starts in the working folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  CapturedErrors errors(temp.path() / "errors.txt");

  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  struct Case {
    Lang lang;
    const char* kind;
    KeySym key;  // Escape cancels; Enter in a save dialog takes the proposed name
  };
  const Case cases[] = {{Lang::En, "open", XK_Escape},   {Lang::Fr, "open", XK_Escape},
                        {Lang::En, "save", XK_Return},   {Lang::Fr, "save", XK_Escape},
                        {Lang::En, "folder", XK_Escape}, {Lang::Fr, "folder", XK_Escape}};
  for (const Case& c : cases) {
    const I18n texts(c.lang);
    SCOPED_TRACE(std::string(c.kind) + (c.lang == Lang::En ? ", English" : ", French"));
    const std::string title(std::string(c.kind) == "open"   ? texts.t("openImage")
                            : std::string(c.kind) == "save" ? texts.t("saveAs")
                                                            : texts.t("chooseFolder"));
    const DialogView view;
    std::atomic<bool> answered = false;
    auto user =
        std::async(std::launch::async, answer, desk.display(), title, std::cref(view), c.key, std::cref(answered));
    if (std::string(c.kind) == "open") {
      EXPECT_TRUE(dialog_open_images(*platform, texts, false).empty());
    } else if (std::string(c.kind) == "save") {
      const auto saved = dialog_save(*platform, texts, "plates.png", "png", "PNG");
      if (c.key == XK_Return) {
        EXPECT_EQ(saved, temp.path() / "plates.png");
      } else {
        EXPECT_EQ(saved, std::nullopt);
      }
    } else {
      EXPECT_EQ(dialog_pick_folder(*platform, texts), std::nullopt);
    }
    answered = true;
    EXPECT_FALSE(view.expired()) << "the dialog was still open after " << dialog_deadline.count() << " s";
    EXPECT_TRUE(user.get()) << "no dialog titled " << title;
    // Frames go on after the dialog, each pumping the desktop's events.
    for (int i = 0; i < 20; ++i) {
      platform->pump_events();
      std::this_thread::sleep_for(10ms);
    }
  }
  const std::string said = errors.restore();
  std::filesystem::current_path(was);
  EXPECT_EQ(said.find("CRITICAL"), std::string::npos) << said;
  EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
}

// A user who types where a picture or folder is, starting with "/" while the dialog
// lists recent files, then takes it with Enter or by a double-click on the picture in
// the folder typed. The key that opens the dialog's location bar goes up at once, as a
// quick typist's does.
TEST(GtkDialogs, TakeWhatTheUserTypedWithEnterOrADoubleClickQuietly) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const test::TempDir temp("gtk");
  const std::filesystem::path pictures = temp.path() / "pictures";
  std::filesystem::create_directory(pictures);
  // Two pictures: what is typed of their folder completes to neither.
  const std::filesystem::path picture = temp.write("pictures/a.png", "png");
  temp.write("pictures/b.png", "png");
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const I18n texts(Lang::En);

  enum class Take { Enter, DoubleClickOnThePicture };
  struct Case {
    const char* what;
    bool folder_dialog;
    std::filesystem::path typed;
    int listed;  // the completions the location bar lists for what was typed
    Take take;
    std::filesystem::path chosen;
  };
  const Case cases[] = {
      {"a picture typed, taken with Enter", false, picture, 0, Take::Enter, picture},
      {"its folder typed, the picture double-clicked", false, pictures / "", 2, Take::DoubleClickOnThePicture, picture},
      {"a folder typed, taken with Enter", true, pictures, 0, Take::Enter, pictures},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedErrors errors(temp.path() / ("errors" + std::to_string(n++) + ".txt"));
    const std::string title(c.folder_dialog ? texts.t("chooseFolder") : texts.t("openImage"));
    const DialogView view(pictures);
    const Act act = [&c, &view](Display* d) {
      type(d, c.typed.string());
      // Enter once the location bar has the keyboard and holds all that was typed, and
      // whatever it completed of it meanwhile, and lists the completions it has for it:
      // Enter holds the Open button down for a quarter of a second, and a list that
      // shows meanwhile (once the folder typed is read) takes the keyboard from the
      // button, which then lets go without a click.
      const std::string typed = c.typed.string();
      view.wait_until(
          [&typed, &c](const DialogState& s) { return s.entry && s.entry->starts_with(typed) && s.listed == c.listed; },
          60s);
      tap(d, XK_Return);
      if (c.take != Take::DoubleClickOnThePicture) return;
      if (const auto listing = view.wait_until([](const DialogState& s) { return s.first_file.has_value(); }, 60s))
        double_click(d, listing->first_file->first, listing->first_file->second);
    };
    std::atomic<bool> answered = false;
    auto user =
        std::async(std::launch::async, play, desk.display(), title, std::cref(view), act, std::cref(answered));
    const std::vector<std::filesystem::path> chosen =
        c.folder_dialog ? std::vector<std::filesystem::path>{dialog_pick_folder(*platform, texts).value_or("")}
                        : dialog_open_images(*platform, texts, true);
    answered = true;
    EXPECT_FALSE(view.expired()) << "the dialog was still open after " << dialog_deadline.count() << " s";
    EXPECT_TRUE(user.get()) << "no dialog titled " << title;
    EXPECT_EQ(chosen, std::vector<std::filesystem::path>{c.chosen});
    expect_quiet_after(*platform, errors);
  }
}

// A folder dialog opens in the folder it is given, else in the home folder: never in
// the recent files, where neither Enter nor Open takes a folder. Enter at once takes
// the folder the dialog opened in.
TEST(GtkDialogs, AFolderDialogOpensInTheFolderGivenElseTheHomeFolder) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const test::TempDir temp("gtk");
  const std::filesystem::path last = temp.path() / "plates";
  std::filesystem::create_directory(last);
  const std::filesystem::path home = std::getenv("HOME");
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const I18n texts(Lang::En);
  struct Case {
    const char* what;
    std::filesystem::path start;
    std::filesystem::path chosen;
  };
  const Case cases[] = {{"the folder last chosen", last, last},
                        {"none yet", "", home},
                        {"one since removed", temp.path() / "gone", home}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedErrors errors(temp.path() / ("errors" + std::to_string(n++) + ".txt"));
    std::atomic<bool> answered = false;
    const DialogView view;
    auto user = std::async(std::launch::async, answer, desk.display(), std::string(texts.t("chooseFolder")),
                           std::cref(view), XK_Return, std::cref(answered));
    const std::optional<std::filesystem::path> chosen = dialog_pick_folder(*platform, texts, c.start);
    answered = true;
    EXPECT_FALSE(view.expired()) << "the dialog was still open after " << dialog_deadline.count() << " s";
    EXPECT_TRUE(user.get()) << "no folder dialog";
    EXPECT_EQ(chosen, c.chosen);
    expect_quiet_after(*platform, errors);
  }
}

// GTK works on the X server the window is on, in a Wayland session too and whatever
// GDK_BACKEND asks of other programs, which still get what the session set.
TEST(GtkDesktop, TalksToTheXDisplayOfTheWindowInAWaylandSession) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available()) << platform->unavailable_reason();
  EXPECT_EQ(platform->unavailable_reason(), "");
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  EXPECT_TRUE(GDK_IS_X11_DISPLAY(display)) << G_OBJECT_TYPE_NAME(display);
  EXPECT_EQ(std::string(gdk_display_get_name(display)), desk.display());
  EXPECT_STREQ(std::getenv("GDK_BACKEND"), "wayland");
}

// The X server's word on a dialog's window: the window it is transient for, and
// whether it asks to be modal.
struct Hints {
  ::Window transient_for = 0;
  bool modal = false;
};

Hints hints_of(Display* d, ::Window w) {
  Hints h;
  XGetTransientForHint(d, w, &h.transient_for);
  const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
  if (const auto state = property<Atom>(d, w, "_NET_WM_STATE", XA_ATOM))
    h.modal = std::find(state->begin(), state->end(), modal) != state->end();
  return h;
}

// Every dialog is modal and transient for the program's window, so that a window
// manager keeps it above the window (which waits for it) and gives it the keyboard
// when the window is clicked; without a window, dialogs stand on their own.
TEST(GtkDialogs, AreTransientForTheProgramsWindowAndModal) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const test::TempDir temp("gtk");
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const I18n texts(Lang::En);
  // The program's window, made by a connection of its own as the window library does.
  Display* program = XOpenDisplay(desk.display().c_str());
  ASSERT_NE(program, nullptr);
  const ::Window window = XCreateSimpleWindow(program, DefaultRootWindow(program), 0, 0, 400, 300, 0, 0, 0);
  XMapWindow(program, window);
  XSync(program, False);

  struct Case {
    const char* kind;
    std::uint64_t parent;
  };
  const Case cases[] = {{"open", window}, {"save", window}, {"folder", window}, {"message", window}, {"open", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.parent != 0 ? " over the window" : " with no window"));
    platform->set_dialog_parent({c.parent, {}, {}});
    const std::string kind = c.kind;
    const std::string title(kind == "open"     ? texts.t("openImage")
                            : kind == "save"   ? texts.t("saveAs")
                            : kind == "folder" ? texts.t("chooseFolder")
                                               : "Quorvane");
    CapturedErrors errors(temp.path() / ("errors" + std::to_string(n++) + ".txt"));
    const DialogView view;
    std::optional<Hints> seen;
    const Act act = [&](Display* d) {
      if (const auto shown = wait_for_window(d, title, 30s)) seen = hints_of(d, *shown);
      tap(d, XK_Escape);
    };
    std::atomic<bool> answered = false;
    auto user =
        std::async(std::launch::async, play, desk.display(), title, std::cref(view), act, std::cref(answered));
    if (kind == "open") {
      EXPECT_TRUE(dialog_open_images(*platform, texts, false).empty());
    } else if (kind == "save") {
      EXPECT_EQ(dialog_save(*platform, texts, "plates.png", "png", "PNG"), std::nullopt);
    } else if (kind == "folder") {
      EXPECT_EQ(dialog_pick_folder(*platform, texts, temp.path()), std::nullopt);
    } else {
      platform->message_box(MessageLevel::Error, "Quorvane", "The plates could not be written.");
    }
    answered = true;
    EXPECT_FALSE(view.expired()) << "the dialog was still open after " << dialog_deadline.count() << " s";
    EXPECT_TRUE(user.get()) << "no dialog titled " << title;
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->transient_for, static_cast<::Window>(c.parent));
    EXPECT_TRUE(seen->modal);
    expect_quiet_after(*platform, errors);
  }
  platform->set_dialog_parent({});
  XCloseDisplay(program);
}

// A picture whose colour values all differ from their neighbours', opaque.
image::Rgba numbered_picture(std::uint32_t w, std::uint32_t h, std::uint8_t base) {
  image::Rgba img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(base + i * 7);
  return img;
}

// The answer to a paste of the clipboard's `kind`, the desktop's events pumped as frames
// pump them meanwhile; nothing when none came within `patience`.
template <class T>
std::optional<quorvane_core::Result<T>> pasted(Platform& platform, ClipboardKind kind,
                                               std::chrono::milliseconds patience = 10s) {
  platform.request_clipboard(kind);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const auto take = [&] {
    if constexpr (std::is_same_v<T, image::Rgba>) {
      return platform.take_clipboard_image();
    } else {
      return platform.take_clipboard_text();
    }
  };
  for (;;) {
    if (auto answer = take()) return answer;
    if (std::chrono::steady_clock::now() >= deadline) break;
    platform.pump_events();
    std::this_thread::sleep_for(10ms);
  }
  platform.drop_clipboard_request(kind);
  return std::nullopt;
}
std::optional<quorvane_core::Result<image::Rgba>> pasted_image(Platform& platform,
                                                               std::chrono::milliseconds patience = 10s) {
  return pasted<image::Rgba>(platform, ClipboardKind::Image, patience);
}
std::optional<quorvane_core::Result<std::string>> pasted_text(Platform& platform,
                                                              std::chrono::milliseconds patience = 10s) {
  return pasted<std::string>(platform, ClipboardKind::Text, patience);
}

// Pumps the desktop's events for `span`, as frames would.
void pump_for(Platform& platform, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    platform.pump_events();
    std::this_thread::sleep_for(10ms);
  }
}

using Content = std::map<std::string, std::vector<std::uint8_t>>;

Content text_content(std::string_view text) { return {{"UTF8_STRING", {text.begin(), text.end()}}}; }

// A copy holds the clipboard even after another program copied, as the X server says;
// a paste takes what the clipboard holds now, asked of its owner: the program's own
// copy while it holds it, another program's picture once that one copied, and nothing
// when what is there is no picture or nobody holds it.
TEST(GtkClipboard, ACopyHoldsTheClipboardAndAPasteTakesWhatItHoldsNow) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  Display* other = XOpenDisplay(desk.display().c_str());
  ASSERT_NE(other, nullptr);
  const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
  const Content text_only = text_content("copied elsewhere");

  const image::Rgba ours = numbered_picture(4, 3, 10);
  {
    const ui::ClipboardOwner earlier(desk.display(), text_only);
    ASSERT_TRUE(earlier.owns());
    const ::Window theirs = XGetSelectionOwner(other, clipboard);
    ASSERT_TRUE(platform->set_clipboard_image(ours).ok());
    const ::Window owner = XGetSelectionOwner(other, clipboard);
    EXPECT_NE(owner, static_cast<::Window>(None));
    EXPECT_NE(owner, theirs);
  }
  // The program's own copy is answered at once, without a pump.
  platform->request_clipboard(ClipboardKind::Image);
  const auto own = platform->take_clipboard_image();
  ASSERT_TRUE(own.has_value()) << "the program's own copy was not answered at once";
  ASSERT_TRUE(own->ok()) << own->error();
  EXPECT_EQ((*own)->pixels, ours.pixels);

  const image::Rgba picture = numbered_picture(3, 2, 100);
  const auto png = quorvane_core::codec::png_encode(picture.width, picture.height, 6, 8, picture.pixels, std::nullopt);
  ASSERT_TRUE(png.ok());
  {
    const ui::ClipboardOwner copier(desk.display(), {{"image/png", *png}});
    ASSERT_TRUE(copier.owns());
    const auto pasted = pasted_image(*platform);
    ASSERT_TRUE(pasted.has_value()) << "no answer";
    ASSERT_TRUE(pasted->ok()) << pasted->error();
    EXPECT_EQ((*pasted)->width, 3u);
    EXPECT_EQ((*pasted)->height, 2u);
    EXPECT_EQ((*pasted)->pixels, picture.pixels);
  }
  {
    const ui::ClipboardOwner copier(desk.display(), text_only);
    ASSERT_TRUE(copier.owns());
    const auto pasted = pasted_image(*platform);
    ASSERT_TRUE(pasted.has_value()) << "no answer";
    EXPECT_FALSE(pasted->ok()) << "a text pasted as a picture";
  }
  // The last owner has gone: nothing is on the clipboard.
  EXPECT_EQ(XGetSelectionOwner(other, clipboard), static_cast<::Window>(None));
  const auto pasted = pasted_image(*platform);
  ASSERT_TRUE(pasted.has_value()) << "no answer";
  EXPECT_FALSE(pasted->ok());
  XCloseDisplay(other);
}

// A text is asked for in the formats a text comes in, in turn: another program's that
// holds it only as Latin-1 ("STRING") is pasted as UTF-8; one whose UTF-8 text ends at a
// NUL is pasted up to it, as the toolkit reads it.
TEST(GtkClipboard, ATextIsTakenInTheFormatItIsHeldIn) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  struct Case {
    const char* what;
    Content content;
    std::string want;
  };
  const Case cases[] = {
      {"Latin-1 only", {{"STRING", {'c', 'a', 'f', 0xe9}}}, "caf\xc3\xa9"},
      {"UTF-8 up to a NUL", {{"UTF8_STRING", {'6', '0', '0', 0, '7'}}}, "600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ui::ClipboardOwner copier(desk.display(), c.content);
    ASSERT_TRUE(copier.owns());
    const auto text = pasted_text(*platform);
    ASSERT_TRUE(text.has_value()) << "no answer";
    EXPECT_EQ(text->ok() ? **text : text->error(), c.want);
  }
}

// A copy that another program takes before the X server is asked who holds the
// clipboard is said to have failed, for an image and for a text alike: the program
// does not hold what it would say it copied.
TEST(GtkClipboard, ACopyTakenAtOnceByAnotherProgramIsSaidToFail) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  std::optional<ui::ClipboardOwner> thief;
  const auto platform = detail::make_gtk_platform({.after_copy = [&] {
    // GTK's claim reaches the X server first, and the other program's after it.
    gdk_display_flush(gdk_display_get_default());
    thief.emplace(desk.display(), text_content("taken at once"));
  }});
  ASSERT_TRUE(platform->available());
  for (const bool image : {true, false}) {
    SCOPED_TRACE(image ? "an image" : "a text");
    thief.reset();
    const auto copied = image ? platform->set_clipboard_image(numbered_picture(2, 2, 5))
                              : platform->set_clipboard_text("Quorvane");
    ASSERT_TRUE(thief && thief->owns());
    EXPECT_FALSE(copied.ok()) << "a copy another program holds was said to be made";
    // A paste gets the other program's text.
    const auto text = pasted_text(*platform);
    ASSERT_TRUE(text.has_value()) << "no answer";
    EXPECT_EQ(text->ok() ? **text : text->error(), "taken at once");
  }
  thief.reset();
}

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Nothing is read from another program's copy until a paste asks for it, however large:
// the copy costs the program neither a request nor memory. The program's own copies
// are answered at once; another program's text when a paste asks; an owner that never
// answers keeps the requests waiting, while the events go on being pumped and nothing
// is heard from it.
TEST(GtkClipboard, NothingIsReadBeforeAPasteAndASilentOwnerNeverHoldsThePump) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const auto answer_now = [&](ClipboardKind kind) {
    platform->request_clipboard(kind);
    if (kind == ClipboardKind::Image) {
      const auto image = platform->take_clipboard_image();
      return image ? std::optional<bool>(image->ok()) : std::nullopt;
    }
    const auto text = platform->take_clipboard_text();
    return text ? std::optional<bool>(text->ok() && **text == "Quorvane ◆ trame") : std::nullopt;
  };
  ASSERT_TRUE(platform->set_clipboard_text("Quorvane ◆ trame").ok());
  EXPECT_EQ(answer_now(ClipboardKind::Text), true) << "the program's own text, at once";
  ASSERT_TRUE(platform->set_clipboard_image(numbered_picture(2, 2, 5)).ok());
  EXPECT_EQ(answer_now(ClipboardKind::Text), false) << "the program's own image, as no text, at once";
  {
    // A copy of 100 MB in another program, sent in pieces if anyone asked.
    const std::string big(100u << 20, 'q');
    const ui::ClipboardOwner copier(desk.display(), text_content(big), ui::OwnerManner{.piece = 1u << 18});
    ASSERT_TRUE(copier.owns());
    const std::size_t before = resident_bytes();
    pump_for(*platform, 1500ms);
    EXPECT_EQ(copier.requests(), 0) << "another program's copy was read unasked";
    EXPECT_LT(resident_bytes(), before + (8u << 20)) << "the program grew on another program's copy";
  }
  {
    const ui::ClipboardOwner copier(desk.display(), text_content("copied elsewhere"));
    ASSERT_TRUE(copier.owns());
    pump_for(*platform, 200ms);
    EXPECT_EQ(copier.requests(), 0);
    const auto text = pasted_text(*platform);
    ASSERT_TRUE(text.has_value()) << "no answer";
    EXPECT_EQ(text->ok() ? **text : text->error(), "copied elsewhere");
  }
  {
    const ui::ClipboardOwner stopped(desk.display(), text_content("never given"), false);
    ASSERT_TRUE(stopped.owns());
    EXPECT_EQ(pasted_text(*platform, 1s), std::nullopt) << "a silent owner answered";
    EXPECT_EQ(pasted_image(*platform, 1s), std::nullopt) << "a silent owner answered";
    platform->request_clipboard(ClipboardKind::Image);
    pump_for(*platform, 300ms);
    EXPECT_EQ(platform->clipboard_heard(ClipboardKind::Image), std::nullopt);
    platform->drop_clipboard_request(ClipboardKind::Image);
  }
  // The silent owner has gone: the clipboard is empty, and said so at once.
  const auto text = pasted_text(*platform);
  ASSERT_TRUE(text.has_value());
  EXPECT_FALSE(text->ok());
  const auto image = pasted_image(*platform);
  ASSERT_TRUE(image.has_value());
  EXPECT_FALSE(image->ok());
}

// A paste given up on a stopped owner reads nothing more, of a picture or a text: not
// when the toolkit would give that owner up itself (after half a minute) and ask for the
// next format whoever then holds the clipboard, here another program holding a large
// text that nobody pastes.
TEST(GtkClipboard, APasteGivenUpReadsNothingMoreFromTheNextOwner) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  {
    const ui::ClipboardOwner stopped(desk.display(), text_content("never given"), false);
    ASSERT_TRUE(stopped.owns());
    for (const ClipboardKind kind : {ClipboardKind::Text, ClipboardKind::Image}) platform->request_clipboard(kind);
    pump_for(*platform, 500ms);
    for (const ClipboardKind kind : {ClipboardKind::Text, ClipboardKind::Image}) platform->drop_clipboard_request(kind);
  }
  const std::string big(20u << 20, 'q');
  const ui::ClipboardOwner next(desk.display(), text_content(big), ui::OwnerManner{.piece = 1u << 18});
  ASSERT_TRUE(next.owns());
  const std::size_t before = resident_bytes();
  pump_for(*platform, 40s);
  EXPECT_EQ(next.requests(), 0) << "a paste given up asked the next owner";
  EXPECT_LT(resident_bytes(), before + (8u << 20)) << "a paste given up read the next owner's copy";
  EXPECT_EQ(platform->take_clipboard_text(), std::nullopt);
  EXPECT_EQ(platform->take_clipboard_image(), std::nullopt);
}

// Names the calling thread `name` while it lives, then gives it its name back.
class ThreadNamed {
 public:
  explicit ThreadNamed(const char* name) {
    pthread_getname_np(pthread_self(), was_, sizeof was_);
    pthread_setname_np(pthread_self(), name);
  }
  ~ThreadNamed() { pthread_setname_np(pthread_self(), was_); }
  ThreadNamed(const ThreadNamed&) = delete;
  ThreadNamed& operator=(const ThreadNamed&) = delete;

 private:
  char was_[16] = {};
};

// Another program's text whose copy finds no memory here is answered so inside the
// toolkit's callback, through which nothing is thrown: the paste gets that answer, and
// the toolkit goes on, the next paste taking another text and a copy of the program's own.
TEST(GtkClipboard, ATextWhoseCopyFindsNoMemoryIsAnsweredSoAndTheToolkitGoesOn) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  {
    const ui::ClipboardOwner copier(desk.display(), text_content(std::string(4u << 20, 'q')));
    ASSERT_TRUE(copier.owns());
    // Only this thread's requests, not those of the owner's thread, named as it was.
    const ThreadNamed named("paste-no-mem");
    const test::RefusedNew seam(1u << 20, "paste-no-mem");
    const auto text = pasted_text(*platform, 30s);
    EXPECT_EQ(seam.refused(), 1);
    ASSERT_TRUE(text.has_value()) << "no answer";
    ASSERT_FALSE(text->ok());
    EXPECT_TRUE(quorvane_core::ran_out_of_memory(text->failure())) << text->error();
  }
  {
    const ui::ClipboardOwner copier(desk.display(), text_content("600"));
    ASSERT_TRUE(copier.owns());
    const auto text = pasted_text(*platform);
    ASSERT_TRUE(text.has_value()) << "no answer";
    EXPECT_EQ(text->ok() ? **text : text->error(), "600");
  }
  ASSERT_TRUE(platform->set_clipboard_text("Quorvane").ok());
  const auto own = pasted_text(*platform);
  ASSERT_TRUE(own.has_value()) << "no answer";
  EXPECT_EQ(own->ok() ? **own : own->error(), "Quorvane");
}

// The end of a picture's paste as the program waits for it: the answer, or how the wait
// gave up (none after 30 s).
struct PasteEnd {
  std::optional<quorvane_core::Result<image::Rgba>> answer;
  ClipboardWait stands = ClipboardWait::Waiting;
  std::chrono::steady_clock::duration took{};
};

PasteEnd wait_for_picture(Platform& platform) {
  const PasteWait wait{std::chrono::steady_clock::now()};
  platform.request_clipboard(ClipboardKind::Image);
  PasteEnd end;
  const auto limit = wait.asked + 30s;
  while (!end.answer && end.stands == ClipboardWait::Waiting && std::chrono::steady_clock::now() < limit) {
    platform.pump_events();
    std::this_thread::sleep_for(10ms);
    end.answer = platform.take_clipboard_image();
    if (!end.answer)
      end.stands = wait.at(std::chrono::steady_clock::now(), platform.clipboard_heard(ClipboardKind::Image));
  }
  platform.drop_clipboard_request(ClipboardKind::Image);
  end.took = std::chrono::steady_clock::now() - wait.asked;
  return end;
}

// An owner that holds only a text and is slow to say it has none of the picture's
// formats, one after the other, longer in all than the patience, is heard each time:
// the paste waits for its last no, and ends without a picture, said by nobody.
TEST(GtkClipboard, AnOwnerSlowToSayItHoldsNoPictureIsWaitedFor) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const ui::ClipboardOwner slow(desk.display(), text_content("600"), ui::OwnerManner{.delay = 1200ms});
  ASSERT_TRUE(slow.owns());
  const PasteEnd end = wait_for_picture(*platform);
  EXPECT_EQ(end.stands, ClipboardWait::Waiting);
  EXPECT_GT(end.took, clipboard_patience) << "the owner answered too fast";
  ASSERT_TRUE(end.answer.has_value()) << "no answer in 30 s";
  EXPECT_FALSE(end.answer->ok());
}

// An owner holding only a text that says it has no picture in the first format asked
// for, then quits or hangs before it answers for the next, sent no piece of a picture:
// the paste is given up as unanswered, not as unfinished.
TEST(GtkClipboard, AnOwnerThatQuitsBeforeSendingAPieceDidNotAnswer) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const ui::ClipboardOwner quits(desk.display(), text_content("600"), ui::OwnerManner{.answers = 1});
  ASSERT_TRUE(quits.owns());
  const PasteEnd end = wait_for_picture(*platform);
  EXPECT_EQ(quits.requests(), 2) << "not asked for a second format";
  EXPECT_EQ(end.stands, ClipboardWait::Silent);
  EXPECT_EQ(end.answer, std::nullopt);
}

// A picture whose owner sends it in slow pieces, longer in all than the patience, is
// heard piece by piece, so that a paste waits for it and takes it whole; one whose
// owner stops sending mid-way is heard no more, and a paste gives it up as incomplete,
// not as silent.
TEST(GtkClipboard, APictureSentInSlowPiecesIsHeardUntilItComesOrStops) {
  const Desktop& desk = desktop();
  ASSERT_TRUE(desk.ok()) << "Xvfb or weston did not start";
  const auto platform = make_gtk_platform();
  ASSERT_TRUE(platform->available());
  const image::Rgba picture = numbered_picture(64, 64, 3);
  const auto png = quorvane_core::codec::png_encode(picture.width, picture.height, 6, 8, picture.pixels, std::nullopt);
  ASSERT_TRUE(png.ok());
  struct Case {
    const char* what;
    int pieces_sent;  // 0: all
    ClipboardWait end;
  };
  const Case cases[] = {{"all sent", 0, ClipboardWait::Waiting}, {"stopped mid-way", 4, ClipboardWait::Incomplete}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ui::ClipboardOwner slow(
        desk.display(), {{"image/png", *png}},
        ui::OwnerManner{.piece = png->size() / 16 + 1, .pause = 300ms, .pieces_sent = c.pieces_sent});
    ASSERT_TRUE(slow.owns());
    const PasteEnd end = wait_for_picture(*platform);
    EXPECT_EQ(end.stands, c.end);
    if (c.end != ClipboardWait::Waiting) continue;
    EXPECT_GT(end.took, clipboard_patience) << "the pieces came too fast";
    ASSERT_TRUE(end.answer.has_value()) << "no answer in 30 s";
    ASSERT_TRUE(end.answer->ok()) << end.answer->error();
    EXPECT_EQ((*end.answer)->pixels, picture.pixels);
  }
}

}  // namespace
}  // namespace quorvane::shell
