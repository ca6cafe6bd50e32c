#pragma once
// The status bar along the bottom of the window, and the toast floating above it. The
// bar tells what the program is doing, which preset is active, the output size in
// pixels and centimetres, the installed pattern tile and the last render's time, with
// a fixed hint at its right end; the toast confirms a save or reports an error. Both
// are drawn from the values given, every frame, and take no input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/doc/doc.h"
#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// What the status bar reports.
struct StatusInput {
  const shell::I18n* texts = nullptr;  // never null
  std::optional<std::string_view> busy_text;  // while a pattern, tile, flow or plate job runs
  std::string_view job_name;                  // the export job's document
  std::uint32_t job_done = 0;
  std::uint32_t job_total = 0;  // 0: no export job
  std::optional<std::string_view> active_preset;  // factory key or user preset id
  std::span<const store::UserPreset> user_presets;  // at least the one `active_preset` names, if any
  const doc::Doc* doc = nullptr;  // the active document, never null
  std::uint32_t max_side = 0;     // the GPU's largest texture side
  // The last render's time is shown; not in screenshot runs, whose pictures must not
  // depend on the machine's speed.
  bool render_time = true;
};

// The bar's texts, as drawn before they are upper-cased.
struct StatusTexts {
  std::string message;
  bool warning = false;  // the message says why the picture is not screened
  std::string preset;
  std::optional<std::string> output;   // with a source and a non-zero output width
  std::optional<std::string> pattern;  // with an installed main tile
  std::string render;
  std::string hint;
  bool operator==(const StatusTexts&) const = default;
};

// The message: the busy text, else "{job} {done}/{total}" while an export job runs,
// else "customNoTile" while the document's custom pattern has no image, else, while
// its output size keeps its error diffusion or flow lines from being computed,
// "edTooBig" or "flowTooBig", else "stReady".
std::string status_message(const StatusInput& in);
// The active user preset's name, else the factory preset's name, else "—".
std::string status_preset(const StatusInput& in);
// "{w}×{h} px · {w cm}×{h cm} cm" of the output size at the document's dpi.
std::string output_text(doc::OutputSize size, float dpi);
// "{w}×{h} {status}" without a status holding the tile builder's seed and void counts
// ("●"), trailing white space removed.
std::string pattern_text(std::size_t w, std::size_t h, std::string_view status);
// The fixed hint of single-key shortcuts, the save shortcut and the version.
std::string status_hint(const shell::I18n& texts);

StatusTexts status_texts(const StatusInput& in);

// What the status bar reports of the application and its active document.
StatusInput status_input(const shell::App& app);

// Draws the bar over the current window's content region (a 28-point strip): its top
// line, the items from 16 points in, and the hint ending 16 points before the right edge
// when it fits whole after the items.
void status_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts,
                   const StatusTexts& status);

// Draws the toast in a floating area of its own whose bottom centre sits 44 points above
// the bottom centre of the screen, in the layer above every window (modal ones too).
// `is_error` gives it the danger outline, else the border colour. Each line of `text`
// starts a paragraph, wrapped to the screen's width.
void toast_overlay(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text,
                   bool is_error);

// The application's status bar in the current region.
void status_bar_panel(const shell::App& app, const PanelContext& ctx);

// The application's toast, when one is shown.
void toast_layer(const shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
