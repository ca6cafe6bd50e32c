#pragma once
// The application object: everything the window shows or edits lives here (the open
// documents, the interface settings, the user presets, the engine's result channel and
// job counter, the queue of deferred actions, the text table, the palette, the toast,
// the state of export jobs). One `App` lives on the interface thread and is never
// locked; workers see only copies of parameters, the channel's sender and the GPU.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/channel.h"
#include "app/engine/jobs.h"
#include "app/engine/thumbs.h"
#include "app/gpu/gpu.h"
#include "app/io/export.h"
#include "app/io/file_writer.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/io/store.h"
#include "app/io/video.h"
#include "app/shell/actions.h"
#include "app/shell/canvas_textures.h"
#include "app/shell/i18n.h"
#include "app/shell/library_file.h"
#include "app/shell/jobs.h"
#include "app/shell/platform.h"
#include "app/shell/preset_listing.h"
#include "app/shell/shot.h"
#include "app/shell/theme.h"
#include "app/shell/video_probe.h"
#include "app/shell/window_app.h"
#include "core/pattern_mode.h"

namespace quorvane::shell {

using Instant = std::chrono::steady_clock::time_point;

// A transient message at the bottom of the window.
struct Toast {
  std::string text;  // one line per message given in the frame it came in (App::FrameToasts)
  Instant deadline;
  bool error = false;
  bool operator==(const Toast&) const = default;
};

// A render queued on the GPU thread, from its start until its result is there.
struct RenderInFlight {
  std::uint64_t doc = 0;  // the document's id
  Instant started;
  std::future<gpu::Fence> done;  // ready once the GPU thread has issued the render's last command
  // What the render made, and the picture it was made from, as the GPU holds them: lost
  // when memory ran out on their way (the canvas then has nothing to show).
  gpu::GpuTexture bitmap;
  std::optional<gpu::GpuTexture> source;
};

// The name of the document an export job works in.
inline constexpr std::string_view job_doc_name = "lot";

// A batch picture decoded off the interface thread, ready to enter the job's document.
struct DecodedPicture {
  std::filesystem::path path;
  std::optional<doc::Source> source;  // none when the file cannot be read
  std::string error;                  // why not
  bool no_memory = false;             // memory ran out reading it: the file may well be fine
  bool missing = false;               // no file has the name (any more)
  bool not_picture = false;           // its content was read and is no picture read here
  image::Resolution stated;           // the resolution the file states
  std::uint32_t shrunk_to = 0;        // the longest side after fitting the GPU; 0 when it fitted
};

// " ({error})" when `error` is the want of memory, else nothing: what a reader found
// amiss in a file means nothing to the user, memory running out does.
std::string memory_note(const quorvane_core::Error& error);

// What is said of a picture that could not be read: the formats read here and why, when
// its content is no picture (`not_picture`); else why alone (the file could not be had,
// memory ran out), which says nothing of its format.
std::string unread_picture(const I18n& i18n, const DecodedPicture& picture);

// Pixels made a source off the interface thread: fitted to the GPU's largest texture
// side, their levels and grey test worked out.
struct FittedSource {
  doc::Source source;
  std::uint32_t shrunk_to = 0;  // the longest side after fitting; 0 when it fitted
};

// What one step's files gave once encoded and written.
struct WrittenFiles {
  std::uint32_t files = 0;    // to write
  std::uint32_t written = 0;  // written
  std::uint32_t failed = 0;   // refused one by one
  std::vector<std::string> unwritten;  // those refused one by one: "{name} ({reason})"
  std::vector<std::string> renamed;    // names numbered, the plain one being taken
  std::optional<files::WriteError> refused;  // the folder refused a file: every other would be refused too
  bool folder_gone = false;                  // the folder is gone: nothing more was written, anywhere
  // A file whose rename the connection to the folder's file system cut: it may or may
  // not be there (`files::WriteError::in_doubt`).
  std::optional<std::string> in_doubt;
  // Memory ran out on the way: the files of the step not written by then were not made.
  bool no_memory = false;
  quorvane_core::slit::FrameRing ring;       // the animation's frame ring, handed back
  std::optional<AnimNaming> naming;          // the animation's naming, decided with its first saved frame
};

// What the look at a job's files found.
struct JobCheck {
  std::vector<std::string> replaced;  // the names no longer holding what the job left there
  bool folder_gone = false;           // the folder is no longer there, and its files with it
  int unchecked = 0;                  // the errno of a look that failed: the files could not be looked at
  // True unless some file is known to be no longer the job's; files that could not be
  // looked at are taken as the job left them.
  bool all_kept() const { return replaced.empty() && !folder_gone; }
};

// The animation's film once ffmpeg is done, and what the look at the job's files made
// before it took its name found.
struct MadeFilm {
  // ffmpeg's failure to make the film (`encoder::encode_film`), or its being dropped.
  quorvane_core::Result<void> film;
  // None when the files were not looked at (ffmpeg did not start, or was stopped).
  std::optional<JobCheck> check;
  // The film made, the error of giving it its name in the job's folder, as a frame's
  // write would meet it (`files::OutputRun::put_in_place`): ffmpeg is not to blame.
  std::optional<files::WriteError> placing;
};

// A video frame read off the interface thread and made a source: none at the end of the
// stream; an error when it could not be made one (not enough memory).
using ReadFrame = quorvane_core::Result<std::optional<FittedSource>>;

// The kinds of work an export job does off the interface thread.
enum class JobStep { Probe, Picture, Frame, Files, Film, Check };

// Work of the running export job off the interface thread: the video being probed, a
// batch picture being decoded, a video frame being read, a step's files being read
// back, encoded and written, the film being assembled, or the job's files being looked
// at as it ends. The job's step looks at it every frame and goes on once it is done.
struct JobWork {
  // Set when the job stops: the files still to write and ffmpeg are given up.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<PendingProbe> probe;              // dropped, it stops ffprobe
  quorvane_core::params::BatchParams video_batch;  // with the probe: the frames the job was asked for
  std::future<DecodedPicture> picture;
  std::future<ReadFrame> frame;
  std::future<WrittenFiles> files;
  std::vector<std::string> making;  // with `files`: the names of the files the step makes, in order
  std::future<MadeFilm> film;
  // What the look at the job's files found, and how the job ends once it is known.
  std::future<JobCheck> check;
  JobEnd end = JobEnd::Done;
  std::string end_reason;
  bool ready() const;
};

// How long a toast shows.
inline constexpr std::chrono::milliseconds toast_error_time{5000};
inline constexpr std::chrono::milliseconds toast_confirm_time{2500};

// A picture as `fit_image_to_gpu_limit` hands it back.
struct FittedImage {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> pixels;  // RGBA8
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
  // "settings.json" as the program's start read it already, so that a file another
  // program holds is not waited for twice; the App reads it itself when none is given.
  std::optional<store::Loaded<store::Settings>> settings = std::nullopt;
};

class App;

// The picture unchanged when both sides fit the GPU's largest texture side, else
// shrunk to fit with a confirmation toast naming the new longest side. `pixels` must
// hold w x h x 4 bytes.
FittedImage fit_image_to_gpu_limit(App& app, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels);
// The same without the toast, on any thread: the picture shrunk to fit `side`.
FittedImage fit_image_to_side(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::uint32_t side);

// The w x h RGBA `pixels` fitted to `side` and made a source named `name`; on any
// thread. `pixels` must hold w x h x 4 bytes.
FittedSource fitted_source(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::uint32_t side,
                           std::string name);

// The image file at `path` decoded, fitted to `side` and made a source, with the
// resolution it states; on any thread. A lease on the file is waited for as `lease` says.
DecodedPicture decode_picture(const std::filesystem::path& path, std::uint32_t side,
                              files::LeaseWait lease = files::LeaseWait::Brief);

// Kills the decoder of `stream` and waits for it on a thread of `launch` (on the
// calling thread when none starts): the interface thread never waits for a process.
void stop_decoder(const engine::Launcher& launch, video::FrameStream stream);

// True when an SVG of an output of `size` may be made: 24,000,000 pixels at most.
bool svg_size_allowed(doc::OutputSize size);

class App {
 public:
  // Builds the application before the first frame, on the interface thread with the
  // GUI context current: the GPU context, the screenshot options, the settings (the
  // defaults in screenshot runs), the theme, the text table, the working state of the
  // last run (else the defaults), a first document "demo.png" holding the
  // demonstration picture, the engine channel, the thumbnail cache and the user
  // presets (a library that does not load is said once, with its reason, in an error
  // toast). A per-user file there but left unread for a reason that may pass (in use by
  // another program, not enough memory, a read error) keeps what it holds: it is never
  // written in this run, and the start says so once, with the other files so left (see
  // `left_alone`). What the start says shows from the first frame on, all of it, for
  // the whole time of a toast. A missing GPU context stops the program.
  explicit App(AppStart start);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Stops a running job's work: a film being assembled is given up, its temporary
  // file removed (waiting a second at most). The user files still queued are written
  // before the application is gone.
  ~App();

