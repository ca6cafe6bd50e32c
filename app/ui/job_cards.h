#pragma once
// The last cards of the Output tab: a screening pattern per plate, the batch over a list
// of images, and the video screened frame by frame. Each card is a pure function from a
// small view to a response; the right panel draws them in order and marks the document
// once for all its cards.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/io/video.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// What a card asked this frame.
struct CardResponse {
  doc::Edits edits;
  std::vector<shell::AppAction> actions;
};

// The progress of the running export job; a total of 0 means none runs.
struct JobProgress {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  bool decoding_video = false;  // the job screens a video (or waits for its probe)
  bool probing_video = false;   // the job waits for its video's probe: its frame count is not known yet
};

// --- Plate patterns -----------------------------------------------------------------

// The plate patterns card: one combo per ink plate choosing the main pattern, a copy of
// it, a plate preset, or (shown only then) the custom pattern the plate holds.
struct PlatePatternView {
  const shell::I18n* texts = nullptr;
  const quorvane_core::params::PatParams* main = nullptr;  // the document's pattern
  quorvane_core::params::ImgParams* img = nullptr;         // its plate patterns, edited in place
};

// Ink plates that get a row: 4 in "cmyk", else the number of inks limited to 1..4. The
// underbase never gets one.
std::size_t plate_pattern_rows(const quorvane_core::params::ImgParams& img);

// The label of row `i`: the ink's name in spot mode, else the plate's name ("C"...;
// "plaque1" for a plate the ink list leaves without one).
std::string plate_row_label(const quorvane_core::params::ImgParams& img, std::size_t i);

// The value a plate's combo shows: "" for the main pattern (an entry that is empty or
// missing alike), the plate preset id it came from, else "custom".
std::string plate_pattern_value(const quorvane_core::params::ImgParams& img, std::size_t i);

// What plate `i` holds after choosing `value` with `main` as the main pattern: nothing
// for "", a copy of `main` without its preset id for "copy" (nothing when the main
// pattern is flow lines, error diffusion or a custom tile, which a plate cannot carry),
// else the plate preset `value` with the main seed (nothing for an unknown id).
std::optional<quorvane_core::params::PatParams> plate_pattern_choice(const quorvane_core::params::PatParams& main,
                                                                     std::string_view value);

// Draws the card. Drawn, it pads the plate list to four entries, which asks for
// nothing; a choice writes the plate's entry and asks for a render.
CardResponse plate_pattern_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                      const PlatePatternView& view);

// --- Batch --------------------------------------------------------------------------

struct BatchCardView {
  const shell::I18n* texts = nullptr;
  std::size_t files = 0;  // pictures in the batch list
  JobProgress job;
  std::string* batch_out = nullptr;                     // "plates" or "composite", edited in place
  quorvane_core::params::BatchParams* batch = nullptr;  // increment and angle list, edited in place
};

// Draws the card: the files, the angle increment and list, the output, the run button
// and, while a batch runs, its progress. Its settings mark nothing.
CardResponse batch_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const BatchCardView& view);

// --- Video --------------------------------------------------------------------------

struct VideoCardView {
  const shell::I18n* texts = nullptr;
  bool ffmpeg = false;  // the external ffmpeg was found
  const std::optional<std::filesystem::path>* path = nullptr;  // the opened video
  const std::optional<video::VideoInfo>* info = nullptr;       // its probe, when it succeeded
  JobProgress job;
  quorvane_core::params::BatchParams* batch = nullptr;  // rate, frame cap, range, edited in place
  bool probing = false;  // the video's probe has not answered: its size and length are not known yet
};

// The text beside the video button: the file name, with " · {duration:.1} s" when the
// probe is known.
std::string video_file_text(const std::filesystem::path& path, const std::optional<video::VideoInfo>& info);

// Draws the card: the note on a missing ffmpeg, the file, rate and frame cap, start and
// end, the run button and, while a video job reads its frames, its progress. While a
// video's probe runs (the opened clip's or the job's), the run button waits for it and
// a caption under it says so. Its settings mark nothing.
CardResponse video_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const VideoCardView& view);

// --- The three cards together ---------------------------------------------------------

// What the job cards show and edit: the active document's settings and the
// application's batch list, video and running job.
struct JobCardsView {
  const shell::I18n* texts = nullptr;             // never null
  quorvane_core::params::State* state = nullptr;  // the active document's, edited in place; never null
  std::size_t batch_files = 0;
  JobProgress job;
  bool ffmpeg = false;
  const std::optional<std::filesystem::path>* video_path = nullptr;  // never null
  const std::optional<video::VideoInfo>* video_info = nullptr;      // never null
  bool video_probing = false;  // the video's probe has not answered
};

// What the job cards asked for this frame.
struct JobCardsResponse {
  bool changed = false;  // a setting the render uses changed (a plate's pattern)
  std::vector<shell::AppAction> actions;
};

// Draws the plate patterns card (not in the single-ink mode "k"), the batch card and
// the video card, in this order.
JobCardsResponse job_cards_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const JobCardsView& view);

// The job cards' view of the application and its active document.
JobCardsView job_cards_view(shell::App& app);

}  // namespace quorvane::ui
