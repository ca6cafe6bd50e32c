#include "app/shell/gtk_platform.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "app/io/files.h"

namespace quorvane::shell {
namespace {

using quorvane_core::fail;
using quorvane_core::Result;

// Releases a GObject reference.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, Unref>;

void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Ends a dialog that has answered and is hidden. What the user did as it closed (the
// release of the closing click or key, the pointer leaving its widgets, a tooltip
// going away) is handed to the dialog while its widgets still exist, then the dialog
// is destroyed, and what its destruction stirred is handled before the next frame.
template <class Destroy>
void close_dialog(Destroy&& destroy) {
  drain_events();
  destroy();
  drain_events();
}

// The top-level windows GTK has made, shown or not.
std::vector<GtkWindow*> toplevels() {
  std::vector<GtkWindow*> out;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) out.push_back(GTK_WINDOW(w->data));
  g_list_free(windows);
  return out;
}

// Makes the modal `dialog` transient for the X window `parent` before it shows: window
// managers then keep it above the program's window, which waits for it, and hand it the
// keyboard when that window is clicked. GTK only takes parents it made itself, so the
// hint is set on the dialog's own X window. Nothing when there is no parent.
void keep_above(GtkWindow* dialog, std::uint64_t parent) {
  if (parent == 0) return;
  gtk_widget_realize(GTK_WIDGET(dialog));
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(dialog));
  if (own == nullptr || !GDK_IS_X11_WINDOW(own)) return;
  XSetTransientForHint(GDK_WINDOW_XDISPLAY(own), GDK_WINDOW_XID(own), static_cast<::Window>(parent));
}

// How often the window is kept alive while a dialog runs: well within the few seconds
// window managers give a window to answer.
constexpr guint keep_alive_ms = 250;

// The program's window while a dialog runs over it: kept alive for the window manager
// every fraction of a second, and told when the dialog has closed.
class DialogRun {
 public:
  explicit DialogRun(DialogParent parent) : parent_(std::move(parent)) {
    if (!parent_.keep_alive) return;
    parent_.keep_alive();
    source_ = g_timeout_add(keep_alive_ms, &DialogRun::keep_alive, this);
  }
  ~DialogRun() {
    if (source_ != 0) g_source_remove(source_);
    if (parent_.closed) parent_.closed();
  }
  DialogRun(const DialogRun&) = delete;
  DialogRun& operator=(const DialogRun&) = delete;

