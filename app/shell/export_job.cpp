// The batch, animation and video export jobs: their starts, the step the tick runs once
// per frame, and their end. The arithmetic is in jobs.h.
#include <sys/wait.h>

#include <algorithm>
#include <utility>

#include "app/io/process.h"
#include "app/engine/jobs.h"
#include "app/io/video.h"
#include "app/shell/app.h"
#include "app/shell/doc_outputs.h"
#include "app/shell/memory.h"
#include "app/shell/tick.h"
#include "app/shell/timeline.h"

namespace quorvane::shell {
namespace {

namespace slit = quorvane_core::slit;

// The stem of video frame names: the clip's file stem, or "video" when it has none.
std::string video_stem(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  return stem.empty() ? std::string("video") : stem;
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

doc::Doc* App::job_doc() {
  if (job_total == 0) return nullptr;
  const auto it = std::find_if(docs.begin(), docs.end(), [&](const doc::Doc& d) { return d.id == job_doc_id; });
  return it == docs.end() ? nullptr : &*it;
}

doc::Doc& App::start_export_job(const std::filesystem::path& folder) {
  export_dir = folder;
  job_done = 0;
  job_report = {};
  const doc::Doc& from = active_doc();
  job_angle0 = from.state.img.angle;
  job_frame_pending = false;
  const quorvane_core::params::State state = from.state;
  // A custom tile is part of the pattern the job screens with.
  std::optional<doc::UserTile> tile = from.custom_tile;
  doc::Doc& d = docs.emplace_back(state, std::string(job_doc_name), now());
  d.custom_tile = std::move(tile);
  active = docs.size() - 1;
  job_doc_id = d.id;
  return d;
}

void App::start_animation_export(const std::optional<std::filesystem::path>& folder) {
  if (job_total != 0) return;
  play_start.reset();
  const doc::Doc& from = active_doc();
  if (!from.source) return;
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
  if (!dir) dir = dialog_pick_folder(*platform, i18n);
  if (!dir) return;
  doc::Source picture = *from.source;  // shares the pixels
  // The tile the user's document shows was built for the same pattern and picture:
  // the job screens with it instead of computing it again.
  // (Copied before the job's document is added, which moves the documents.)
  std::shared_ptr<const quorvane_core::Tile> tile;
  std::shared_ptr<const quorvane_core::Field> field;
  const std::string mode = from.state.pat.mode;
  if (from.main_tile && !from.main_tile->is_flow && from.main_tile->mode == mode && !from.pattern_dirty && !from.job) {
    tile = from.main_tile->tile;
    field = from.main_tile->field;
  }
  doc::Doc& d = start_export_job(*dir);
  const doc::HistoryHold hold(d);
  install_image(d, std::move(picture));
  if (tile) {
    engine::install_tile(*gpu, d, std::move(field), *tile, false, mode);
    d.pattern_dirty = false;
  }
  if (video_stream) video_stream->stop();
  video_stream.reset();
  batch_queue.clear();
  anim_frames = plan.frames;
  anim_warmup = plan.warmup;
  slit_ring.clear();
  anim_fps = plan.fps;
  job_total = plan.frames + plan.warmup;
}

void App::start_batch_job() {
  if (job_total != 0 || batch_files.empty()) return;
  const std::optional<std::filesystem::path> dir = dialog_pick_folder(*platform, i18n);
  if (!dir) return;
  start_export_job(*dir);
  if (video_stream) video_stream->stop();
  video_stream.reset();
  batch_queue.assign(batch_files.begin(), batch_files.end());
  job_total = static_cast<std::uint32_t>(std::min<std::size_t>(batch_files.size(), UINT32_MAX));
  job_limit = UINT32_MAX;
}

void App::start_video_job() {
  if (job_total != 0 || !video_path) return;
  if (!video_info) {
    auto probed = video::probe(*video_path, gpu->max_texture_side());
    if (!probed) {
      error_toast(std::string(i18n.t("errVideo")) + " (" + probed.error() + ")");
      return;
    }
    video_info = *probed;
  }
  const quorvane_core::params::BatchParams& batch = active_doc().state.batch;
  const VideoPlan plan = video_plan(batch, video_info->duration);
  auto stream = video::FrameStream::start(*video_path, video_info->width, video_info->height, plan.fps, batch.start,
                                          plan.end);
  if (!stream) {
    error_toast(stream.error());
    return;
  }
  const std::optional<std::filesystem::path> dir = dialog_pick_folder(*platform, i18n);
  if (!dir) {
    stream->stop();
    return;
  }
  start_export_job(*dir);
  batch_queue.clear();
  if (video_stream) video_stream->stop();
  video_stream.emplace(std::move(*stream));
  job_stem = video_stem(*video_path);
  job_total = plan.total;
  job_limit = plan.limit;
}

void App::write_job_files(doc::Doc& d) {
  std::vector<exports::ExportFile> files;
  const quorvane_core::params::ImgParams& img = d.state.img;
  if (anim_frames > 0) {
    std::optional<exports::Rgb> composite = read_composite(*gpu, d);
    if (!composite) return;
    const std::uint32_t w = composite->width;
    const std::uint32_t h = composite->height;
    slit::Frame frame = std::move(composite->bytes);
    if (img.slitOn) {
      const std::uint32_t span = slit::slit_span(img.slitSpan);
      slit::push_frame(slit_ring, std::move(frame), span);
      frame = slit::slit_scan_frame(slit_ring, w, h, span, img.slitDir, img.slitInvert);
    }
    if (job_done < anim_warmup) return;
    auto png = exports::png_composite(exports::Rgb{std::move(frame), w, h}, img.dpi);
    if (png && *png) files.push_back({anim_frame_name(d.file_stem(), job_done - anim_warmup + 1), std::move(**png)});
  } else if (img.batchOut == "composite") {
    auto png = exports::png_composite(read_composite(*gpu, d), img.dpi);
    if (png && *png) {
      const std::size_t index = static_cast<std::size_t>(&d - docs.data());
      files = composite_output_list(docs, index, std::move(**png));
    }
  } else {
    const PlateExport read = read_plate_export(*gpu, d);
    auto pngs = exports::png_plates(read.plates, read.view());
    if (pngs) files = std::move(*pngs);
  }
  for (const exports::ExportFile& f : files) {
    const quorvane_core::Result<void> written = exports::write_file(*export_dir / f.name, f.bytes);
    if (!written) {
      if (job_report.write_errors++ == 0) job_report.first_error = written.error();
    } else if (anim_frames > 0) {
      ++job_report.saved;
    }
  }
}

void App::step_export_job(WindowCommands& commands) {
  if (job_total == 0) return;
  doc::Doc* found = job_doc();
  if (found == nullptr) {
    finish_export_job(true);
    return;
  }
  doc::Doc& d = *found;
  // The job document may not be the one shown: frames keep coming while the job runs.
  commands.repaint_after(now() + busy_poll);

  if (job_frame_pending) {
    if (!doc::settled(d)) return;
    write_job_files(d);
    ++job_done;
    job_frame_pending = false;
  }

  const std::uint32_t n = job_done;
  if (anim_frames > 0) {
    if (n >= anim_frames + anim_warmup) {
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

  const float angle = batch_angle(n, parse_f32_list(d.state.batch.angles), job_angle0, d.state.batch.inc);
  if (!video_stream) {
    if (batch_queue.empty()) {
      finish_export_job();
      return;
    }
    const std::filesystem::path path = std::move(batch_queue.front());
    batch_queue.pop_front();
    // The job's own document: its settings never enter a history or the last state.
    const doc::HistoryHold hold(d);
    d.state.img.angle = angle;
    if (open_image_into(d, path)) {
      job_frame_pending = true;
    } else {
      // Nothing is written for a picture that cannot be read; the next one follows.
      ++job_report.skipped;
      ++job_done;
    }
    return;
  }

  std::optional<std::vector<std::uint8_t>> frame;
  if (n < job_limit) frame = video_stream->next_frame();
  if (!frame) {
    finish_export_job();
    return;
  }
  const doc::HistoryHold hold(d);
  d.state.img.angle = angle;
  FittedImage fitted = fit_image_to_gpu_limit(*this, video_stream->width(), video_stream->height(), std::move(*frame));
  install_image(d, doc::Source::from_rgba(fitted.w, fitted.h, std::move(fitted.pixels),
                                          video_frame_name(job_stem, n + 1)));
  if (n >= job_total) job_total = n + 1;
  job_frame_pending = true;
}

void App::finish_export_job(bool cancelled) {
  doc::Doc* d = job_doc();
  const std::uint32_t count = job_done - job_report.skipped;
  bool movie_failed = false;
  if (anim_frames > 0 && !cancelled && d != nullptr && export_dir && job_report.saved > 0 &&
      job_report.write_errors == 0) {
    if (const auto ffmpeg = video::find_tool("ffmpeg")) {
      std::error_code ec;
      const std::filesystem::path dir = std::filesystem::absolute(*export_dir, ec);
      const auto ran = process::run(*ffmpeg, ffmpeg_movie_args(ec ? *export_dir : dir, d->file_stem(), anim_fps,
                                                               job_report.saved));
      movie_failed = !ran || !exited_cleanly(ran->status);
    }
  }
  anim_frames = 0;
  job_total = 0;
  job_frame_pending = false;
  batch_queue.clear();
  slit_ring.clear();
  if (video_stream) video_stream->stop();
  video_stream.reset();
  const std::uint64_t job_id = std::exchange(job_doc_id, 0);

  if (job_report.write_errors > 0) {
    error_toast(i18n.t_args("errWrite", {job_report.first_error}));
  } else if (movie_failed) {
    error_toast(std::string(i18n.t("animMp4Fail")));
  } else if (job_report.skipped > 0) {
    error_toast(i18n.t_args("batchDone", {std::to_string(count)}) + " (" + std::string(i18n.t("errLoad")) + ")");
  } else {
    confirm_toast(i18n.t_args("batchDone", {std::to_string(count)}));
  }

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