  // Has "settings.json", the active document's state in "last-state.json" and, when
  // they changed, the user presets written by `user_file_writer`, without waiting for
  // the disk; nothing in screenshot runs, nor into a file the start left alone. Errors
  // of the first two are dropped; those of the presets are said when the tick takes
  // them (`take_presets_written`). The presets flag stays set (the tick clears it when
  // it writes). A library whose last write found the file still unread is tried again,
  // its failure said no more.
  void save();

  // A per-user file the window keeps (the toolkit's memory) was there but left unread,
  // `error` ("{path} : {reason}") saying why: before the first frame, the start says it
  // with the others so left.
  void left_alone(std::string error);

  // Once per frame, first: installs finished thumbnails and worker results, starts
  // pattern, tile, flow and plate jobs after their pauses, renders the active document
  // when due, keeps the busy text, records settled changes in the history and the
  // last-state file, writes the settings and presets (both through `user_file_writer`),
  // takes what the presets' writes did, expires the toast, takes the answer of the opened video's probe, steps a running
  // export job, and asks `commands` for the frames that pending work needs.
  void tick(WindowCommands& commands);

  // Export jobs (export_job.cpp). A job works in a document of its own, found by its
  // id at every step, so the user may switch tabs meanwhile; only one job runs at a
  // time and every start does nothing while one runs.
  //
  // Prepares the job fields and the job document, a copy of the active document's
  // settings (and custom tile) appended and made active, for files written to `folder`
  // that never replace one of the job's `inputs`.
  doc::Doc& start_export_job(const std::filesystem::path& folder, std::vector<std::filesystem::path> inputs);
  // The animation of the active document's timeline into `folder`, or a folder asked
  // for: one composite PNG per frame, then an MP4. Nothing without a picture; refused
  // with an error toast when the slit-scan ring would not fit in memory. Every start
  // is refused with an error toast, before any folder is asked for, while the active
  // document's custom pattern has no image.
  void start_animation_export(const std::optional<std::filesystem::path>& folder);
  // The batch over `batch_files` into a folder asked for; nothing without files.
  void start_batch_job();
  // The video `video_path` screened frame by frame into a folder asked for; nothing
  // while `video_probe` runs. A video not probed yet is probed by the job, off the
  // interface thread: the folder is asked for first, and the job's tab shows until the
  // probe's answer starts the decoder, or ends the job with the probe's error.
  void start_video_job();
  // Steps a running batch, animation or video export once per frame: waits until the
  // job document has settled, has its files written, loads or animates the next
  // picture; after an animation's last frame, has its film assembled. Decoding a batch
  // picture, encoding and writing files, and the film run on a worker: the step looks
  // again every frame until they are done, and never waits inside a frame. Closing the
  // job's tab stops the job.
  void step_export_job(WindowCommands& commands);
  // Ends the job as `end` says (`reason`: the folder's or the decoder's error),
  // reports it, closes the job's tab. The files the job wrote are looked at first, off
  // the interface thread, unless that was done: the step ends the job once it is done.
  void finish_export_job(JobEnd end = JobEnd::Done, std::string reason = {});
  // The job's document, when a job runs and its tab is open.
  doc::Doc* job_doc();
  // The running job screens a video: it decodes its frames or waits for its probe.
  bool video_job() const;
  // A probe of the video runs, the opened one's or the video job's: the controls that
  // need its size and length wait for it.
  bool video_probing() const;