 private:
  static gboolean keep_alive(gpointer self) {
    static_cast<DialogRun*>(self)->parent_.keep_alive();
    return G_SOURCE_CONTINUE;
  }
  const DialogParent parent_;
  guint source_ = 0;
};

// A native chooser of `action` titled `title`, with the given filters (each one a
// pattern per extension, in any letter case), opening in `folder` when one is given,
// kept above the window of `parent`; runs it and returns the chosen paths.
std::vector<std::filesystem::path> run_chooser(std::string_view title, GtkFileChooserAction action,
                                               const std::vector<FileFilter>& filters, bool several,
                                               std::string_view default_name, const DialogParent& parent,
                                               const char* folder = nullptr) {
  const DialogRun run(parent);
  const std::vector<GtkWindow*> before = toplevels();
  GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(std::string(title).c_str(), nullptr, action, nullptr, nullptr));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  // The chooser shows a dialog of its own, made with it; it takes no parent GTK did
  // not make, so that dialog is given the window itself.
  for (GtkWindow* w : toplevels())
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && std::find(before.begin(), before.end(), w) == before.end())
      keep_above(w, parent.x_window);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, case_insensitive_glob(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_file_chooser_set_select_multiple(chooser, several ? TRUE : FALSE);
  if (folder != nullptr) gtk_file_chooser_set_current_folder(chooser, folder);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, std::string(default_name).c_str());
  }
  std::vector<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n != nullptr; n = n->next) {
      chosen.emplace_back(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  // gtk_native_dialog_destroy only hides the chooser's own window: the window goes
  // with the chooser's last reference.
  close_dialog([&] { dialog.reset(); });
  return chosen;
}

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// Whether the X server names a window of this program as the clipboard's owner: what
// GTK believes of its own copy is not asked.
bool holds_clipboard() {
  GdkWindow* owner = gdk_selection_owner_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  // GDK also knows windows of other programs, the clipboard's earlier owners among
  // them, and the X server gives a window number of a program gone to the next one.
  return owner != nullptr && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

// The descriptor of GTK's connection to the X server, if that is what it talks to.
std::optional<int> display_connection() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

// Calls a wake when GTK's connection has something to read, once per arming. The loop
// arms it after it has handled everything GTK had read, just before it waits: what
// arrives then would otherwise wait for the loop's next wake. The thread only polls the
// descriptor; reading and handling stay on the interface thread.
class EventWatch {
 public:
  // Nothing when the thread or its signal cannot be made: the loop then answers when
  // it wakes for other reasons, as without a watch.
  static std::unique_ptr<EventWatch> start(int connection, std::function<void()> wake) {
    const int signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signal < 0) return nullptr;
    auto watch = std::unique_ptr<EventWatch>(new EventWatch(connection, signal, std::move(wake)));
    try {
      watch->thread_ = std::thread([w = watch.get()] {
        pthread_setname_np(pthread_self(), "quorvane-events");
        w->run();
      });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return watch;
  }

  // Stops the thread; the wake is not called after this.
  ~EventWatch() {
    stopping_ = true;
    notify();
    if (thread_.joinable()) thread_.join();
    ::close(signal_);
  }
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;

  void arm() {
    // Already armed, the thread is polling the connection.
    if (!armed_.exchange(true)) notify();
  }

 private:
  EventWatch(int connection, int signal, std::function<void()> wake)
      : connection_(connection), signal_(signal), wake_(std::move(wake)) {}

  void notify() {
    const std::uint64_t one = 1;
    // A full counter has a notice waiting already.
    [[maybe_unused]] const ssize_t n = ::write(signal_, &one, sizeof one);
  }

  void run() {
    while (!stopping_) {
      // Disarmed, the connection is left out (a negative descriptor is skipped), so
      // what the loop has yet to read, or a connection that hung up, wakes nothing.
      pollfd fds[2] = {{signal_, POLLIN, 0}, {armed_ ? connection_ : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(signal_, &count, sizeof count);
        continue;
      }
      // An arming since the poll is taken by this wake: the loop pumps and arms again.
      if (fds[1].revents != 0 && armed_.exchange(false)) wake_();
    }
  }

  int connection_;
  int signal_;  // eventfd: arming and stopping
  std::function<void()> wake_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The formats a paste asks the clipboard's owner for, by kind, in turn until one is
// held: those GTK's own clipboard tries for a picture and for a text.
constexpr std::array<const char*, 4> image_formats = {"image/png", "image/jpeg", "image/gif", "image/bmp"};
constexpr std::array<const char*, 3> text_formats = {"UTF8_STRING", "COMPOUND_TEXT", "STRING"};

std::span<const char* const> formats_of(ClipboardKind kind) {
  if (kind == ClipboardKind::Image) return image_formats;
  return text_formats;
}

// A paste's request to the clipboard's owner, asked from an invisible window of its own.
// GTK gives up on a silent owner only after half a minute per format, then asks for
// the next format whichever program holds the clipboard by then; the window goes with
// the request, and GTK's retrieval with it, so that a request given up reads nothing
// more.
struct Request {
  GtkWidget* asker = nullptr;  // owned; null: none waits
  ::Window window = None;      // the asker's
  std::size_t format = 0;      // the one asked for now, in `formats_of` the kind
  std::optional<ClipboardHeard> heard;
};

// The text `data` holds, as GTK reads it: its first string (the content is a list
// of strings apart by NULs), when it holds one. A UTF-8 text, the usual answer, is
// checked and copied once: GTK's own reading walks and copies it several times, which
// holds the window for seconds on hundreds of megabytes.
std::optional<std::string> text_of(GtkSelectionData* data) {
  const gint length = gtk_selection_data_get_length(data);
  if (length >= 0 && gtk_selection_data_get_format(data) == 8 &&
      gtk_selection_data_get_data_type(data) == gdk_atom_intern_static_string("UTF8_STRING")) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(length));
    const std::size_t size = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                            : static_cast<std::size_t>(length);
    if (!g_utf8_validate(bytes, static_cast<gssize>(size), nullptr)) return std::nullopt;
    return std::string(bytes, size);
  }
  const std::unique_ptr<guchar, decltype(&g_free)> text(gtk_selection_data_get_text(data), &g_free);
  if (!text) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(text.get()));
}

// Ends `asker`'s retrieval and destroys it.
void end_request(GtkWidget* asker) {
  gtk_selection_remove_all(asker);
  gtk_widget_destroy(asker);
}

// The pixels of `pixbuf` (GTK's, not taken over) as RGBA8.
Result<image::Rgba> rgba_of(GdkPixbuf* pixbuf) {
  GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                               : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
    return fail("unsupported clipboard image");
  image::Rgba image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  const std::size_t row = std::size_t{image.width} * 4;
  // Called back from the toolkit, through which nothing may be thrown.
  return files::within_memory({}, [&]() -> Result<image::Rgba> {
    image.pixels.resize(row * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
      std::memcpy(image.pixels.data() + y * row, pixels + y * stride, row);
    return std::move(image);
  });
}

class GtkPlatform final : public Platform {
 public:
  // `reason`: why GTK has no display, empty when it has one.
  GtkPlatform(std::string reason, detail::GtkHooks hooks)
      : ok_(reason.empty()), reason_(std::move(reason)), hooks_(std::move(hooks)) {
    if (!ok_) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    piece_property_ = gdk_x11_get_xatom_by_name_for_display(display, "GDK_SELECTION");
    // Sees the owner's answers and pieces as they reach GTK, to tell an owner that
    // sends slowly from one that is silent.
    gdk_window_add_filter(nullptr, &GtkPlatform::watch_transfers, this);
    watching_ = true;
  }
  ~GtkPlatform() override {
    for (Request& request : requests_)
      if (request.asker != nullptr) end_request(request.asker);
    end_spent();
    if (watching_) gdk_window_remove_filter(nullptr, &GtkPlatform::watch_transfers, this);
  }
  GtkPlatform(const GtkPlatform&) = delete;
  GtkPlatform& operator=(const GtkPlatform&) = delete;

  bool available() const override { return ok_; }
  std::string unavailable_reason() const override { return reason_; }
  void set_dialog_parent(DialogParent parent) override { parent_ = std::move(parent); }

  std::vector<std::filesystem::path> open_files(std::string_view title, const std::vector<FileFilter>& filters,
                                                bool several) override {
    if (!ok_) return {};
    auto files = run_chooser(title, GTK_FILE_CHOOSER_ACTION_OPEN, filters, several, {}, parent_);
    if (!several && files.size() > 1) files.resize(1);
    return files;
  }

  std::optional<std::filesystem::path> save_file(std::string_view title, std::string_view default_name,
                                                 const std::vector<FileFilter>& filters) override {
    if (!ok_) return std::nullopt;
    auto files = run_chooser(title, GTK_FILE_CHOOSER_ACTION_SAVE, filters, false, default_name, parent_);
    if (files.empty()) return std::nullopt;
    return files.front();
  }

  std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                   const std::filesystem::path& start) override {
    if (!ok_) return std::nullopt;
    // Left to itself the chooser lists the recent files, where neither a typed name nor
    // Open can take a folder.
    const bool there = !start.empty() && g_file_test(start.c_str(), G_FILE_TEST_IS_DIR);
    auto files = run_chooser(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, false, {}, parent_,
                             there ? start.c_str() : g_get_home_dir());
    if (files.empty()) return std::nullopt;
    return files.front();
  }

  void message_box(MessageLevel level, std::string_view title, std::string_view text) override {
    if (!ok_) return;
    const DialogRun run(parent_);
    const GtkMessageType type = level == MessageLevel::Error     ? GTK_MESSAGE_ERROR
                                : level == MessageLevel::Warning ? GTK_MESSAGE_WARNING
                                                                 : GTK_MESSAGE_INFO;
    // The text goes through "%s": it is never read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                               std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    keep_above(GTK_WINDOW(dialog), parent_.x_window);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_hide(dialog);
    close_dialog([dialog] { gtk_widget_destroy(dialog); });
  }

  Result<void> set_clipboard_image(const image::Rgba& image) override {
    if (!ok_) return fail(std::string(unavailable));
    if (image.width == 0 || image.height == 0 || image.width > INT_MAX / 4 || image.height > INT_MAX ||
        image.pixels.size() != std::size_t{image.width} * image.height * 4)
      return fail("bad image");
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                           static_cast<int>(image.width),
                                                           static_cast<int>(image.height),
                                                           static_cast<int>(image.width * 4)));
    g_bytes_unref(bytes);
    gtk_clipboard_set_image(clipboard(), pixbuf.get());
    return took_clipboard();
  }

  Result<void> set_clipboard_text(std::string_view text) override {
    if (!ok_) return fail(std::string(unavailable));
    if (text.size() > INT_MAX) return fail("text too long");
    gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size()));
    return took_clipboard();
  }

  void request_clipboard(ClipboardKind kind) override {
    drop_clipboard_request(kind);
    if (!ok_) {
      if (kind == ClipboardKind::Image) image_ = fail(std::string(unavailable));
      if (kind == ClipboardKind::Text) text_ = fail(std::string(unavailable));
      return;
    }
    Request& request = of(kind);
    request.asker = gtk_invisible_new();
    gtk_widget_realize(request.asker);
    request.window = gdk_x11_window_get_xid(gtk_widget_get_window(request.asker));
    g_signal_connect(request.asker, "selection-received", G_CALLBACK(&GtkPlatform::received), this);
    // The program's own copy is answered before this returns.
    ask(request);
  }

  std::optional<Result<image::Rgba>> take_clipboard_image() override { return std::exchange(image_, {}); }
  std::optional<Result<std::string>> take_clipboard_text() override { return std::exchange(text_, {}); }

  void drop_clipboard_request(ClipboardKind kind) override {
    Request& request = of(kind);
    if (request.asker != nullptr) end_request(request.asker);
    request = {};
    if (kind == ClipboardKind::Image) image_.reset();
    if (kind == ClipboardKind::Text) text_.reset();
  }

  std::optional<ClipboardHeard> clipboard_heard(ClipboardKind kind) const override {
    return requests_[static_cast<std::size_t>(kind)].heard;
  }

  void pump_events() override {
    if (!ok_) return;
    end_spent();
    drain_events();
    end_spent();
    if (watch_) watch_->arm();
  }

  void wake_on_events(std::function<void()> wake) override {
    watch_.reset();
    wake_ = wake;
    if (!ok_ || !wake) return;
    if (const std::optional<int> connection = display_connection())
      watch_ = EventWatch::start(*connection, std::move(wake));
  }

  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override { return std::chrono::system_clock::now(); }

 protected:
  Result<void> open_web_address(std::string_view url) override {
    if (!ok_) return fail(std::string(unavailable));
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(nullptr, std::string(url).c_str(), GDK_CURRENT_TIME, &error)) {
      std::string text = error != nullptr ? error->message : "cannot open the address";
      g_clear_error(&error);
      return fail(std::move(text));
    }
    return {};
  }

 private:
  // After a copy: fails unless the X server names the program as the clipboard's owner.
  Result<void> took_clipboard() {
    if (hooks_.after_copy) hooks_.after_copy();
    if (!holds_clipboard()) return fail("the desktop did not take the copy");
    return {};
  }

  Request& of(ClipboardKind kind) { return requests_[static_cast<std::size_t>(kind)]; }

  // Asks the owner for the request's format.
  void ask(Request& request) {
    const ClipboardKind kind = &request == &of(ClipboardKind::Image) ? ClipboardKind::Image : ClipboardKind::Text;
    const GdkAtom format = gdk_atom_intern_static_string(formats_of(kind)[request.format]);
    if (!gtk_selection_convert(request.asker, GDK_SELECTION_CLIPBOARD, format, GDK_CURRENT_TIME))
      answer(kind, nullptr);
  }

  // Notes when the clipboard's owner sends something for a request still waiting: its
  // answer to the request's window (the content, the first of its pieces, or that it
  // has no such format, after which the next is asked), and each further piece put on
  // that window. The events go on to GTK.
  static GdkFilterReturn watch_transfers(GdkXEvent* native, GdkEvent*, gpointer self) {
    const auto& event = *static_cast<const XEvent*>(native);
    auto& platform = *static_cast<GtkPlatform*>(self);
    const auto heard = [&](::Window window, bool content) {
      for (Request& request : platform.requests_) {
        if (request.asker == nullptr || request.window != window) continue;
        request.heard = ClipboardHeard{std::chrono::steady_clock::now(),
                                       content || (request.heard && request.heard->content)};
      }
    };
    if (event.type == SelectionNotify) {
      heard(event.xselection.requestor, event.xselection.property != None);
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue &&
               event.xproperty.atom == platform.piece_property_) {
      heard(event.xproperty.window, true);
    }
    return GDK_FILTER_CONTINUE;
  }

  // The owner's answer for the format a request's window asked for: the content, or
  // that it holds none (then the next format is asked, the last one's no is the answer).
  // Called back from the toolkit, through which nothing may be thrown: what finds no
  // memory here is answered here.
  static void received(GtkWidget* asker, GtkSelectionData* data, guint, gpointer self) noexcept {
    auto& platform = *static_cast<GtkPlatform*>(self);
    for (const ClipboardKind kind : {ClipboardKind::Image, ClipboardKind::Text}) {
      Request& request = platform.of(kind);
      if (request.asker != asker) continue;
      if (platform.answer(kind, data)) return;
      if (++request.format < formats_of(kind).size()) return platform.ask(request);
      platform.answer(kind, nullptr);
      return;
    }
  }

  // Takes `data` as the answer to the request of `kind`, when it holds that kind of
  // content; with none, the request's answer is that the clipboard holds none. Content
  // that finds no memory to be copied into is answered as such (`files::no_memory`).
  bool answer(ClipboardKind kind, GtkSelectionData* data) noexcept {
    using Answer = std::optional<Result<std::string>>;
    if (kind == ClipboardKind::Image) {
      GObjectPtr<GdkPixbuf> pixbuf(data != nullptr ? gtk_selection_data_get_pixbuf(data) : nullptr);
      if (data != nullptr && !pixbuf) return false;
      image_ = files::or_no_memory(
          [&]() -> Result<image::Rgba> { return pixbuf ? rgba_of(pixbuf.get()) : fail("no image on the clipboard"); },
          [] { return Result<image::Rgba>(files::no_memory({})); });
    } else {
      Answer text = files::or_no_memory(
          [&]() -> Answer {
            std::optional<std::string> copied = data != nullptr ? text_of(data) : std::nullopt;
            if (data != nullptr && !copied) return std::nullopt;
            return copied ? Result<std::string>(std::move(*copied)) : fail("no text on the clipboard");
          },
          [] { return Answer(files::no_memory({})); });
      if (!text) return false;
      text_ = std::move(*text);
    }
    // Its window is in GTK's hands until the answer has been handed over; without memory
    // to note it, it is left to GTK.
    Request& request = of(kind);
    try {
      spent_.push_back(request.asker);
    } catch (const std::bad_alloc&) {
    }
    request = {};
    if (wake_) wake_();
    return true;
  }

  // Destroys the windows of requests answered.
  void end_spent() {
    for (GtkWidget* asker : std::exchange(spent_, {})) end_request(asker);
  }

  bool ok_;
  std::string reason_;
  detail::GtkHooks hooks_;
  DialogParent parent_;
  std::unique_ptr<EventWatch> watch_;
  std::function<void()> wake_;  // the loop's, so that it takes an answer at once
  std::array<Request, 2> requests_;  // by ClipboardKind
  std::vector<GtkWidget*> spent_;
  std::optional<Result<image::Rgba>> image_;
  std::optional<Result<std::string>> text_;
  Atom piece_property_ = None;  // where the owner puts the pieces of a content sent in several
  bool watching_ = false;
};

