#pragma once
// The self-test: the whole chain from the demonstration picture to written files, run
// once without a window. It renders every pattern mode, spot inks over a white
// underbase, writes every export format, takes a clip through the video encoder and
// decoder when one is installed, writes a project file, and reports each step on a
// line of its own (French, as every report of the program). Main thread; it waits for
// the GPU and for the child processes it starts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "core/result.h"

namespace quorvane::shell::selftest {

// Writes `line` and a line break on `out` at once, so a report shows while it runs.
void report_line(std::FILE* out, std::string_view line);

// Makes `folder` with its missing parents. Fails with "{folder} : {reason}".
quorvane_core::Result<void> make_output_folder(const std::filesystem::path& folder);

// The pattern modes the self-test renders, in its order.
inline constexpr std::string_view kModes[] = {"rd", "am", "ln", "bc", "sp", "bn", "ed", "fl"};

// Pixels of RGBA8 bytes (4 per pixel) with |R - G| > 40 or |G - B| > 40; alpha and the
// red-blue difference are not looked at. A trailing partial pixel is ignored.
std::size_t count_colour_pixels(std::span<const std::uint8_t> rgba);

// Share of `mask` bytes equal to 0 (ink) among `pixels`; 0 when `pixels` is 0.
double ink_share(std::span<const std::uint8_t> mask, std::size_t pixels);

// The ink share of each w x h plate mask in percent, rounded to a whole number (halves
// away from zero).
std::vector<double> plate_coverage_percent(std::span<const std::vector<std::uint8_t>> masks, std::uint32_t w,
                                           std::uint32_t h);

// The ink share of each w x h plate mask in percent with one decimal: round(share x
// 1000) / 10.
std::vector<double> plate_coverage_tenths(std::span<const std::vector<std::uint8_t>> masks, std::uint32_t w,
                                          std::uint32_t h);

// `values` as the reports print them: "[23.0, 41.5]", each the shortest decimal that
// reads back as the same number, with ".0" when whole.
std::string percent_list(std::span<const double> values);

// Whether a pattern mode's ink share is plausible: strictly between 0.15 and 0.85.
bool coverage_plausible(double share);

// Builds the threshold tile of the document's pattern for its current cell size and
// installs it as its main tile; does nothing for "fl" and "ed", whose render makes its
// own. Fails with the tile builder's text.
quorvane_core::Result<void> install_pattern_tile(gpu::Gpu& gpu, doc::Doc& doc);

// The clip round trip: writes `image` (w x h RGBA8) as "demo_src.png" into `folder`,
// encodes it with `ffmpeg` into a two-second "clip.mp4", probes it with `ffprobe` and
// decodes it at 6 frames per second, printing its lines on `out`. Returns the number of
// failed checks (an encoder that exits with an error or writes no clip counts as one;
// a frame count outside 10..14 as one). Ends with an error text when a file cannot be
// written, the encoder cannot be started, or the probe or the decoder fails.
quorvane_core::Result<int> video_round_trip(const std::filesystem::path& folder, std::uint32_t w, std::uint32_t h,
                                            std::span<const std::uint8_t> image, const std::filesystem::path& ffmpeg,
                                            const std::optional<std::filesystem::path>& ffprobe, std::uint32_t max_side,
                                            std::FILE* out);

// Runs the self-test into `folder` (made with its missing parents), printing the report
// on `out`. Fails with "aucun GPU compatible" without a GPU, with the text of the first
// fatal step, or with "{n} vérification(s) en échec" when checks failed; files written
// before stay.
quorvane_core::Result<void> run_selftest(const std::filesystem::path& folder, std::FILE* out);

}  // namespace quorvane::shell::selftest