  // The timeline of the active document: the built-in target's value at position `x`,
  // and the writing of one instant (value `v`, shaped position `p`) into its settings
  // without an undo entry (see app/shell/timeline.h).
  float anim_track_value(float x) const;
  void apply_timeline(float v, float p);

  // Carries out the queued actions in order and empties the queue, each by the
  // executor of its family (actions.h); actions queued meanwhile run in the next frame.
  void run_actions(WindowCommands& commands);

  // Screenshot runs; nothing outside them. The last step of every frame: the first
  // frame applies the options (theme, language, picture, preset, project, animation
  // export, panel tabs, view, zoom, modal window, quick pop-up, in that order; paths
  // made absolute first); every later frame asks for another frame and counts settled
  // ones (`frame_idle`), asks the window for its picture on the 45th, and writes the
  // picture that comes back to the options' path, reporting "capture {path} ({w}×{h})"
  // on `out` or "capture : écriture impossible ({error})" on `err` (then the run ends
  // with status 1, see `exit_status`), and closes the window. A capture forced by the
  // frame limit before the picture settled also writes a warning on `err`. The frame
  // limit waits for a running job (`shot_waits_for_job`); a capture that cuts a job
  // short says so on `err`, and the run ends with status 1. So does a job that ends in an
  // error, or the animation asked for when it cannot start: its message goes to `err`
  // ("capture : le travail a échoué : {message}") once it ends. A picture, project or
  // preset that fails is said on `err` at once ("capture : --open : {message}"), and
  // then no animation is started: with "--anim-out" the run ends with status 1.
  void capture_step(Frame& frame, std::FILE* out = stdout, std::FILE* err = stderr);
  // Nothing runs or is due: no export job, no busy text, the active document settled
  // (doc::settled), no thumbnail on its way and no canvas picture of it being drawn.
  bool frame_idle() const;
  // The process status the run ends with: 1 after a screenshot that could not be
  // written, one that cut a job short, a job that ended in an error, or an animation
  // asked for that was not started for a failed option, else 0.
  int exit_status() const {
    return shot && (shot->write_failed || shot->job_cut || shot->job_failed || (shot->anim_out && shot->option_failed))
               ? 1
               : 0;
  }

