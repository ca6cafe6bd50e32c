// The batch, animation and video export jobs: their starts, the step the tick runs once
// per frame, and their end. The arithmetic is in jobs.h. What takes long (probing a
// video, decoding a picture, reading a video frame, reading back, encoding and writing
// the files, making the MP4) runs on a worker, so that the window keeps answering while
// a job runs; the step looks for its result on later frames.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "app/engine/jobs.h"
#include "app/engine/masks.h"
#include "app/engine/render.h"
#include "app/io/files.h"
#include "app/io/video.h"
#include "app/shell/app.h"
#include "app/shell/encoder.h"
#include "app/shell/memory.h"
#include "app/shell/tick.h"
#include "app/shell/timeline.h"

namespace quorvane::shell {
namespace {

namespace slit = quorvane_core::slit;

// The name of the job's worker threads.
constexpr std::string_view worker_name = "quorvane-job";

// How long a decoder may take to exit once it has written its last frame; it is
// killed after that.
constexpr std::chrono::seconds decoder_exit_wait{2};

// The stem of video frame names: the clip's file stem, or "video" when it has none.
std::string video_stem(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  return stem.empty() ? std::string("video") : stem;
}

// A decoder started on the frames that `batch` asks of a clip of `info`, and its plan.
struct VideoStart {
  video::FrameStream stream;
  VideoPlan plan;
};

quorvane_core::Result<VideoStart> start_decoder(const std::optional<std::filesystem::path>& ffmpeg,
                                                const std::filesystem::path& clip, const video::VideoInfo& info,
                                                const quorvane_core::params::BatchParams& batch) {
  const VideoPlan plan = video_plan(batch, info.duration);
  auto stream = video::FrameStream::start(ffmpeg, clip, info.width, info.height, plan.fps, batch.start, plan.end);
  if (!stream) return quorvane_core::Error{stream.error()};
  return VideoStart{std::move(*stream), plan};
}

// What a video job says when its clip cannot be probed.
std::string probe_failed(const I18n& i18n, const std::string& error) {
  return std::string(i18n.t("errVideo")) + " (" + error + ")";
}

// Runs `work` on a job worker, its result in the future; the seam (`App::job_seam`) is
// called there first with the work's `step`. An allocation that fails on the worker
// (or on the GPU thread, for what the work waits for there) gives what `no_memory`
// gives, which takes no memory that may fail: the job goes on, or ends, with its true
// count, and the program with it.
template <class T, class Work, class NoMemory>
std::future<T> off_thread(const App& app, JobStep step, Work work, NoMemory no_memory) {
  return engine::off_thread<T>(
      app.engine.launch, std::string(worker_name),
      [seam = app.job_seam, step, work = std::move(work), no_memory = std::move(no_memory)]() mutable -> T {
        return files::or_no_memory(
            [&]() -> T {
              if (seam) seam(step);
              return work();
            },
            no_memory);
      });
}

// Runs `write` on a job worker (`off_thread`), which writes one step's files into the
// result. An allocation that fails on the way leaves the step's files not written by
// then as not made, for want of memory (`WrittenFiles::no_memory`); those written before,
// and the animation's ring, are handed back.
template <class Write>
std::future<WrittenFiles> files_off_thread(const App& app, Write write) {
  auto out = std::make_shared<WrittenFiles>();
  return off_thread<WrittenFiles>(
      app, JobStep::Files,
      [out, write = std::move(write)]() mutable {
        write(*out);
        return std::move(*out);
      },
      [out] {
        out->no_memory = true;
        return std::move(*out);
      });
}

// Writes `files` into the run's folder in order, under the names the run gives them,
// until the folder refuses one (every other would be refused too), is gone, or the job
// stops; a file refused on its own does not stop the others.
void write_files(WrittenFiles& out, files::OutputRun& run, const std::vector<exports::ExportFile>& list,
                 const std::atomic<bool>& stop) {
  out.files += static_cast<std::uint32_t>(list.size());
  for (const exports::ExportFile& f : list) {
    if (stop.load()) return;
    files::OutputRun::Placed placed = run.place({f.name, f.stem_size});
    if (placed.renamed || f.renamed) out.renamed.push_back(placed.name);
    // The names are the job's own: a link standing at one is replaced, never followed
    // out of the folder.
    std::optional<files::WriteError> error = placed.error ? std::move(placed.error) : run.write(placed.name, f.bytes);
    if (error) {
      // Its rename was under way as the connection was cut: it may or may not be there.
      if (error->in_doubt) out.in_doubt = placed.name;
      if (error->folder_gone) {
        out.folder_gone = true;
        return;
      }
      if (files::folder_refuses(error->code)) {
        out.refused = std::move(error);
        return;
      }
      ++out.failed;
      out.unwritten.push_back(placed.name + " (" + error->reason + ")");
    } else {
      ++out.written;
    }
  }
}

// The list of one file, its bytes moved in (an initializer list would copy them).
std::vector<exports::ExportFile> one_file(exports::ExportFile file) {
  std::vector<exports::ExportFile> list;
  list.push_back(std::move(file));
  return list;
}

// The naming of an animation's files in `run`'s folder: plain, unless the run would
// rename one of them (its film, or one of the `frames` frames it saves, such a name being
// the picture's own or a link to it); then the whole sequence and its film are numbered,
// with the first number that renames none of them, so that the film is made of the
// frames the job wrote and of nothing else. Reads the folder: runs on a worker.
AnimNaming anim_naming_in(files::OutputRun& run, std::string_view stem, std::uint32_t frames) {
  const auto frame_of = [&](std::string_view name) {
    const std::optional<AnimFrame> frame = anim_frame_of(name, stem, run.limit());
    return frame && frame->number <= frames ? frame : std::nullopt;
  };
  // The numberings of which a frame is taken, from one reading of the folder.
  std::set<std::uint32_t> clashing;
  for (const std::string& name : run.taken_among([&](std::string_view name) { return frame_of(name).has_value(); })) {
    if (const auto frame = frame_of(name)) clashing.insert(frame->naming.number);
  }
  const auto clashes = [&](const AnimNaming& naming) {
    return clashing.contains(naming.number) || run.taken(anim_movie_name(stem, naming));
  };
  // Each number passed over has a file of its own in the folder that is taken.
  AnimNaming naming{run.limit(), 0};
  const std::size_t last = clashing.size() + files::kSpareNumbers + 1;
  for (std::size_t tried = 0; tried < last && clashes(naming); ++tried) {
    naming.number = naming.number == 0 ? 2 : naming.number + 1;
  }
  return naming;
}

// What the job's files in `run` are now: the names no longer holding what the job left
// there, unless the folder itself is gone or could not be looked into.
JobCheck look_at(const files::OutputRun& run) {
  files::OutputRun::Look look = run.look();
  return {std::move(look.replaced), look.folder_gone, look.unchecked};
}

// The check of a job whose folder is gone.
JobCheck folder_gone() {
  JobCheck gone;
  gone.folder_gone = true;
  return gone;
}

// The first few of `names` kept in `kept` (at most `named_skips`), all counted in `count`.
void note_names(std::vector<std::string>& kept, std::uint32_t& count, std::vector<std::string> names) {
  for (std::string& name : names) {
    if (kept.size() < named_skips) kept.push_back(std::move(name));
  }
  count += static_cast<std::uint32_t>(names.size());
}

// Why the animation's film was not made, when the message's first sentence does not
// say it (ffmpeg missing, or failing): one reason, the one that holds.
enum class FilmLoss {
  None,            // made, not an animation, or said by the first sentence
  FramesMissing,   // frames could not be written: it was never made
  FolderGone,      // its folder went away while it was made
  FramesReplaced,  // frames it read were no longer the job's
};

FilmLoss film_loss(const JobReport& r) {
  if (r.film.empty() || r.no_ffmpeg || r.film_error || r.film_unwritten) return FilmLoss::None;
  if (r.write_errors > 0) return FilmLoss::FramesMissing;
  if (!r.film_dropped) return FilmLoss::None;
  // Frames gone with their folder are intact wherever it went: they were not replaced.
  return r.folder_gone ? FilmLoss::FolderGone : FilmLoss::FramesReplaced;
}

// What a job's end adds after its first sentence, each after "; ": the pictures that
// could not be read (`with_unreadable`: the first sentence does not name them), those
// missing, those too large, the files not written, the files replaced, changed or
// removed meanwhile, or the folder gone with them, the file whose rename a cut
// connection left in doubt, the film not made (said once, with its reason), the files
// renamed.
std::string end_details(const I18n& i18n, const JobReport& r, bool with_unreadable) {
  std::string out;
  const auto add = [&out](std::string clause) {
    out += "; ";
    out += clause;
  };
  if (with_unreadable && r.skipped > 0) {
    add(i18n.t_args("batchUnreadable", {std::to_string(r.skipped), skipped_names_text(r.skipped_names, r.skipped)}));
  }
  if (r.missing > 0) {
    add(i18n.t_args("batchMissing", {std::to_string(r.missing), skipped_names_text(r.missing_names, r.missing)}));
  }
  if (r.no_memory > 0) {
    add(i18n.t_args("batchNoMemory",
                    {std::to_string(r.no_memory), skipped_names_text(r.no_memory_names, r.no_memory)}));
  }
  if (r.too_large > 0) {
    add(i18n.t_args("batchTooLarge",
                    {std::to_string(r.too_large), skipped_names_text(r.too_large_names, r.too_large), r.limit}));
  }
  const FilmLoss film = film_loss(r);
  if (r.write_errors > 0) {
    add(i18n.t_args("jobUnwritten", {std::to_string(r.write_errors), skipped_names_text(r.unwritten, r.write_errors)}));
    if (film == FilmLoss::FramesMissing) add(i18n.t_args("animFilmSkipped", {r.film}));
  }
  if (r.folder_gone) {
    const std::string files = std::to_string(r.folder_files);
    if (film == FilmLoss::FolderGone) {
      add(i18n.t_args("jobFolderGoneFilm", {*r.folder_gone, files, r.film}));
    } else if (r.folder_files == 0) {
      add(i18n.t_args("jobFolderGoneEmpty", {*r.folder_gone}));
    } else {
      add(i18n.t_args("jobFolderGone", {*r.folder_gone, files}));
    }
  } else if (r.unchecked) {
    add(i18n.t_args("jobUnchecked", {*r.unchecked}));
  } else if (r.replaced > 0) {
    add(i18n.t_args("jobReplaced", {std::to_string(r.replaced), skipped_names_text(r.replaced_names, r.replaced)}));
  }
  if (r.in_doubt) add(i18n.t_args("jobInDoubt", {*r.in_doubt}));
  if (film == FilmLoss::FramesReplaced) add(i18n.t_args("animFilmReplaced", {r.film}));
  if (r.renamed > 0) {
    add(i18n.t_args("jobRenamed", {std::to_string(r.renamed), skipped_names_text(r.renamed_names, r.renamed)}));
  }
  return out;
}

// `head`, a message's first sentence, followed by `details`: a sentence that ends with a
// full stop (an explanation, an error another program gave) loses it before the "; ".
std::string with_details(std::string head, const std::string& details) {
  if (!details.empty() && head.ends_with('.')) head.pop_back();
  return head + details;
}

// The last message of a job that ran to its end.
struct EndToast {
  std::string text;
  bool error = false;
};

// The end of a job that processed `count` pictures: a confirmation when all went well,
// else an error that says what did not, for an animation whose film was not made
// the frames saved and why.
EndToast done_toast(const I18n& i18n, const JobReport& r, std::uint32_t count) {
  const std::string details = end_details(i18n, r, false);
  if (r.no_ffmpeg) {
    return {with_details(i18n.t_args("animNoFfmpeg",
                                     {std::to_string(r.saved), r.film, std::string(i18n.t("ffmpegMissing"))}),
                         details),
            true};
  }
  if (r.film_error) {
    return {with_details(i18n.t_args("animFilmFail", {std::to_string(r.saved), r.film, *r.film_error}), details),
            true};
  }
  if (r.skipped > 0) {
    return {with_details(i18n.t_args("batchSkipped", {std::to_string(count), std::to_string(r.skipped),
                                                      skipped_names_text(r.skipped_names, r.skipped)}),
                         details),
            true};
  }
  return {with_details(i18n.t_args("batchDone", {std::to_string(count)}), details), !details.empty()};
}

}  // namespace

bool JobWork::ready() const {
  const auto done = [](const auto& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  return (probe && probe->ready()) || done(picture) || done(frame) || done(files) || done(film) || done(check);
}

bool App::video_job() const { return job_total != 0 && (video_stream || (job_work && job_work->probe)); }

bool App::video_probing() const { return video_probe || (job_work && job_work->probe); }

App::~App() {
  if (!job_work) return;
  job_work->stop->store(true);
  if (job_work->film.valid()) job_work->film.wait_for(std::chrono::seconds(1));
}

doc::Doc* App::job_doc() {
  if (job_total == 0) return nullptr;
  const auto it = std::find_if(docs.begin(), docs.end(), [&](const doc::Doc& d) { return d.id == job_doc_id; });
  return it == docs.end() ? nullptr : &*it;
}

doc::Doc& App::start_export_job(const std::filesystem::path& folder, std::vector<std::filesystem::path> inputs) {
  export_dir = folder;
  job_outputs = std::make_shared<files::OutputRun>(folder, std::move(inputs), renumbers_files(folder));
  job_done = 0;
  job_report = {};
  const doc::Doc& from = active_doc();
  job_angle0 = from.state.img.angle;
  job_frame_pending = false;
  const quorvane_core::params::State state = from.state;
  // A custom tile is part of the pattern the job screens with.
  std::optional<doc::UserTile> tile = from.custom_tile;
  // The tile the user's document shows, with what it was built from: the job's first
  // picture keeps it when its pattern and cell size are the same.
  std::optional<doc::MainTile> main_tile;
  if (from.main_tile && from.main_tile->inputs) main_tile = from.main_tile;
  doc::Doc& d = docs.emplace_back(state, std::string(job_doc_name), now());
  d.custom_tile = std::move(tile);
  d.main_tile = std::move(main_tile);
  active = docs.size() - 1;
  job_doc_id = d.id;
  return d;
}

void App::start_animation_export(const std::optional<std::filesystem::path>& folder) {
  if (job_total != 0) return;
  play_start.reset();
  const doc::Doc& from = active_doc();
  if (!from.source || refused_without_tile()) return;
  const quorvane_core::params::ImgParams& img = from.state.img;
  const AnimationPlan plan = animation_plan(from.state.batch, img.slitOn, img.slitSpan);
  if (img.slitOn) {
    const doc::OutputSize size = doc::output_size(from, gpu->max_texture_side());
    const std::uint64_t bytes = slit::ring_bytes(size.w, size.h, slit::slit_span(img.slitSpan));
    if (!within_memory_budget(bytes, physical_memory_bytes())) {
      error_toast(i18n.t_args("errSlitMemory", {std::to_string((bytes + (1 << 20) - 1) >> 20)}));
      return;
    }
  }
  std::optional<std::filesystem::path> dir = folder;
  if (!dir) dir = choose_folder();
  if (!dir) return;
  doc::Source picture = *from.source;  // shares the pixels
  // The tile the user's document shows was built for the same pattern and picture:
  // the job screens with it, and with its texture, instead of computing it again.
  // (Copied before the job's document is added, which moves the documents.)
  std::optional<doc::MainTile> tile;
  if (from.main_tile && !from.main_tile->is_flow && from.main_tile->mode == from.state.pat.mode &&
      !from.pattern_dirty && !from.job) {
    tile = from.main_tile;
    tile->inputs.reset();  // as for a tile made in place
  }
  const std::filesystem::path picture_file = picture.file;
  std::vector<std::filesystem::path> inputs;
  if (!picture_file.empty()) inputs.push_back(picture_file);
  doc::Doc& d = start_export_job(*dir, std::move(inputs));
  const doc::HistoryHold hold(d);
  install_image(d, std::move(picture));
  // Decided by the worker that writes the first frame: it reads the folder.
  anim_naming.reset();
  job_stem = d.file_stem();
  if (tile) {
    d.main_tile = std::move(tile);
    d.pattern_dirty = false;
  }
  drop_video_stream();
  batch_queue.clear();
  anim_frames = plan.frames;
  anim_warmup = plan.warmup;
  slit_ring.clear();
  anim_fps = plan.fps;
  job_total = plan.frames + plan.warmup;
}

void App::start_batch_job() {
  if (job_total != 0 || batch_files.empty() || refused_without_tile()) return;
  const std::optional<std::filesystem::path> dir = choose_folder();
  if (!dir) return;
  start_export_job(*dir, batch_files);
  drop_video_stream();
  batch_queue.assign(batch_files.begin(), batch_files.end());
  job_total = static_cast<std::uint32_t>(std::min<std::size_t>(batch_files.size(), UINT32_MAX));
  job_limit = UINT32_MAX;
}

void App::start_video_job() {
  if (job_total != 0 || !video_path || video_probe || refused_without_tile()) return;
  const quorvane_core::params::BatchParams batch = active_doc().state.batch;
  if (!video_info) {
    // Without either tool the job could only fail: it says so before asking for a folder.
    const std::optional<std::filesystem::path> ffprobe = find_tool("ffprobe");
    if (!ffprobe) {
      error_toast(probe_failed(i18n, "ffprobe introuvable"));
      return;
    }
    if (!find_tool("ffmpeg")) {
      error_toast("ffmpeg introuvable");
      return;
    }
    const std::optional<std::filesystem::path> dir = choose_folder();
    if (!dir) return;
    start_export_job(*dir, {*video_path});
    batch_queue.clear();
    drop_video_stream();
    job_stem = video_stem(*video_path);
    job_clip = *video_path;
    // One step until the probe tells how many frames the clip gives.
    job_total = 1;
    job_report.unplanned = true;
    JobWork work;
    work.probe.emplace(engine.launch, ffprobe, *video_path, gpu->max_texture_side(),
                       [seam = job_seam] {
                         if (seam) seam(JobStep::Probe);
                       });
    work.video_batch = batch;
    job_work = std::move(work);
    return;
  }
  quorvane_core::Result<VideoStart> started = start_decoder(find_tool("ffmpeg"), *video_path, *video_info, batch);
  if (!started) {
    error_toast(started.error());
    return;
  }
  const std::optional<std::filesystem::path> dir = choose_folder();
  if (!dir) {
    stop_decoder(engine.launch, std::move(started->stream));
    return;
  }
  start_export_job(*dir, {*video_path});
  batch_queue.clear();
  job_stem = video_stem(*video_path);
  job_clip = *video_path;
  take_video_stream(std::move(started->stream), started->plan);
}

void App::take_video_stream(video::FrameStream stream, const VideoPlan& plan) {
  drop_video_stream();
  video_stream.emplace(std::move(stream));
  job_total = plan.total;
  job_limit = plan.limit;
  job_report.unplanned = false;
}

void App::took_video_probe(const std::filesystem::path& path, quorvane_core::Result<video::VideoInfo> info,
                           const quorvane_core::params::BatchParams& batch) {
  if (!info) {
    finish_export_job(JobEnd::NotStarted, probe_failed(i18n, info.error()));
    return;
  }
  // The card shows what the probe found, unless another video was opened meanwhile.
  if (video_path == path) video_info = *info;
  quorvane_core::Result<VideoStart> started = start_decoder(find_tool("ffmpeg"), path, *info, batch);
  if (!started) {
    finish_export_job(JobEnd::NotStarted, started.error());
    return;
  }
  take_video_stream(std::move(started->stream), started->plan);
}

std::vector<std::string> App::job_step_names(const doc::Doc& d) const {
  if (anim_frames > 0) {
    // A warm-up frame only fills the slit scan's ring.
    if (job_done < anim_warmup) return {};
    return {anim_frame_name(d.file_stem(), job_done - anim_warmup + 1, anim_naming.value_or(AnimNaming{}))};
  }
  const std::size_t kept = video_stream ? video_frame_kept(d.file_stem()) : 0;
  if (d.state.img.batchOut == "composite") {
    const std::size_t index = static_cast<std::size_t>(&d - docs.data());
    return {composite_output_list(docs, index, {}, kept).front().name};
  }
  const std::vector<std::string> captions;
  auto names = exports::png_plate_names(exports::DocView{d.state.img, d.file_stem(), captions, kept},
                                        engine::channel_count(d.state.img));
  return names ? std::move(*names) : std::vector<std::string>{};
}

bool App::start_job_files(doc::Doc& d) {
  // Everything the worker needs is taken now: the document may change, or close,
  // before the worker is done.
  const quorvane_core::params::ImgParams img = d.state.img;
  const std::shared_ptr<files::OutputRun> run = job_outputs;
  // A video frame's files keep its number however short their names must be.
  const std::size_t kept = video_stream ? video_frame_kept(d.file_stem()) : 0;
  JobWork work;
  work.making = job_step_names(d);
  const std::shared_ptr<std::atomic<bool>> stop = work.stop;
  if (anim_frames > 0) {
    std::optional<engine::PendingComposite> pending = engine::queue_composite(*gpu, d);
    if (!pending) return false;
    const bool save = job_done >= anim_warmup;
    const std::uint32_t number = save ? job_done - anim_warmup + 1 : 0;
    work.files = files_off_thread(
        *this,
        [pending = std::move(*pending), ring = std::move(slit_ring), img, save, number, naming = anim_naming,
         stem = d.file_stem(), frames = anim_frames, run, stop](WrittenFiles& out) mutable {
          // Handed back whatever happens next.
          out.ring = std::move(ring);
          engine::Composite composite = pending.get();
          const std::uint32_t w = composite.width;
          const std::uint32_t h = composite.height;
          slit::Frame frame = std::move(composite.bytes);
          if (img.slitOn) {
            const std::uint32_t span = slit::slit_span(img.slitSpan);
            slit::push_frame(out.ring, std::move(frame), span);
            frame = slit::slit_scan_frame(out.ring, w, h, span, img.slitDir, img.slitInvert);
          }
          if (!save) return;  // a warm-up frame only fills the ring
          if (!naming) naming = anim_naming_in(*run, stem, frames);
          out.naming = naming;
          const std::string name = anim_frame_name(stem, number, *naming);
          auto png = exports::png_composite(exports::Rgb{std::move(frame), w, h}, img.dpi);
          if (png && *png) write_files(out, *run, one_file({name, std::move(**png)}), *stop);
          // Frames numbered with their whole sequence are renamed too.
          if (naming->number != 0 && out.written > 0 && out.renamed.empty()) out.renamed.push_back(name);
        });
  } else if (img.batchOut == "composite") {
    std::optional<engine::PendingComposite> pending = engine::queue_composite(*gpu, d);
    if (!pending) return false;
    const std::size_t index = static_cast<std::size_t>(&d - docs.data());
    exports::ExportFile named = std::move(composite_output_list(docs, index, {}, kept).front());
    work.files = files_off_thread(
        *this,
        [pending = std::move(*pending), img, named = std::move(named), run, stop](WrittenFiles& out) mutable {
          engine::Composite composite = pending.get();
          auto png = exports::png_composite(exports::Rgb{std::move(composite.bytes), composite.width, composite.height},
                                            img.dpi);
          if (png && *png) {
            named.bytes = std::move(**png);
            write_files(out, *run, one_file(std::move(named)), *stop);
          }
        });
  } else {
    std::optional<engine::PendingPlates> pending = engine::queue_plates(*gpu, d);
    if (!pending) return false;
    std::vector<std::string> captions;
    const std::uint32_t plates = engine::channel_count(img);
    for (std::uint32_t i = 0; i < plates; ++i) captions.push_back(doc::plate_caption(d, i, d.render_w, d.render_h));
    work.files = files_off_thread(*this,
                                  [pending = std::move(*pending), img, stem = d.file_stem(),
                                   captions = std::move(captions), kept, run, stop](WrittenFiles& out) mutable {
                                    engine::PlateMasks masks = pending.get();
                                    auto pngs = exports::png_plates(
                                        exports::Plates{masks.width, masks.height, std::move(masks.masks)},
                                        exports::DocView{img, stem, captions, kept});
                                    if (pngs) write_files(out, *run, *pngs, *stop);
                                  });
  }
  job_work = std::move(work);
  return true;
}

bool App::took_job_files(WrittenFiles written, std::span<const std::string> making) {
  if (written.no_memory) {
    // The files not written when memory ran out, each said as not made for want of it.
    const std::size_t handled = std::min<std::size_t>(making.size(), written.written + written.failed);
    const std::string why = " (" + files::refused_for_memory({}) + ")";
    for (const std::string& name : making.subspan(handled)) written.unwritten.push_back(name + why);
    written.failed += static_cast<std::uint32_t>(making.size() - handled);
    // A step that makes no file (an animation's warm-up frame, whose ring the next
    // frames lack) is said at once.
    if (making.empty()) error_toast(files::refused_for_memory({}));
    written.files = std::max(written.files, written.written + written.failed);
  }
  if (anim_frames > 0) {
    slit_ring = std::move(written.ring);
    job_report.saved += written.written;
    if (written.naming && !anim_naming) {
      anim_naming = written.naming;
      job_report.film = anim_movie_name(job_stem, *anim_naming);
    }
  }
  if (written.files > 0 && written.written == written.files) ++job_report.written;
  note_names(job_report.unwritten, job_report.write_errors, std::move(written.unwritten));
  note_names(job_report.renamed_names, job_report.renamed, std::move(written.renamed));
  if (written.in_doubt) job_report.in_doubt = std::move(written.in_doubt);
  return !written.refused && !written.folder_gone;
}

void App::took_job_picture(doc::Doc& d, DecodedPicture picture) {
  if (picture.missing) {
    // Removed or renamed since it was chosen: it is not said to be unreadable.
    const std::string name = picture.path.filename().string();
    error_toast(i18n.t_args("batchMissing", {"1", name}));
    note_names(job_report.missing_names, job_report.missing, {name});
    ++job_done;
    return;
  }
  if (!picture.source && picture.no_memory) {
    // Memory ran out, not the file: it is said as such, and the next picture follows.
    error_toast(picture.error);
    note_names(job_report.no_memory_names, job_report.no_memory, {picture.path.filename().string()});
    ++job_done;
    return;
  }
  if (!picture.source) {
    // Nothing is written for a picture that cannot be read; the next one follows.
    error_toast(unread_picture(i18n, picture));
    if (job_report.skipped_names.size() < named_skips) {
      job_report.skipped_names.push_back(picture.path.filename().string());
    }
    ++job_report.skipped;
    ++job_done;
    return;
  }
  // The job's own document: its settings never enter a history or the last state.
  const doc::HistoryHold hold(d);
  d.state.img.angle = batch_angle(job_done, parse_f32_list(d.state.batch.angles), job_angle0, d.state.batch.inc);
  if (picture.shrunk_to != 0) confirm_toast(i18n.t_args("tooLarge", {std::to_string(picture.shrunk_to)}));
  install_image(d, std::move(*picture.source));
  took_image_file(d, picture.path, picture.stated);
  job_frame_pending = true;
}

bool App::skipped_too_large(const doc::Doc& d, quorvane_core::params::PatternMode mode) {
  std::string limit(i18n.t(mode == quorvane_core::params::PatternMode::ErrorDiffusion ? "edTooBig" : "flowTooBig"));
  if (anim_frames > 0 || video_stream) {
    finish_export_job(JobEnd::TooLarge, std::move(limit));
    return false;
  }
  error_toast(limit + " (" + d.name + ")");
  if (job_report.too_large_names.size() < named_skips) job_report.too_large_names.push_back(d.name);
  ++job_report.too_large;
  job_report.limit = std::move(limit);
  ++job_done;
  job_frame_pending = false;
  return true;
}

bool App::refused_without_tile() {
  if (!doc::lacks_user_tile(active_doc())) return false;
  error_toast(std::string(i18n.t("customNoTile")));
  return true;
}

bool App::start_job_film(const doc::Doc& d) {
  if (anim_frames == 0 || !export_dir || !anim_naming || job_report.saved == 0 || job_report.write_errors > 0) {
    return false;
  }
  const std::optional<std::filesystem::path> ffmpeg = find_tool("ffmpeg");
  if (!ffmpeg) {
    job_report.no_ffmpeg = true;
    return false;
  }
  // ffmpeg reads the frames and writes the film in the folder the job holds, wherever its
  // path now leads.
  std::error_code ec;
  const std::filesystem::path reach = encoder::film_folder(job_outputs->folder());
  const std::filesystem::path dir = std::filesystem::absolute(reach, ec);
  std::vector<std::string> args =
      ffmpeg_movie_args(ec ? reach : dir, d.file_stem(), anim_fps, job_report.saved, *anim_naming);
  JobWork work;
  // ffmpeg dies with the thread that started it: the worker waits for it. No film is
  // begun in a folder already gone. Once ffmpeg has read the frames, the job's files are
  // looked at: a frame replaced or changed meanwhile (another copy of this program
  // animating a picture of the same name into the folder, a save) was read in place of
  // the job's, and the film is not kept; nor is it in a folder gone meanwhile.
  work.film = off_thread<MadeFilm>(
      *this, JobStep::Film,
      [ffmpeg = *ffmpeg, args = std::move(args), stop = work.stop, run = job_outputs]() mutable {
        MadeFilm made;
        if (run->gone()) {
          made.check = folder_gone();
          made.film = quorvane_core::fail(std::string(encoder::film_not_kept));
          return made;
        }
        const std::string name = std::filesystem::path(args.back()).filename().string();
        auto film = encoder::encode_film(ffmpeg, run->folder(), std::move(args), stop.get(), [&made, &run] {
          made.check = look_at(*run);
          return made.check->all_kept();
        });
        if (!film) {
          made.film = quorvane_core::Error{film.error()};
          return made;
        }
        // Named as the frames were: never in place of what is no file, nothing once the
        // folder is gone, a rename a cut connection answered in doubt.
        made.placing = run->put_in_place(std::move(*film), name);
        return made;
      },
      // The end names the film beside the reason.
      [] {
        return MadeFilm{files::no_memory({}), std::nullopt, std::nullopt};
      });
  job_work = std::move(work);
  return true;
}

void App::step_export_job(WindowCommands& commands) {
  if (job_total == 0) return;
  // The job document may not be the one shown: frames keep coming while the job runs.
  commands.repaint_after(now() + busy_poll);
  doc::Doc* found = job_doc();

  if (job_work) {
    // Closing the job's tab stops the job: files still to write and the film are given
    // up, a probe (its ffprobe killed), a picture being decoded or a frame being read is
    // dropped.
    if (found == nullptr) job_work->stop->store(true);
    if (!job_work->ready()) {
      if (found != nullptr || (!job_work->probe && !job_work->picture.valid() && !job_work->frame.valid())) {
        if (job_work->film.valid()) busy_text = std::string(i18n.t("animMp4Busy"));
        if (job_work->probe) busy_text = std::string(i18n.t("videoProbing"));
        return;
      }
      job_work.reset();
    }
  }
  if (job_work) {
    JobWork work = std::move(*job_work);
    job_work.reset();
    if (work.probe && found != nullptr) {
      took_video_probe(work.probe->video(), work.probe->take(), work.video_batch);
      return;
    }
    if (work.check.valid()) {
      took_job_check(work.check.get());
      finish_export_job(work.end, std::move(work.end_reason));
      return;
    }
    if (work.film.valid()) {
      MadeFilm made = work.film.get();
      if (made.check) {
        // Said beside ffmpeg's own error when it failed as well.
        job_report.film_dropped = !made.check->all_kept();
        took_job_check(std::move(*made.check));
      }
      if (!made.film) {
        if (made.film.error() != encoder::film_not_kept) job_report.film_error = made.film.error();
      } else if (made.placing) {
        took_film_placing(*made.placing);
      } else if (anim_naming && anim_naming->number != 0) {
        note_names(job_report.renamed_names, job_report.renamed, {job_report.film});
      }
      finish_export_job(found != nullptr ? JobEnd::Done : JobEnd::Stopped);
      return;
    }
    if (work.files.valid()) {
      WrittenFiles written = work.files.get();
      std::optional<files::WriteError> refused = written.refused;
      const bool gone = written.folder_gone;
      if (!took_job_files(std::move(written), work.making)) {
        if (gone) {
          took_job_check(folder_gone());
          finish_export_job(JobEnd::FolderGone);
        } else {
          finish_export_job(JobEnd::FolderRefused, refused->text);
        }
        return;
      }
      ++job_done;
      job_frame_pending = false;
    }
    if (work.picture.valid() && found != nullptr) took_job_picture(*found, work.picture.get());
    if (work.frame.valid() && found != nullptr) {
      ReadFrame frame = work.frame.get();
      if (!frame) {
        finish_export_job(JobEnd::VideoFailed, frame.error());
        return;
      }
      took_video_frame(*found, std::move(*frame));
      return;
    }
  }
  if (found == nullptr) {
    finish_export_job(JobEnd::Stopped);
    return;
  }
  doc::Doc& d = *found;

  if (job_frame_pending) {
    // The job's own tab may be switched to a custom pattern without an image, or its
    // pattern fail to be made: neither this picture nor any after it would ever be
    // screened.
    if (doc::lacks_user_tile(d)) {
      finish_export_job(JobEnd::NoTile, std::string(i18n.t("customNoTile")));
      return;
    }
    if (const std::optional<std::string> failed = doc::failed_pattern(d)) {
      finish_export_job(JobEnd::NoTile, *failed);
      return;
    }
    // A picture whose output is over the size limit of error diffusion or flow lines is
    // never screened: its render never ends (error diffusion) or goes on with the flow
    // lines of an earlier picture. The job does not wait for it.
    if (const auto limited = engine::cpu_limited_mode(d, gpu->max_texture_side())) {
      if (!skipped_too_large(d, *limited)) return;
    } else if (d.render_lost && doc::at_rest(d)) {
      // Its render ran out of memory, and no later one comes to make it again: its
      // files are not made, and the job goes on.
      WrittenFiles lost;
      lost.no_memory = true;
      static_cast<void>(took_job_files(std::move(lost), job_step_names(d)));
      ++job_done;
      job_frame_pending = false;
    } else {
      if (!doc::settled(d)) return;
      if (start_job_files(d)) return;
      // No render to read back: nothing to write for this step.
      ++job_done;
      job_frame_pending = false;
    }
  }

  const std::uint32_t n = job_done;
  if (anim_frames > 0) {
    if (n >= anim_frames + anim_warmup) {
      if (start_job_film(d)) {
        busy_text = std::string(i18n.t("animMp4Busy"));
        return;
      }
      finish_export_job();
      return;
    }
    const float x = animation_position(n, anim_frames, anim_warmup);
    timeline_pos = x;
    const quorvane_core::params::BatchParams& b = d.state.batch;
    shell::apply_timeline(d, shell::anim_track_value(b, x), shape(x, b), now());
    job_frame_pending = true;
    return;
  }

  if (!video_stream) {
    if (batch_queue.empty()) {
      finish_export_job();
      return;
    }
    const std::filesystem::path path = std::move(batch_queue.front());
    batch_queue.pop_front();
    JobWork work;
    // A worker holds no window: a picture another program holds a lease on is read once
    // that program lets go, or the kernel breaks its lease. The path the failure names is
    // a copy made now: moved into it, it takes no memory.
    work.picture = off_thread<DecodedPicture>(
        *this, JobStep::Picture,
        [path, side = gpu->max_texture_side()] { return decode_picture(path, side, files::LeaseWait::Whole); },
        [path]() mutable {
          DecodedPicture failed;
          failed.error = files::no_memory(path).text;
          failed.path = std::move(path);
          failed.no_memory = true;
          return failed;
        });
    job_work = std::move(work);
    return;
  }

  if (n >= job_limit) {
    finish_export_job();
    return;
  }
  if (video_end_since) {
    video_stream_ended();
    return;
  }
  // The decoder may take a while for a frame (the first waits for it to start): the
  // frame is read on a worker.
  quorvane_core::Result<video::FrameReader> reader = video_stream->reader();
  if (!reader) {
    finish_export_job(JobEnd::VideoFailed, reader.error());
    return;
  }
  // The frame becomes a source there too: its levels and grey test read every pixel.
  JobWork work;
  work.frame = off_thread<ReadFrame>(
      *this, JobStep::Frame,
      [reader = std::move(*reader), w = video_stream->width(), h = video_stream->height(),
       side = gpu->max_texture_side()]() mutable -> ReadFrame {
        std::optional<std::vector<std::uint8_t>> pixels = reader.next();
        if (!pixels) return std::optional<FittedSource>();
        return std::optional(fitted_source(w, h, std::move(*pixels), side, std::string()));
      },
      [clip = job_clip.filename()] { return ReadFrame(files::no_memory(clip)); });
  job_work = std::move(work);
}

void App::took_video_frame(doc::Doc& d, std::optional<FittedSource> frame) {
  if (!frame) {
    video_end_since = now();
    video_stream_ended();
    return;
  }
  const std::uint32_t n = job_done;
  const float angle = batch_angle(n, parse_f32_list(d.state.batch.angles), job_angle0, d.state.batch.inc);
  const doc::HistoryHold hold(d);
  d.state.img.angle = angle;
  if (frame->shrunk_to != 0) confirm_toast(i18n.t_args("tooLarge", {std::to_string(frame->shrunk_to)}));
  frame->source.name = video_frame_name(job_stem, n + 1);
  install_image(d, std::move(frame->source));
  if (n >= job_total) job_total = n + 1;
  job_frame_pending = true;
}

void stop_decoder(const engine::Launcher& launch, video::FrameStream stream) {
  auto decoder = std::make_shared<process::Child>(stream.abandon());
  if (!launch("quorvane-reap", [decoder] { decoder->wait(); })) decoder->wait();
}

void App::drop_video_stream() {
  if (video_stream) stop_decoder(engine.launch, std::move(*video_stream));
  video_stream.reset();
}

void App::video_stream_ended() {
  // The end of the clip, or the decoder failed. A decoder exits as soon as its last
  // frame is out; one that does not is stopped.
  std::optional<video::StreamEnd> end = video_stream->end();
  bool exited = true;
  if (!end) {
    if (now() - *video_end_since < decoder_exit_wait) return;
    // Stopped as the job ends; what it said so far tells whether it failed.
    end = video::StreamEnd{false, video_stream->said(), {}};
    exited = false;
  }
  // With "-v error" any text is an error; it ends the job as one when frames are
  // missing (a clip cut short), not when only a frame was damaged on the way. A clip
  // that gave no frame at all ends it as one too.
  const bool failed = end && ((exited && !end->clean) || (!end->said.empty() && job_done < job_total));
  if (failed || job_done == 0) {
    finish_export_job(JobEnd::VideoFailed, failed ? end->reason() : std::string());
  } else {
    finish_export_job();
  }
}

void App::took_film_placing(const files::WriteError& error) {
  // Said as a frame's file would be: the folder gone once, a rename in doubt, or the film
  // among the files not written, with the writer's reason.
  if (error.in_doubt) job_report.in_doubt = job_report.film;
  if (error.folder_gone) {
    took_job_check(folder_gone());
    // Unless in doubt, it never took its name: not made, for want of its folder.
    job_report.film_dropped = !error.in_doubt;
    return;
  }
  job_report.film_unwritten = true;
  note_names(job_report.unwritten, job_report.write_errors, {job_report.film + " (" + error.reason + ")"});
}

void App::took_job_check(JobCheck check) {
  job_report.checked = true;
  if (check.folder_gone && export_dir) {
    job_report.folder_gone = export_dir->string();
    job_report.folder_files = job_outputs ? static_cast<std::uint32_t>(job_outputs->written_count()) : 0;
  }
  if (check.unchecked != 0) job_report.unchecked = std::strerror(check.unchecked);
  note_names(job_report.replaced_names, job_report.replaced, std::move(check.replaced));
}

bool App::start_job_check(JobEnd end, std::string& reason) {
  if (job_report.checked || !job_outputs || job_outputs->written_count() == 0) return false;
  JobWork work;
  work.check = off_thread<JobCheck>(
      *this, JobStep::Check, [run = job_outputs] { return look_at(*run); },
      [] {
        JobCheck unchecked;
        unchecked.unchecked = ENOMEM;
        return unchecked;
      });
  work.end = end;
  work.end_reason = std::move(reason);
  job_work = std::move(work);
  return true;
}

void App::finish_export_job(JobEnd end, std::string reason) {
  if (start_job_check(end, reason)) return;
  doc::Doc* d = job_doc();
  const std::uint32_t count =
      job_done - job_report.skipped - job_report.missing - job_report.too_large - job_report.no_memory;
  const std::uint32_t planned = anim_frames > 0 ? anim_frames : job_total;
  anim_frames = 0;
  job_total = 0;
  job_frame_pending = false;
  job_work.reset();
  video_end_since.reset();
  batch_queue.clear();
  slit_ring.clear();
  drop_video_stream();
  const std::uint64_t job_id = std::exchange(job_doc_id, 0);
  job_outputs.reset();

  const std::string written = std::to_string(job_report.written);
  // The folder's refusal already says when the folder went away, and the end of a job
  // stopped for it says it is gone.
  std::optional<std::string> gone = end == JobEnd::FolderGone ? job_report.folder_gone : std::nullopt;
  if (end == JobEnd::FolderRefused || end == JobEnd::FolderGone) job_report.folder_gone.reset();
  switch (end) {
    case JobEnd::Stopped:
      if (job_report.unplanned) {
        error_toast(std::string(i18n.t("jobStoppedEarly")));
      } else {
        error_toast(with_details(i18n.t_args("jobStopped", {written, std::to_string(planned)}),
                                 end_details(i18n, job_report, true)));
      }
      break;
    case JobEnd::NotStarted:
      error_toast(std::move(reason));
      break;
    case JobEnd::FolderRefused:
      error_toast(with_details(i18n.t_args("jobFolderFail", {reason, written}), end_details(i18n, job_report, true)));
      break;
    case JobEnd::FolderGone: {
      const std::string folder = gone.value_or(std::string());
      error_toast(
          with_details(job_report.folder_files == 0
                           ? i18n.t_args("jobFolderGoneStopEmpty", {folder})
                           : i18n.t_args("jobFolderGoneStop", {folder, std::to_string(job_report.folder_files)}),
                       end_details(i18n, job_report, true)));
      break;
    }
    case JobEnd::VideoFailed: {
      // No frame came out of the clip: a file ffprobe took for a video ffmpeg cannot
      // read, or a clip whose range holds none.
      const std::string clip = job_clip.filename().string();
      std::string head = job_done != 0    ? i18n.t_args("videoReadFail", {written, reason})
                         : reason.empty() ? i18n.t_args("videoNoFrame", {clip})
                                          : i18n.t_args("videoNoFrameWhy", {clip, reason});
      error_toast(with_details(std::move(head), end_details(i18n, job_report, true)));
      break;
    }
    case JobEnd::TooLarge:
    case JobEnd::NoTile:
      error_toast(with_details(i18n.t_args("jobLimitStop", {reason, written}), end_details(i18n, job_report, true)));
      break;
    case JobEnd::Done: {
      EndToast done = done_toast(i18n, job_report, count);
      if (done.error) {
        error_toast(std::move(done.text));
      } else {
        confirm_toast(std::move(done.text));
      }
      break;
    }
  }

  // A screenshot run's job is said on its error stream (`capture_step`).
  if (shot && toast && toast->error) shot->job_error = toast->text;

  if (d == nullptr) return;
  d->anim_progress = 1.0f;
  if (docs.size() < 2) return;
  // The job's tab closes; the tab the user chose meanwhile stays active, else the last.
  const bool job_shown = active_doc().id == job_id;
  const std::uint64_t shown = active_doc().id;
  docs.erase(docs.begin() + (d - docs.data()));
  const auto it = std::find_if(docs.begin(), docs.end(), [&](const doc::Doc& x) { return x.id == shown; });
  active = job_shown || it == docs.end() ? docs.size() - 1 : static_cast<std::size_t>(it - docs.begin());
  active_doc().mark_changed(now());
}

}  // namespace quorvane::shell
