#include "app/shell/app.h"

#include <algorithm>
#include <utility>

#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/reasons.h"
#include "core/fatal.h"

namespace quorvane::shell {
namespace {

// The settings as the start reads them, the defaults with `lang` when none are read.
store::Loaded<store::Settings> start_settings(const std::optional<std::filesystem::path>& dir, Lang lang,
                                              std::optional<store::Loaded<store::Settings>> given) {
  store::Loaded<store::Settings> read;
  if (dir) read = given ? std::move(*given) : store::Settings::read(*dir, lang);
  if (!read.value) {
    read.value.emplace();
    read.value->lang = lang;
  }
  return read;
}

// Far above the file of a 120 x 72 thumbnail, stored uncompressed.
constexpr std::uint64_t max_thumb_file_bytes = std::uint64_t{1} << 20;

engine::thumbs::Picture picture_of(image::Rgba image) {
  return {image.width, image.height, std::move(image.pixels)};
}

// Thumbnails are cached in "thumbs" of the per-user folder, when there is one.
engine::thumbs::ThumbSetup thumb_setup(const AppStart& start, const engine::EngineHandles& engine) {
  engine::thumbs::ThumbSetup setup;
  if (start.user_dir && !start.shot) setup.folder = *start.user_dir / "thumbs";
  // Never waited for: a thumbnail another program holds is made again, and kept in memory.
  setup.load = [](const std::filesystem::path& file) -> engine::thumbs::CacheFile {
    files::ReadFault fault = files::ReadFault::None;
    const auto bytes = files::read_file(file, max_thumb_file_bytes, {}, files::LeaseWait::None, &fault);
    if (!bytes) return {std::nullopt, files::passing(fault) || ran_out_of_memory(bytes.failure())};
    auto decoded = image::decode_image_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), engine::thumbs::thumb_w,
        engine::thumbs::thumb_h);
    if (!decoded.ok()) return {std::nullopt, ran_out_of_memory(decoded.failure())};
    return {picture_of(std::move(*decoded))};
  };
  setup.demo_picture = [] { return picture_of(image::demo_image()); };
  setup.wake = start.wake;
  setup.rd_gate = engine.rd_gate;
  return setup;
}

// The first document, holding the demonstration picture; without it when memory runs
// out making the picture (the canvas then offers to open one).
doc::Doc demo_document(const quorvane_core::params::State& state, Instant now) {
  doc::Doc d(state, "demo.png", now);
  files::or_no_memory(
      [&] {
        image::Rgba demo = image::demo_image();
        d.source = doc::Source::from_rgba(demo.width, demo.height, std::move(demo.pixels), "demo.png");
      },
      [] {});
  return d;
}

// The engine's handles and channel; a job whose thread cannot start fails in the
// interface's words.
std::pair<engine::EngineHandles, engine::Receiver<engine::EngineMsg>> worded_engine(std::shared_ptr<gpu::Gpu> gpu) {
  auto channel = engine::make_engine(std::move(gpu));
  channel.first.no_thread = reasons::reason("whyNoThread");
  channel.first.no_memory = reasons::reason("whyNoMemory");
  return channel;
}

}  // namespace

App::App(AppStart start) : App(start, worded_engine(start.gpu)) {}

App::App(AppStart start, std::pair<engine::EngineHandles, engine::Receiver<engine::EngineMsg>> channel)
    : gpu(std::move(start.gpu)),
      engine(std::move(channel.first)),
      result_rx(std::move(channel.second)),
      thumbs(gpu, thumb_setup(start, engine)),
      shot(std::move(start.shot)),
      i18n(Lang::Fr),
      palette(Theme::Dark),
      platform(start.platform),
      user_dir_(shot ? std::nullopt : std::move(start.user_dir)),
      wake_(start.wake) {
  if (!gpu) quorvane_core::fatal("moteur de rendu GPU absent");
  if (platform == nullptr) quorvane_core::fatal("services du bureau absents");
  // Everything the start says shows: the start is one frame's toast (FrameToasts).
  in_frame_ = true;
  toast_in_frame_ = false;
  store::Loaded<store::Settings> read_settings = start_settings(user_dir_, start.default_lang, std::move(start.settings));
  settings = std::move(*read_settings.value);
  apply_theme(settings.theme);
  palette = ThemePalette(settings.theme);
  i18n.lang = settings.lang;
  keep_memory_words();
  const Instant t = now();
  store::Loaded<quorvane_core::params::State> last;
  store::Loaded<std::vector<store::UserPreset>> presets;
  if (user_dir_) {
    last = store::read_last_state(*user_dir_);
    presets = store::read_library(*user_dir_);
  }
  docs.push_back(demo_document(last.value.value_or(quorvane_core::params::State{}), t));
  if (!docs.back().source) say_no_memory(docs.back());
  if (presets.value) user_presets = std::move(*presets.value);
  library_ = std::make_shared<LibraryFile>(presets.found);
  last_settings_save = t;
  // A file left alone is written over by nothing: its settings or presets may be the
  // user's, kept by another program for a moment.
  const std::pair<store::Found, const std::string*> reads[] = {
      {read_settings.found, &read_settings.error}, {last.found, &last.error}, {presets.found, &presets.error}};
  for (const auto& [found, error] : reads) {
    if (found == store::Found::LeftAlone) left_alone_.push_back(*error);
  }
  write_settings_ = read_settings.found != store::Found::LeftAlone;
  write_last_state_ = last.found != store::Found::LeftAlone;
  // Without the desktop's services a click on Open… would seem to do nothing.
  if (!platform->available()) error_toast(i18n.t_args("desktopMissing", {platform->unavailable_reason()}));
  say_left_alone();
  // Said once: a file is kept until the next write sets it aside; what is no file stays.
  if (presets.found == store::Found::Damaged || presets.found == store::Found::NotAFile) {
    const bool aside = store::collection_set_aside_when_unread(*user_dir_);
    error_toast(i18n.t_args(aside ? "presetsUnread" : "presetsNoFile", {presets.error}));
  }
  in_frame_ = false;
  start_toast_ = toast.has_value();
}