  // Opening pictures and projects.
  // Decodes the image file at `path` into the active document, or into a new tab when
  // `new_tab` and the active document already holds an image, or when the active
  // document is a running export job's; takes the resolution the file states unless a
  // preset is active, and puts the path first in the recent list. Failures show as an
  // error toast (`unread_picture`); false then.
  bool open_image_path(const std::string& path, bool new_tab);
  // `paths` without the folders among them, which are no pictures: an error toast
  // ("batchFolders") names those left out. The one name Open… was given passes through
  // it: any other fault of that name is said by its opening, with the reason.
  std::vector<std::filesystem::path> without_folders(std::vector<std::filesystem::path> paths);
  // `paths` without the folders and the names that are no file (a pipe, a socket, a
  // device, a loop of links): one error toast names those left out ("batchFolders",
  // "batchNotFile"). Dropped pictures pass through it: the desktop drops only names it
  // has just shown.
  std::vector<std::filesystem::path> dropped_pictures(std::vector<std::filesystem::path> paths);
  // `paths` a file dialog gave (Open… with several, Choose images…) as `dropped_pictures`
  // leaves them, and without the names no file has, which the dialog's completion of a
  // typed name can give ("batchNoFile").
  std::vector<std::filesystem::path> chosen_pictures(std::vector<std::filesystem::path> paths);
  // Installs `source` into the active document (or a new tab, as above), asking for a
  // fit and a new render.
  void set_document_image(doc::Source source, bool new_tab);
  // Installs `source` into document `d`, whichever is active.
  void install_image(doc::Doc& d, doc::Source source);
  // The clipboard's image into a new tab; nothing when the clipboard holds none. The
  // clipboard's owner is asked, and its answer taken by the tick (`take_pasted_image`):
  // an owner silent for `clipboard_patience`, before it sent anything or between two
  // pieces of the picture, or still sending after `clipboard_whole_patience`, is given
  // up with an error toast.
  void paste_image();
  // The answer to the paste, once the clipboard's owner gave it, or the toast once it
  // has been silent or slow too long; nothing else.
  void take_pasted_image();
  // Replaces the active document's parameters, dropping every pattern built for the
  // old ones; `pattern_changed` rebuilds the main pattern at once.
  void replace_params(const quorvane_core::params::State& state, bool pattern_changed);
  // Puts a preset key or id first in the recent presets (at most 12).
  void push_recent_preset(const std::string& key);
  // Reads a project file into the active document; failures show as an error toast,
  // and give false.
  bool load_settings_file(const std::filesystem::path& path);

