#pragma once
// Screenshot runs: the window set up from command-line options, left to settle, then
// captured to a file. Such a run depends on no per-user file and changes none.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::shell {

// What a screenshot run was asked for on the command line.
struct ShotOptions {
  std::string screenshot;  // output path; empty when "--screenshot" has no value
  std::optional<std::string> open;
  std::optional<std::string> preset;
  std::optional<std::string> left;
  std::optional<std::string> right;
  std::optional<std::string> lang;
  std::optional<std::string> view;
  std::optional<std::string> dialog;
  std::optional<std::string> project;
  std::optional<std::string> anim_out;  // "--anim-out"
  std::uint32_t frames = 0;
  std::uint32_t settled = 0;
  bool zoom_one = false;     // "--zoom=1"
  bool theme_light = false;  // "--theme=light"
  bool quick = false;        // "--quick", with any value
  bool applied = false;      // the options took effect on the first frame
  bool shot_requested = false;
  bool write_failed = false;  // the capture could not be written: the run ends with status 1
  // The running job's steps when last counted, and since when it has been at that step.
  std::uint32_t job_steps = 0;
  std::optional<std::chrono::steady_clock::time_point> job_step_since;
  bool job_cut = false;  // the capture cut a job short: the run ends with status 1
  // The last message of a job that ended in an error (or of the animation asked for, which
  // could not start), in words, still to be said on the error stream.
  std::optional<std::string> job_error;
  bool job_failed = false;  // a job ended in an error: the run ends with status 1
  // "--open", "--project" or "--preset" failed: no animation is started, and with
  // "--anim-out" the run ends with status 1.
  bool option_failed = false;
  // What each failed option said ("--open : {message}", in the interface's words), still
  // to be said on the error stream.
  std::vector<std::string> option_errors;
  bool operator==(const ShotOptions&) const = default;
};

// The screenshot options among `args` (argument 0 included), or none when no argument
// is "--screenshot" or starts "--screenshot=". Each argument splits at its first "="
// into a key and a value (none: the whole argument is the key, the value empty); keys
// compare exactly and a later repeat replaces an earlier value. Others are ignored.
std::optional<ShotOptions> shot_options_from_args(std::span<const std::string_view> args);

// A build with AddressSanitizer or ThreadSanitizer, which runs the screening an order
// of magnitude slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

// Settled frames wanted before the capture, and the frame count after which every
// frame counts as settled, so that a picture that never settles is still captured.
// A sanitized build gets ten times the frames, so that its runs capture the same
// settled pictures as a real build's rather than forced ones.
inline constexpr std::uint32_t shot_settled_wanted = 45;
inline constexpr std::uint32_t shot_frame_limit = sanitized_build ? 12000 : 1200;

// How long a screenshot run waits for a running job (the animation "--anim-out" starts)
// that takes no step: the frame limit waits for the job as long as it goes on, and
// only a job stuck that long is cut by the capture.
inline constexpr std::chrono::seconds shot_job_stall{sanitized_build ? 6000 : 600};

// Counts one frame after the first, unless a job is `waited` for: it counts as settled
// when `idle`, or when more than `shot_frame_limit` frames have been counted. True in
// the one frame that reaches `shot_settled_wanted` settled frames first, when the
// capture is asked for (`shot_requested` is set then).
bool count_shot_frame(ShotOptions& o, bool idle, bool waited = false);

// Whether the capture waits for a running job that has taken `steps` steps, at `now`:
// until it ends, unless it stays at one step for `shot_job_stall`. False with no job
// running (`running`).
bool shot_waits_for_job(ShotOptions& o, bool running, std::uint32_t steps, std::chrono::steady_clock::time_point now);

}  // namespace quorvane::shell
