#pragma once
// The application object: everything the window shows or edits lives here (the open
// documents, the interface settings, the user presets, the engine's result channel and
// job counter, the queue of deferred actions, the text table, the palette, the toast,
// the state of export jobs). One `App` lives on the interface thread and is never
// locked; workers see only copies of parameters, the channel's sender and the GPU.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/channel.h"
#include "app/engine/jobs.h"
#include "app/engine/thumbs.h"
#include "app/gpu/gpu.h"
#include "app/io/store.h"
#include "app/io/video.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/shell/platform.h"
#include "app/shell/shot.h"
#include "app/shell/theme.h"
#include "app/shell/window_app.h"

namespace quorvane::shell {

using Instant = std::chrono::steady_clock::time_point;

// A transient message at the bottom of the window.
struct Toast {
  std::string text;
  Instant deadline;
  bool error = false;
  bool operator==(const Toast&) const = default;
};

// The name of the document an export job works in.
inline constexpr std::string_view job_doc_name = "lot";

// How long a toast shows.
inline constexpr std::chrono::milliseconds toast_error_time{5000};
inline constexpr std::chrono::milliseconds toast_confirm_time{2500};

// The central preview's own texture and its size in pixels.
struct PreviewTexture {
  gpu::GpuTexture texture;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// The active document's source texture as the minimap shows it, with the id of the
// source it holds.
struct MinimapTexture {
  gpu::GpuTexture texture;
  std::uint64_t source_id = 0;
};

// What the program start gives the application.
struct AppStart {
  std::shared_ptr<gpu::Gpu> gpu;  // the context sharing objects with the window's
  Platform* platform = nullptr;   // the desktop's services and the clocks
  std::optional<ShotOptions> shot;
  // The per-user folder; none in screenshot runs, which read and write no user file.
  std::optional<std::filesystem::path> user_dir;
  Lang default_lang = Lang::Fr;  // the language the environment asks for
  // Wakes the window's frame loop from any thread (a finished thumbnail).
  std::function<void()> wake = [] {};
};

class App {
 public:
  // Builds the application before the first frame, on the interface thread with the
  // GUI context current: the GPU context, the screenshot options, the settings (the
  // defaults in screenshot runs), the theme, the text table, the working state of the
  // last run (else the defaults), a first document "demo.png" holding the
  // demonstration picture, the engine channel, the thumbnail cache and the user
  // presets. A missing GPU context stops the program.
  explicit App(AppStart start);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Writes "settings.json", the active document's state to "last-state.json" and,
  // when they changed, the user presets; nothing in screenshot runs. Errors are
  // dropped. The presets flag stays set (the tick clears it when it writes).
  void save();

  // Once per frame, first: installs finished thumbnails and worker results, starts
  // pattern, tile, flow and plate jobs after their pauses, renders the active document
  // when due, keeps the busy text, records settled changes in the history and the
  // last-state file, writes the settings and presets, expires the toast, steps a
  // running export job, and asks `commands` for the frames that pending work needs.
  void tick(WindowCommands& commands);

  // Steps a running batch, animation or video export once per frame.
  void step_export_job(WindowCommands& commands);

  // Writes the animated settings of the active document for animation phase `phase`
  // (0 to 1) of the timeline.
  void apply_timeline(float phase);

  // Carries out the queued actions in order and empties the queue; actions queued
  // meanwhile run in the next frame.
  void run_actions(WindowCommands& commands);

  // The document at min(active, count - 1).
  doc::Doc& active_doc();
  const doc::Doc& active_doc() const;

  // The monotonic and the wall clock of the platform.
  Instant now() const { return platform->now(); }

  // The per-user folder, or none when no user file may be read or written.
  const std::optional<std::filesystem::path>& user_dir() const { return user_dir_; }

  // Engine and GPU. `engine` holds the sending end of the result channel, a second
  // handle to the GPU and the generation counter of all jobs.
  std::shared_ptr<gpu::Gpu> gpu;
  engine::EngineHandles engine;
  engine::Receiver<engine::EngineMsg> result_rx;
  std::optional<PreviewTexture> preview_texture;
  std::array<std::uint32_t, 2> canvas_size{0, 0};
  std::optional<MinimapTexture> minimap_texture;
  engine::thumbs::ThumbCache thumbs;
  engine::thumbs::TilePreview tile_preview;  // starts as the ramp

  // Interface settings.
  store::Settings settings;
  bool settings_dirty = false;
  Instant last_settings_save;

  // Documents, in tab order; never empty.
  std::vector<doc::Doc> docs;
  std::size_t active = 0;

  // Presets.
  std::vector<store::UserPreset> user_presets;  // newest saved first
  bool presets_dirty = false;
  std::optional<std::string> active_preset;  // factory key or user id last applied
  std::optional<std::string> selected_card;
  std::string library_search;
  bool quick_open = false;
  std::string preset_name;
  bool preset_scope_all = true;

  // Export and video jobs; a job runs while `job_total` is not 0, in a document of its
  // own named `job_doc_name`.
  std::vector<std::filesystem::path> batch_files;
  std::deque<std::filesystem::path> batch_queue;
  std::optional<std::filesystem::path> export_dir;
  std::optional<std::filesystem::path> video_path;
  std::optional<video::VideoInfo> video_info;
  std::optional<video::FrameStream> video_stream;
  std::string job_stem;
  std::deque<std::vector<std::uint8_t>> slit_ring;  // past composites, oldest first
  std::uint32_t job_done = 0;
  std::uint32_t job_total = 0;
  std::uint32_t job_limit = 0;
  std::uint32_t anim_frames = 0;
  std::uint32_t anim_warmup = 0;
  float job_angle0 = 0.0f;
  float anim_fps = 0.0f;
  bool job_frame_pending = false;

  // Frame state.
  std::vector<AppAction> actions;
  ModalKind modal = ModalKind::None;
  std::optional<Toast> toast;
  std::optional<std::string> busy_text;
  std::string fx_section = "slices";
  std::string last_title;
  bool files_hovering = false;
  std::optional<Instant> play_start;
  float timeline_pos = 0.0f;
  std::optional<ShotOptions> shot;

  // Presentation.
  I18n i18n;
  ThemePalette palette;

  Platform* platform = nullptr;

 private:
  App(AppStart start, std::pair<engine::EngineHandles, engine::Receiver<engine::EngineMsg>> channel);

  std::optional<std::filesystem::path> user_dir_;
};

}  // namespace quorvane::shell