  // Saving.
  // An error toast with `outcome`'s error, else the "saved" confirmation.
  void report_save(const quorvane_core::Result<void>& outcome);
  // Asks where (a save dialog for one file, a folder for several), writes and reports.
  // `extension` and `label` name the dialog's filter ("png", "PNG"). No file replaces
  // the active document's picture or another file of the same save
  // (`files::OutputRun`); one numbered for it is named in the toast.
  void save_files(const std::vector<exports::ExportFile>& files, std::string_view extension, std::string_view label);
  // One file through the save dialog, proposed under its name: the proposal is fitted to
  // the folder chosen and numbered away from the picture; a name the user gave that is
  // the picture's own file is refused with an error toast.
  void save_file(const exports::ExportFile& file, std::string_view extension, std::string_view label);
  // The folder dialog, opening in the folder last chosen in one (else the home folder);
  // remembers the folder chosen. Nothing when cancelled.
  std::optional<std::filesystem::path> choose_folder();
  // `report_save`, naming the files numbered because their names were taken.
  void report_saved(const quorvane_core::Result<void>& outcome, std::span<const std::string> renamed);
  // The SVG of the finished render: plates, or the composite.
  void export_svg(bool composite);

  // The user presets. The library's next write is said once it is done: "saved", or
  // the error that kept it from the file. Interface thread.
  void confirm_presets_saved();
  // What the library's writes did since the last call, as toasts: a failed write's
  // reason, the "saved" a preset's save waits for, where a library that did not load
  // was set aside, a library still left unread. Takes into `user_presets` the presets
  // found in a library read late. Once per frame, by the tick.
  void take_presets_written();

  // Toasts: an error shows 5 s, a confirmation 2.5 s; a new one replaces the last,
  // unless both came in one frame of the interface (`FrameToasts`), where the last
  // would go unseen: then the new one is a line of its own after it (said once), the
  // toast an error when either is, for the longer time. A
  // text that finds no memory to be put into words gives way to "not enough memory",
  // kept ready for it (`keep_memory_words`).
  void error_toast(std::string text);
  void confirm_toast(std::string text);
  // Says with an error toast that memory ran out for the document `d`, naming its picture.
  void say_no_memory(const doc::Doc& d);
  // Makes the words an error toast falls back on ready, in the current language; called
  // once a frame, it does nothing while they are.
  void keep_memory_words();
  // One frame of the interface, from construction to destruction, for the toasts: its
  // steps may each have something to say (the names a drop left out, then the picture
  // it opened), and none replaces another before it was ever shown.
  class FrameToasts {
   public:
    explicit FrameToasts(App& app) : app_(app) {
      app_.in_frame_ = true;
      app_.toast_in_frame_ = false;
    }
    ~FrameToasts() { app_.in_frame_ = app_.toast_in_frame_ = false; }
    FrameToasts(const FrameToasts&) = delete;
    FrameToasts& operator=(const FrameToasts&) = delete;

   private:
    App& app_;
  };

  // The document at min(active, count - 1).
  doc::Doc& active_doc();
  const doc::Doc& active_doc() const;

  // The monotonic and the wall clock of the platform.
  Instant now() const { return platform->now(); }

  // The per-user folder, or none when no user file may be read or written.
  const std::optional<std::filesystem::path>& user_dir() const { return user_dir_; }
  // Writes the user files off the interface thread: a write syncs its file, which
  // takes up to a second when the disk is busy. Holds copies of what it writes.
  files::FileWriter user_file_writer;

