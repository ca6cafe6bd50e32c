#include "app/shell/app.h"

#include <algorithm>
#include <utility>

#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/reasons.h"
#include "core/fatal.h"

namespace quorvane::shell {
namespace {

store::Settings start_settings(const std::optional<std::filesystem::path>& dir, Lang lang) {
  if (dir) return store::Settings::load(*dir, lang);
  store::Settings s;
  s.lang = lang;
  return s;
}

quorvane_core::params::State start_state(const std::optional<std::filesystem::path>& dir) {
  if (dir) {
    if (auto last = store::load_last_state(*dir)) return std::move(*last);
  }
  return {};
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
  setup.load = [](const std::filesystem::path& file) -> std::optional<engine::thumbs::Picture> {
    const auto bytes = files::read_file(file, max_thumb_file_bytes);
    if (!bytes) return std::nullopt;
    auto decoded = image::decode_image_rgba(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), engine::thumbs::thumb_w,
        engine::thumbs::thumb_h);
    if (!decoded.ok()) return std::nullopt;
    return picture_of(std::move(*decoded));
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
  settings = start_settings(user_dir_, start.default_lang);
  apply_theme(settings.theme);
  palette = ThemePalette(settings.theme);
  i18n.lang = settings.lang;
  keep_memory_words();
  const Instant t = now();
  docs.push_back(demo_document(start_state(user_dir_), t));
  if (!docs.back().source) say_no_memory(docs.back());
  std::optional<std::string> presets_unread;
  if (user_dir_) {
    auto presets = store::read_collection(*user_dir_);
    if (presets) user_presets = std::move(*presets);
    else presets_unread = presets.error();
  }
  last_settings_save = t;
  // Without the desktop's services a click on Open… would seem to do nothing.
  if (!platform->available()) error_toast(i18n.t_args("desktopMissing", {platform->unavailable_reason()}));
  // Said once: a file is kept until the next write sets it aside; what is no file stays.
  if (presets_unread) {
    presets_unread_->store(true);
    const bool aside = store::collection_set_aside_when_unread(*user_dir_);
    error_toast(i18n.t_args(aside ? "presetsUnread" : "presetsNoFile", {*presets_unread}));
  }
}

void App::save() {
  if (!user_dir_) return;
  queue_settings();
  queue_last_state(active_doc().state);
  if (presets_dirty) queue_presets();
}

void App::queue_settings() {
  user_file_writer.queue("settings.json", [dir = *user_dir_, copy = settings] { copy.save(dir); });
}

void App::queue_last_state(const quorvane_core::params::State& state) {
  user_file_writer.queue("last-state.json",
                         [dir = *user_dir_, copy = state] { store::save_last_state(dir, copy); });
}

void App::queue_presets() {
  const std::uint64_t generation = ++presets_queued_;
  // The copy the writer writes may find no memory: the write fails then, as it would on the writer.
  const bool queued = files::or_no_memory(
      [&] {
        user_file_writer.queue("presets.json", [dir = *user_dir_, copy = user_presets, generation,
                                                 unread = presets_unread_, sent = presets_written_.first,
                                                 wake = wake_] {
          bool aside = unread->load();
          store::CollectionSave save = store::save_collection(dir, copy, aside);
          unread->store(aside);
          // What the write did finds its way back unless memory runs out meanwhile: the
          // toast is lost then, not the program.
          (void)files::or_no_memory([&] { return sent.send(PresetsWritten{generation, std::move(save)}); },
                                    [] { return false; });
          wake();
        });
        return true;
      },
      [] { return false; });
  if (!queued) error_toast(i18n.t_args("presetsNotSaved", {files::refused_for_memory(*user_dir_ / "presets.json")}));
}

void App::confirm_presets_saved() { saved_after_ = presets_queued_ + 1; }

void App::take_presets_written() {
  while (auto written = presets_written_.second.try_recv()) {
    const store::CollectionSave& save = written->save;
    const bool awaited = saved_after_ && written->generation >= *saved_after_;
    if (awaited) saved_after_.reset();
    std::string said;
    if (save.kept_as) said = i18n.t_args("presetsKept", {save.kept_as->string()});
    if (!save.written) {
      error_toast(said.empty() ? i18n.t_args("presetsNotSaved", {save.written.error()})
                               : said + "; " + i18n.t_args("presetsNotSaved", {save.written.error()}));
    } else if (!said.empty()) {
      error_toast(awaited ? std::string(i18n.t("saved")) + "; " + said : said);
    } else if (awaited) {
      confirm_toast(std::string(i18n.t("saved")));
    }
  }
}

doc::Doc& App::active_doc() { return docs[std::min(active, docs.size() - 1)]; }
const doc::Doc& App::active_doc() const { return docs[std::min(active, docs.size() - 1)]; }

}  // namespace quorvane::shell