// Why GTK could not open the X display.
std::string no_display_reason() {
  const char* name = g_getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set";
  return std::string("cannot open the X display ") + name;
}

// Sets an environment variable for one scope, then puts back what it held.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* was = g_getenv(name)) was_ = was;
    g_setenv(name, value, TRUE);
  }
  ~EnvOverride() {
    if (was_) {
      g_setenv(name_, was_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform() { return detail::make_gtk_platform({}); }

std::unique_ptr<Platform> detail::make_gtk_platform(GtkHooks hooks) {
  bool ok = false;
  {
    // The window is an X11 window in every session, a Wayland one included (through
    // XWayland): GTK talks to that same X server. On a Wayland connection of its own
    // its copies would be refused and its pastes would miss the X side, and its dialogs
    // could not be tied to the window. A GDK_BACKEND set for other programs would keep
    // it from X: it counts only for GTK's start, and children still get the user's.
    gdk_set_allowed_backends("x11");
    const EnvOverride backend("GDK_BACKEND", "x11");
    // gtk_init_check returns at once when no display can be opened.
    ok = gtk_init_check(nullptr, nullptr) == TRUE;
  }
  // No animations: a file chooser listing recent files (or other locations), asked
  // for a location ("/", "~", "." or Ctrl+L), gives the keyboard to its location field
  // before the bar holding it has slid in and been realized, so the release of that
  // very key reaches an unrealized widget and GTK reports a critical. Unanimated, the
  // bar and its field are realized at once.
  if (ok) g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  return std::make_unique<GtkPlatform>(ok ? std::string() : no_display_reason(), std::move(hooks));
}

}  // namespace quorvane::shell