  // Engine and GPU. `engine` holds the sending end of the result channel, a second
  // handle to the GPU and the generation counter of all jobs.
  std::shared_ptr<gpu::Gpu> gpu;
  engine::EngineHandles engine;
  engine::Receiver<engine::EngineMsg> result_rx;
  CanvasTextures canvas_textures;
  // The render whose result is not there yet. The next render waits for it, so that
  // renders asked for faster than they finish never pile up on the GPU thread.
  std::optional<RenderInFlight> render_in_flight;
  std::array<std::uint32_t, 2> canvas_size{0, 0};  // written by the canvas every frame
  float pixels_per_point = 1.0f;                   // of the display, as of the last frame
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
  // `user_presets` changed: it is written at the next tick, and what the window keeps
  // made of it (the listings, the index by id) is made again. Whoever changes the list
  // calls it; a change that keeps the count goes unseen otherwise.
  void presets_changed() {
    presets_dirty = true;
    ++presets_version_;
  }
  // Counts the calls of `presets_changed`.
  std::uint64_t presets_version() const { return presets_version_; }
  // The user preset whose id is `id` (the first) as a list of one, or an empty list,
  // found through an index kept until the list changes: what a frame looks up among
  // the user presets costs the same whatever their number. Holds until the list changes.
  std::span<const store::UserPreset> user_preset_with_id(std::string_view id) const {
    const store::UserPreset* found = preset_index_.find(user_presets, presets_version_, id);
    return found != nullptr ? std::span<const store::UserPreset>(found, 1) : std::span<const store::UserPreset>();
  }
  // The library as the Presets tab and the quick-preset pop-up list it, each kept until
  // the library or its query changes (both may show in one frame).
  PresetListing tab_listing;
  PresetListing quick_listing;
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
  std::optional<std::filesystem::path> last_folder;  // chosen last in a folder dialog
  std::shared_ptr<files::OutputRun> job_outputs;  // the job's files in `export_dir`, and its inputs
  std::optional<AnimNaming> anim_naming;           // how the animation's files are named, once decided
  std::optional<std::filesystem::path> video_path;
  std::optional<video::VideoInfo> video_info;
  // The probe of the video opened, until its answer is taken (video_actions.h).
  std::optional<PendingProbe> video_probe;
  std::optional<video::FrameStream> video_stream;
  std::string job_stem;  // the stem of the job's names: the video's, or the animated picture's
  std::filesystem::path job_clip;  // the video job's clip
  quorvane_core::slit::FrameRing slit_ring;  // past composites, oldest first
  std::uint32_t job_done = 0;
  std::uint32_t job_total = 0;
  std::uint32_t job_limit = 0;
  std::uint32_t anim_frames = 0;
  std::uint32_t anim_warmup = 0;
  float job_angle0 = 0.0f;
  float anim_fps = 0.0f;
  bool job_frame_pending = false;
  std::uint64_t job_doc_id = 0;  // the job document's id
  JobReport job_report;
  std::optional<JobWork> job_work;
  // For tests: called by every worker of an export job as its work begins, with the
  // work's kind. What it throws is met as that work would meet it: a std::bad_alloc
  // stands for an allocation that failed there.
  std::function<void(JobStep)> job_seam;
  // Finds the external programs ("ffmpeg", "ffprobe"); tests put stand-ins in their place.
  std::function<std::optional<std::filesystem::path>(std::string_view)> find_tool = video::find_tool;
  // Tells whether the file system of a job's folder renumbers its files
  // (`files::renumbers_files`); tests make any folder count as one.
  std::function<bool(const std::filesystem::path&)> renumbers_files = files::renumbers_files;
  std::optional<Instant> video_end_since;  // the decoder's stream gave no more frames then

  // Frame state.
  std::vector<AppAction> actions;
  // A picture's paste waiting for the clipboard's owner.
  std::optional<PasteWait> image_paste;
  ModalKind modal = ModalKind::None;
  std::optional<Toast> toast;
  std::optional<std::string> busy_text;
  std::string fx_section = "slices";
  std::string last_title;
  bool files_hovering = false;
  std::uint64_t fields_document = 0;  // the document whose fields the last frame laid out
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
  std::uint64_t presets_version_ = 0;
  mutable UserPresetIndex preset_index_;  // a cache: finding a preset changes nothing seen
  // Wakes the frame loop from any thread.
  std::function<void()> wake_;

  // The library's writes: how many were queued, the one whose end a "saved" waits for,
  // and what they did, sent back by the writer; the file as the writer and the
  // application share it; set when the last write found the file still left unread.
  std::uint64_t presets_queued_ = 0;
  std::optional<std::uint64_t> saved_after_;
  std::pair<engine::Sender<PresetsWritten>, engine::Receiver<PresetsWritten>> presets_written_ =
      engine::make_channel<PresetsWritten>();
  std::shared_ptr<LibraryFile> library_;
  bool presets_retry_ = false;
  // "settings.json" and "last-state.json" may be written: false when the start left
  // them alone.
  bool write_settings_ = true;
  bool write_last_state_ = true;
  // Until the first tick: what the start says is one frame's toast (`start_toast_`), its
  // time counted from that tick; `left_alone_` the errors of the files it left alone,
  // said in one line, `left_alone_line_` that line as the toast shows it.
  bool starting_ = true;
  bool start_toast_ = false;
  std::vector<std::string> left_alone_;
  std::string left_alone_line_;
  bool in_frame_ = false;        // within a frame of the interface (FrameToasts)
  bool toast_in_frame_ = false;  // the toast came in the frame under way

