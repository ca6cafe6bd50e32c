/*
 * Plans and names the output of batch, animation and video exports. animation_plan and video_plan
 * turn batch settings into frame counts and rates, and animation_position places a frame in the
 * cycle. The anim_* functions and ffmpeg_movie_args all go through anim_stem, so frame names, the
 * movie name, the ffmpeg input pattern and the reverse parse in anim_frame_number agree on one
 * stem. The remaining helpers parse angle lists, join skipped names and build composite and video
 * frame names through files::output_name.
 */
#include "app/shell/jobs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/io/files.h"
#include "app/shell/cli.h"
#include "core/output.h"
#include "core/saturate.h"
#include "core/slit_scan.h"
#include "core/unicode.h"

namespace quorvane::shell {

using quorvane_core::sat_cast;

namespace {

// `number` zero-padded to four digits (more when it needs them).
std::string four_digits(std::uint32_t number) {
  // Sixteen bytes hold any 32-bit value in decimal, so the output is never cut.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(number));
  return buf;
}

constexpr std::string_view png_ext = ".png";
constexpr std::string_view composite_suffix = "_composite";

constexpr std::string_view anim_infix = "_anim_";

// The stem of every file of an animation, cut (a long picture name) so that the frame
// name with the widest number, and the number of a numbered naming, fits: ffmpeg reads
// the frames as one sequence, which needs the same stem for all.
std::string_view anim_stem(std::string_view stem, const AnimNaming& naming) {
  // Room for the "_{n}" that `files::numbered_name` puts before the extension.
  const std::size_t mark = naming.number == 0 ? 0 : 1 + std::to_string(naming.number).size();
  // With naming number 12 the mark is 3 bytes ("_12"). The tail adds "_anim_", the width of the
  // largest frame number and ".png" to it. A limit no larger than the tail cuts the stem to
  // nothing.
  const std::size_t tail = anim_infix.size() + four_digits(max_animation_frames).size() + mark + png_ext.size();
  return quorvane_core::unicode::cut_utf8(stem, naming.limit > tail ? naming.limit - tail : 0);
}

// `name`, whose stem is the animation's (already cut to leave room for the number),
// numbered as `naming` says.
std::string anim_named(std::string name, std::size_t stem_size, const AnimNaming& naming) {
  if (naming.number == 0) return name;
  return files::numbered_name({std::move(name), stem_size}, naming.number, std::string::npos).name;
}

}  // namespace

AnimationPlan animation_plan(const quorvane_core::params::BatchParams& batch, bool slit_on, float slit_span) {
  const float d = std::max(batch.animDur, 0.1f);
  const float r = std::max(batch.animFps, 1.0f);
  // For 2.5 s at 24 fps, round(60.0) gives 60 frames; durations under 0.1 s and rates under 1 are
  // raised first.
  const std::uint32_t n = std::clamp(sat_cast<std::uint32_t>(std::round(d * r)), 1u, max_animation_frames);
  // The second value is zero without slit-scan and never more than four times the frame count.
  const std::uint32_t w = slit_on ? std::min(4 * n, quorvane_core::slit::slit_span(slit_span)) : 0;
  return {n, w, r};
}

float animation_position(std::uint32_t n, std::uint32_t frames, std::uint32_t warmup) {
  const std::uint64_t f = std::max(frames, 1u);
  // The 4 * f term keeps the sum positive before the modulus, and 64 bits keep it from
  // overflowing. With 10 frames and warmup 3, n = 3 lands at 0 and n = 0 at 0.7.
  const std::uint64_t step = (std::uint64_t{n} + 4 * f - warmup % f) % f;
  return static_cast<float>(step) / static_cast<float>(f);
}

std::string anim_frame_name(std::string_view stem, std::uint32_t number, const AnimNaming& naming) {
  const std::string_view cut = anim_stem(stem, naming);
  return anim_named(std::string(cut) + std::string(anim_infix) + four_digits(number) + std::string(png_ext),
                    cut.size(), naming);
}

std::string anim_movie_name(std::string_view stem, const AnimNaming& naming) {
  const std::string_view cut = anim_stem(stem, naming);
  return anim_named(std::string(cut) + "_anim.mp4", cut.size(), naming);
}

std::optional<std::uint32_t> anim_frame_number(std::string_view name, std::string_view stem,
                                               const AnimNaming& naming) {
  const std::string prefix = std::string(anim_stem(stem, naming)) + std::string(anim_infix);
  const std::string first = anim_frame_name(stem, 1, naming);
  // The suffix is whatever follows frame 1's four digits: ".png", or the numbered naming's mark
  // followed by ".png".
  const std::string_view suffix = std::string_view(first).substr(prefix.size() + four_digits(1).size());
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  std::uint32_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size() || number == 0) return std::nullopt;
  // Rebuilding the name rejects forms that parse but are never written, such as "_anim_12.png" for
  // 12, which would be written "_anim_0012.png".
  if (anim_frame_name(stem, number, naming) != name) return std::nullopt;
  return number;
}