void App::left_alone(std::string error) {
  files::or_no_memory(
      [&] {
        left_alone_.push_back(std::move(error));
        say_left_alone();
        start_toast_ = start_toast_ || starting_;
      },
      [&] { memory_toast(); });
}

void App::say_left_alone() {
  if (left_alone_.empty()) return;
  std::string files;
  for (const std::string& error : left_alone_) files += (files.empty() ? "" : "; ") + error;
  const std::string text = i18n.t_args("userFilesUnread", {files});
  // A file the window reports later joins the line already said, before it is ever shown.
  if (starting_ && toast && !left_alone_line_.empty()) {
    std::string line = toast_line(text);
    const std::size_t at = toast->text.find(left_alone_line_);
    if (at != std::string::npos) {
      toast->text.replace(at, left_alone_line_.size(), line);
      left_alone_line_ = std::move(line);
      return;
    }
  }
  left_alone_line_ = toast_line(text);
  error_toast(text);
}

void App::started(Instant t) {
  if (!std::exchange(starting_, false)) return;
  toast_in_frame_ = false;
  if (toast && std::exchange(start_toast_, false))
    toast->deadline = t + (toast->error ? toast_error_time : toast_confirm_time);
}

void App::save() {
  if (!user_dir_) return;
  queue_settings();
  queue_last_state(active_doc().state);
  if (presets_dirty) {
    queue_presets();
  } else if (std::exchange(presets_retry_, false)) {
    queue_presets(true);
  }
}

void App::queue_settings() {
  if (!write_settings_) return;
  user_file_writer.queue("settings.json", [dir = *user_dir_, copy = settings] { copy.save(dir); });
}

void App::queue_last_state(const quorvane_core::params::State& state) {
  if (!write_last_state_) return;
  user_file_writer.queue("last-state.json",
                         [dir = *user_dir_, copy = state] { store::save_last_state(dir, copy); });
}

void App::queue_presets(bool retry) {
  const std::uint64_t generation = ++presets_queued_;
  // The copy the writer writes may find no memory: the write fails then, as it would on the writer.
  const bool queued = files::or_no_memory(
      [&] {
        user_file_writer.queue("presets.json", [dir = *user_dir_, copy = user_presets, generation, retry,
                                                 library = library_, sent = presets_written_.first, wake = wake_] {
          // Every step, the send back included, may find no memory: the write is then
          // said lost, which takes none.
          const bool told = files::or_no_memory(
              [&] { return sent.send(library->write(dir, copy, generation, retry)); }, [] { return false; });
          if (!told) library->lost_for_memory(generation);
          wake();
        });
        return true;
      },
      [] { return false; });
  if (!queued) say_presets_lost(generation);
}

void App::say_presets_lost(std::uint64_t generation) {
  if (saved_after_ && generation >= *saved_after_) saved_after_.reset();
  files::or_no_memory(
      [&] { error_toast(i18n.t_args("presetsNotSaved", {files::refused_for_memory(*user_dir_ / "presets.json")})); },
      [&] { memory_toast(); });
}

void App::take_found_presets() {
  const auto found = library_->found();
  if (!found) return;
  // Joined while memory allows; tried again at the next tick when it does not. Writes
  // queued until now join them on the writer.
  files::or_no_memory(
      [&] {
        user_presets = store::merged_library(user_presets, *found);
        library_->took_found(presets_queued_ + 1);
        // What the window lists is made again; the write that follows holds what it took.
        presets_changed();
      },
      [] {});
}

void App::confirm_presets_saved() { saved_after_ = presets_queued_ + 1; }

void App::take_presets_written() {
  if (const std::uint64_t lost = library_->take_lost(); lost != 0) say_presets_lost(lost);
  while (auto written = presets_written_.second.try_recv()) {
    const store::CollectionSave& save = written->save;
    const bool awaited = saved_after_ && written->generation >= *saved_after_;
    if (awaited) saved_after_.reset();
    // Nothing written: the next save reads the library again. A try again that fails
    // again has been said.
    presets_retry_ = written->left_unread;
    if (written->left_unread) {
      if (!written->retry) error_toast(i18n.t_args("presetsNotKept", {save.written.error()}));
      continue;
    }
    std::string said;
    if (save.kept_as) said = i18n.t_args("presetsKept", {save.kept_as->string()});
    if (!save.written) {
      // Memory running out on the writer may have left no room to name the file there.
      const std::string why = ran_out_of_memory(save.written.failure())
                                  ? files::refused_for_memory(*user_dir_ / "presets.json")
                                  : save.written.error();
      error_toast(said.empty() ? i18n.t_args("presetsNotSaved", {why})
                               : said + "; " + i18n.t_args("presetsNotSaved", {why}));
    } else if (!said.empty()) {
      error_toast(awaited ? std::string(i18n.t("saved")) + "; " + said : said);
    } else if (awaited) {
      confirm_toast(std::string(i18n.t("saved")));
    }
  }
  take_found_presets();
}

doc::Doc& App::active_doc() { return docs[std::min(active, docs.size() - 1)]; }
const doc::Doc& App::active_doc() const { return docs[std::min(active, docs.size() - 1)]; }

}  // namespace quorvane::shell