  void give_toast(std::string text, bool error);
  void join_toast(std::string text, bool error);
  // `text` as a line of the toast shows it: its reasons put into words, its control
  // characters written out.
  std::string toast_line(std::string_view text) const;
  // Says the files the start left alone, in one line of the start's toast.
  void say_left_alone();
  // The start is over: its toast counts its time from `t`, and the next replaces it.
  void started(Instant t);
  // "not enough memory" in the language of `memory_words_lang_`, ready for a toast
  // whose own words find no memory (`keep_memory_words`); empty once used.
  std::string memory_words_;
  Lang memory_words_lang_ = Lang::Fr;
  // An error toast of the words kept ready.
  void memory_toast() noexcept;

  // Queue the writes of "settings.json", "last-state.json" holding `state`, and
  // "presets.json", from copies of the present values. Only with a per-user folder.
  // A file the start left alone is not queued; `retry` marks the library's try again.
  void queue_settings();
  void queue_last_state(const quorvane_core::params::State& state);
  void queue_presets(bool retry = false);
  // The presets the writer found in a library read late, joined to `user_presets`.
  void take_found_presets();
  // Says that the library's write `generation` found no memory, if a "saved" waits for it too.
  void say_presets_lost(std::uint64_t generation);

  // What an opened image file sets besides the picture: the resolution it `stated`
  // (unless a preset is active) and the recent list.
  void took_image_file(doc::Doc& d, const std::filesystem::path& path, image::Resolution stated);
  // The names of the files the job's present step makes for its document `d`, in order.
  std::vector<std::string> job_step_names(const doc::Doc& d) const;
  // Starts the work of one job step off the interface thread; it reads the job
  // document `d`'s render back and writes its files to the job's folder. False when
  // there is nothing to write.
  bool start_job_files(doc::Doc& d);
  // Takes what a step's files gave into the report, `making` being the names of the
  // files it makes; false when the folder refused them.
  bool took_job_files(WrittenFiles written, std::span<const std::string> making);
  // The batch picture decoded for the job's document `d`.
  void took_job_picture(doc::Doc& d, DecodedPicture picture);
  // The answer of the video job's probe of `path`: starts the decoder on the frames
  // `batch` asks for, or ends the job with the probe's or the decoder's error.
  void took_video_probe(const std::filesystem::path& path, quorvane_core::Result<video::VideoInfo> info,
                        const quorvane_core::params::BatchParams& batch);
  // The decoder `stream` becomes the job's, for the frames of `plan`.
  void take_video_stream(video::FrameStream stream, const VideoPlan& plan);
  // The video frame read for the job's document `d`, or the end of the stream.
  void took_video_frame(doc::Doc& d, std::optional<FittedSource> frame);
  // The video stream gave no more frames: ends the job once the decoder has exited
  // (stopping it after a while), as a failure when the decoder says it failed.
  void video_stream_ended();
  // Stops the job's decoder, if any, without waiting for it (`stop_decoder`).
  void drop_video_stream();
  // The job's picture in `d` is over the size limit of its pattern `mode`, so never
  // screened: a batch skips it with an error toast and goes on; an animation or a
  // video, whose frames all have its size, ends. False when the job ended.
  bool skipped_too_large(const doc::Doc& d, quorvane_core::params::PatternMode mode);
  // Runs `action`; when memory runs out on the way, it stops there and an error toast
  // names the active document's picture.
  void run_within_memory(const std::function<void()>& action);
  // Whether a job from the active document is refused because its custom pattern has
  // no image, so no picture of it would ever be screened; the error toast says so.
  bool refused_without_tile();
  // Starts the animation's film off the interface thread; false when none is made.
  bool start_job_film(const doc::Doc& d);
  // Starts the look at the files the job wrote, off the interface thread, for an end as
  // `end` and `reason` (taken) say; false when there is nothing to look at or it was done.
  bool start_job_check(JobEnd end, std::string& reason);
  // What the look at the job's files found, into the report.
  void took_job_check(JobCheck check);
  // The film made could not take its name (`MadeFilm::placing`): into the report.
  void took_film_placing(const files::WriteError& error);
};

}  // namespace quorvane::shell