std::optional<AnimFrame> anim_frame_of(std::string_view name, std::string_view stem, std::size_t limit) {
  AnimFrame frame{{limit, 0}, 0};
  if (const auto plain = anim_frame_number(name, stem, frame.naming)) {
    frame.number = *plain;
    return frame;
  }
  // A numbered naming ends in "_{n}.png" (n from 2), the frame's number before it.
  if (!name.ends_with(png_ext)) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - png_ext.size());
  const std::size_t mark = base.rfind('_');
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view digits = base.substr(mark + 1);
  // For "pic_anim_0007_3.png" with stem "pic", the plain parse fails at "0007_3". Here "3" becomes
  // the naming number, and frame 7 is then found under that naming.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), frame.naming.number);
  if (ec != std::errc() || end != digits.data() + digits.size() || frame.naming.number < 2) return std::nullopt;
  const auto numbered = anim_frame_number(name, stem, frame.naming);
  if (!numbered) return std::nullopt;
  frame.number = *numbered;
  return frame;
}

float batch_angle(std::uint32_t n, std::span<const float> angles, float angle0, float inc) {
  if (n < angles.size()) return angles[n];
  // Past the list the angle restarts from angle0, not from the list's last entry: angles {10, 20},
  // angle0 0 and inc 5 give 15 for n = 3.
  return angle0 + inc * static_cast<float>(n);
}

VideoPlan video_plan(const quorvane_core::params::BatchParams& batch, float duration_s) {
  VideoPlan plan;
  plan.fps = std::max(batch.fps, 0.1f);
  // An end not after the start means up to the clip's duration, so 24 fps from 0 to 2.5 s gives
  // ceil(60) = 60 frames; a zero span still gives one frame.
  plan.end = batch.start < batch.end ? batch.end : duration_s;
  const float span = std::max(plan.end - batch.start, 0.0f);
  const std::uint32_t frames = sat_cast<std::uint32_t>(std::ceil(plan.fps * span));
  plan.limit = std::max(batch.maxFrames, 1u);
  plan.total = frames == 0 ? 1 : std::min(frames, plan.limit);
  return plan;
}

std::size_t video_frame_kept(std::string_view frame_stem) {
  const std::size_t at = frame_stem.rfind('_');
  // The bytes from the last underscore on, such as 5 for "clip_0012", or 0 when there is none.
  return at == std::string_view::npos ? 0 : frame_stem.size() - at;
}

std::string video_frame_name(std::string_view stem, std::uint32_t number) {
  const std::string rest = "_" + four_digits(number) + std::string(png_ext);
  // The rest is never empty, so the name is always usable.
  auto name = files::output_name(stem, rest);
  return name ? std::move(name->name) : rest;
}

std::string rate_text(float fps) { return quorvane_core::output::short_decimal(fps); }

std::string escape_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    // ffmpeg's sequence pattern reads "%" as a format sign, so a literal one is doubled.
    if (c == '%') out += '%';
  }
  return out;
}

std::vector<std::string> ffmpeg_movie_args(const std::filesystem::path& dir, std::string_view stem, float fps,
                                           std::uint32_t frames, const AnimNaming& naming) {
  const std::string escaped = escape_pattern(anim_stem(stem, naming));
  // The frames' names with the sequence's pattern in place of the frame's number.
  const std::string frame = anim_named(escaped + "_anim_%04d" + std::string(png_ext), escaped.size(), naming);
  const std::string pattern = (std::filesystem::path(escape_pattern(dir.native())) / frame).native();
  // Frames count from 1, hence -start_number 1. The scale filter rounds width and height down to
  // even, which yuv420p needs.
  return {"-y",
          "-v",
          "error",
          "-framerate",
          rate_text(fps),
          "-start_number",
          "1",
          "-i",
          pattern,
          "-vf",
          "scale=trunc(iw/2)*2:trunc(ih/2)*2",
          "-pix_fmt",
          "yuv420p",
          "-frames:v",
          std::to_string(frames),
          (dir / anim_movie_name(stem, naming)).native()};
}

std::vector<float> parse_f32_list(std::string_view text) {
  std::vector<float> out;
  const auto take = [&out](std::string_view piece) {
    // Pieces that are empty or not numbers are dropped silently, so "10, 20;x 30" gives {10, 20,
    // 30}.
    if (const auto v = parse_f32(quorvane_core::unicode::trim(piece))) out.push_back(*v);
  };
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = quorvane_core::unicode::next_code_point(text, pos);
    if (c == U',' || c == U';' || quorvane_core::unicode::is_white_space(c)) {
      take(text.substr(start, at - start));
      start = pos;
    }
  }
  take(text.substr(start));
  return out;
}

std::string skipped_names_text(std::span<const std::string> names, std::uint32_t count) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  if (count > names.size()) out += " …";
  return out;
}

std::vector<exports::ExportFile> composite_output_list(std::span<const doc::Doc> docs, std::size_t index,
                                                       std::vector<std::uint8_t> png, std::size_t kept) {
  const std::string stem = docs[index].file_stem();
  // The last `kept` bytes go with the suffix into the fixed rest, so stem "clip_0012" with kept 5
  // splits into "clip" and "_0012_composite.png".
  const std::size_t cut = stem.size() - std::min(kept, stem.size());
  // The rest is never empty, so the name is always usable.
  auto name = files::output_name(std::string_view(stem).substr(0, cut),
                                 stem.substr(cut) + std::string(composite_suffix) + std::string(png_ext));
  files::OutputName made = name ? std::move(*name) : files::OutputName{};
  std::vector<exports::ExportFile> out;
  out.push_back({std::move(made.name), std::move(png), made.stem_size});
  return out;
}

}  // namespace quorvane::shell
