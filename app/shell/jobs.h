#pragma once
// The export jobs' arithmetic: how many frames an animation saves and renders, where
// each frame sits on the timeline, the angle of each batch picture (and its angle
// list), how many frames a video gives, the names of the files, and the arguments that
// assemble the MP4. Plain values in and out; the application runs the jobs
// (export_job.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/io/export.h"
#include "app/io/files.h"
#include "core/params.h"
#include "core/slit_scan.h"

namespace quorvane::shell {

// What a job has done besides its steps, reported when it ends.
struct JobReport {
  std::uint32_t saved = 0;        // files of frames written (the animation's frames)
  std::uint32_t written = 0;      // pictures or frames whose files were all written
  std::uint32_t skipped = 0;      // batch pictures that could not be read
  std::vector<std::string> skipped_names;  // the first `named_skips` of them
  std::uint32_t missing = 0;      // batch pictures no longer there when their turn came
  std::vector<std::string> missing_names;  // the first `named_skips` of them
  std::uint32_t no_memory = 0;    // batch pictures memory ran out reading: they may well be fine
  std::vector<std::string> no_memory_names;  // the first `named_skips` of them
  std::uint32_t too_large = 0;    // batch pictures whose output is over their pattern mode's size limit
  std::vector<std::string> too_large_names;  // the first `named_skips` of them
  std::string limit;              // what that limit is and what to do about it
  std::uint32_t write_errors = 0;  // files that could not be written
  std::vector<std::string> unwritten;  // the first `named_skips` of them: "{name} ({reason})"
  std::uint32_t renamed = 0;       // files numbered, their name being taken (`files::OutputRun`)
  std::vector<std::string> renamed_names;  // the first `named_skips` of them, as written
  // Files written that were replaced, removed or changed before the job ended.
  std::uint32_t replaced = 0;
  std::vector<std::string> replaced_names;  // the first `named_skips` of them
  std::optional<std::string> folder_gone;   // the job's folder, when it was no longer there
  std::uint32_t folder_files = 0;           // then: the files the job had written into it
  // The file whose rename a cut connection left in doubt: it may or may not be there.
  std::optional<std::string> in_doubt;
  std::optional<std::string> unchecked;     // why the job's files could not be looked at as it ended
  bool checked = false;                     // the job's files were looked at as it ended
  std::string film;                // the animation's film, as named in its folder
  bool no_ffmpeg = false;          // the animation's film was not made: ffmpeg is missing
  std::optional<std::string> film_error;  // why ffmpeg did not make the animation's film
  // The film ffmpeg made could not take its name on its own (what is no file stands
  // there): it is named among the files not written.
  bool film_unwritten = false;
  bool film_dropped = false;       // the film was not kept: what it read was no longer the job's frames,
                                   // or their folder was gone
  bool unplanned = false;          // a video job waits for its probe: how many frames it gives is not known
  bool operator==(const JobReport&) const = default;
};

// How a job ends.
enum class JobEnd {
  Done,           // every picture was processed, or the video's stream ended
  Stopped,        // its tab was closed
  FolderRefused,  // the folder refused a file, as it would refuse every other
  FolderGone,     // the folder is no longer there: removed, renamed, replaced or disconnected
  VideoFailed,    // the decoder failed or its clip was cut short
  TooLarge,       // the frames of an animation or video are over their pattern mode's size limit
  NoTile,         // the job's pattern cannot be made (a custom pattern without its image, a
                  // pattern job that failed): no picture would ever be screened
  NotStarted,     // the video's probe or its decoder failed: nothing was read
};

// Skipped batch pictures of each kind named in the job's last message, at most.
inline constexpr std::size_t named_skips = 3;

// The names of skipped pictures as the last message lists them: `names` (the first
// ones) separated by ", ", then " …" when `count` is larger.
std::string skipped_names_text(std::span<const std::string> names, std::uint32_t count);

// The most frames an animation saves.
inline constexpr std::uint32_t max_animation_frames = 100'000;

// The frames of an animation export.
struct AnimationPlan {
  std::uint32_t frames = 1;  // saved: round(max(animDur, 0.1) x max(animFps, 1)), 1 to 100,000
  std::uint32_t warmup = 0;  // rendered, not saved, before the first saved frame
  float fps = 1.0f;          // of the MP4: max(animFps, 1)
  bool operator==(const AnimationPlan&) const = default;
};

// The plan of `batch`'s animation; with slit-scan on, min(4 frames, the delay span
// limited to 1..240) warm-up frames refill the ring first.
AnimationPlan animation_plan(const quorvane_core::params::BatchParams& batch, bool slit_on, float slit_span);

// The timeline position of step `n` of an animation of `frames` saved frames after
// `warmup` warm-up ones: ((n + 4 frames - warmup mod frames) mod frames) / frames, so
// the first saved frame sits at 0 and the warm-up replays the end of the cycle.
float animation_position(std::uint32_t n, std::uint32_t frames, std::uint32_t warmup);

// How an animation's files are named in their folder.
struct AnimNaming {
  std::size_t limit = files::kMaxNameBytes;  // the folder's longest name
  // Put before every extension (`files::numbered_name`) when the plain names are
  // taken; 0: none.
  std::uint32_t number = 0;
  bool operator==(const AnimNaming&) const = default;
};

// The names of the files are kept within their folder's limit: a long stem is cut as
// the plate exports cut it, leaving room for what follows it.
//
// "{stem}_anim_{number:04}.png"; the stem is cut alike for every frame of an export,
// leaving room for the widest number.
std::string anim_frame_name(std::string_view stem, std::uint32_t number, const AnimNaming& naming = {});
// "{stem}_anim.mp4", with the stem of the frames.
std::string anim_movie_name(std::string_view stem, const AnimNaming& naming = {});
// The frame number `name` bears when it is the name of a frame of the animation of
// `stem` (any number from 1), else nothing.
std::optional<std::uint32_t> anim_frame_number(std::string_view name, std::string_view stem,
                                               const AnimNaming& naming = {});

// A frame of an animation as its name tells it: its naming and its number.
struct AnimFrame {
  AnimNaming naming;
  std::uint32_t number = 0;
  bool operator==(const AnimFrame&) const = default;
};

// The naming and number of `name` when it is the name of a frame of the animation of
// `stem` in a folder of `limit`-byte names, plain or numbered, else nothing.
std::optional<AnimFrame> anim_frame_of(std::string_view name, std::string_view stem, std::size_t limit);

// The screen angle of picture `n` of a batch or video: the n-th number of `angles`
// when the list has one, else angle0 + inc x n.
float batch_angle(std::uint32_t n, std::span<const float> angles, float angle0, float inc);

// The frames of a video export.
struct VideoPlan {
  float fps = 0.1f;          // max(fps, 0.1)
  float end = 0.0f;          // `end` when start < end, else the clip's duration
  std::uint32_t total = 1;   // expected: ceil(fps x max(end - start, 0)), capped; 1 when that is 0
  std::uint32_t limit = 1;   // the cap: max(maxFrames, 1)
  bool operator==(const VideoPlan&) const = default;
};

// The plan of `batch`'s video settings for a clip of `duration_s` seconds.
VideoPlan video_plan(const quorvane_core::params::BatchParams& batch, float duration_s);

// "{stem}_{number:04}.png", the name of video frame `number` (from 1), made safe and cut
// as `files::output_name` makes and cuts a name: the stem gives way to the number. The
// frame's files cut the stem again to fit their own names and folder, and keep the
// number (`video_frame_kept`).
std::string video_frame_name(std::string_view stem, std::uint32_t number);
// The bytes at the end of a video frame's stem that name its number ("_0012"): its
// files keep them however short their names must be.
std::size_t video_frame_kept(std::string_view frame_stem);

// The frame rate as its shortest decimal text: "24" for 24, "12.5" for 12.5.
std::string rate_text(float fps);

// `text` with every "%" doubled, as ffmpeg's image sequence pattern reads it.
std::string escape_pattern(std::string_view text);

// The arguments of ffmpeg that assemble `frames` frames "{stem}_anim_0001.png"... of
// the absolute folder `dir` into "{stem}_anim.mp4" there at `fps`: "-y", "-v", "error",
// "-framerate", the rate, "-start_number", "1", "-i", the pattern (folder and stem with
// "%" escaped), "-vf", even sides, "-pix_fmt", "yuv420p", "-frames:v", the count, the
// MP4's path. Only the counted frames from the first enter the film, so frames of an
// earlier, longer export in the same folder, and a file numbered 0 (where ffmpeg would
// otherwise start), stay out.
std::vector<std::string> ffmpeg_movie_args(const std::filesystem::path& dir, std::string_view stem, float fps,
                                           std::uint32_t frames, const AnimNaming& naming = {});

// The numbers of a batch's angle list: the pieces between white space, "," and ";",
// trimmed, that read as numbers, in order; others are skipped.
std::vector<float> parse_f32_list(std::string_view text);

// The batch job's one output when it saves composites: "{stem}_composite.png" of
// document `index` holding `png`, made safe and a long stem cut to fit, but for the
// last `kept` bytes of the stem (a video frame's number).
std::vector<exports::ExportFile> composite_output_list(std::span<const doc::Doc> docs, std::size_t index,
                                                       std::vector<std::uint8_t> png, std::size_t kept = 0);

}  // namespace quorvane::shell
