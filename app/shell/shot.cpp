#include "app/shell/shot.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/engine/render.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "core/presets.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

// The options that keep their value as text.
constexpr std::array<std::pair<std::string_view, std::optional<std::string> ShotOptions::*>, 9> text_options{{
    {"--open", &ShotOptions::open},
    {"--preset", &ShotOptions::preset},
    {"--left", &ShotOptions::left},
    {"--right", &ShotOptions::right},
    {"--lang", &ShotOptions::lang},
    {"--view", &ShotOptions::view},
    {"--dialog", &ShotOptions::dialog},
    {"--project", &ShotOptions::project},
    {"--anim-out", &ShotOptions::anim_out},
}};

}  // namespace

std::optional<ShotOptions> shot_options_from_args(std::span<const std::string_view> args) {
  ShotOptions o;
  bool requested = false;
  for (const std::string_view arg : args) {
    const std::size_t eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq + 1);
    if (key == "--screenshot") {
      requested = true;
      o.screenshot = value;
    } else if (key == "--zoom") {
      o.zoom_one = value == "1";
    } else if (key == "--theme") {
      o.theme_light = value == "light";
    } else if (key == "--quick") {
      o.quick = true;
    } else {
      for (const auto& [name, field] : text_options) {
        if (key == name) o.*field = std::string(value);
      }
    }
  }
  if (!requested) return std::nullopt;
  return o;
}

bool count_shot_frame(ShotOptions& o, bool idle, bool waited) {
  // The frames a job is waited for do not count: the picture the job leaves gets the
  // whole limit to settle once it has ended.
  if (waited) return false;
  if (o.frames < UINT32_MAX) ++o.frames;
  if ((idle || o.frames > shot_frame_limit) && o.settled < UINT32_MAX) ++o.settled;
  if (o.settled < shot_settled_wanted || o.shot_requested) return false;
  o.shot_requested = true;
  return true;
}

bool shot_waits_for_job(ShotOptions& o, bool running, std::uint32_t steps, std::chrono::steady_clock::time_point now) {
  if (!running) {
    o.job_step_since.reset();
    return false;
  }
  if (!o.job_step_since || o.job_steps != steps) {
    o.job_steps = steps;
    o.job_step_since = now;
  }
  return now - *o.job_step_since < shot_job_stall;
}

namespace {

// Made absolute before use, so that a path beginning with "-" can never be read as an
// option by a program it is handed to; kept as given when that fails.
std::filesystem::path absolute_path(const std::string& text) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(text), ec);
  return ec ? std::filesystem::path(text) : path;
}

// The last message of `toast`: the one a step has just given.
std::string last_said(const std::optional<Toast>& toast) {
  if (!toast) return {};
  const std::size_t line = toast->text.rfind('\n');
  return line == std::string::npos ? toast->text : toast->text.substr(line + 1);
}

// Applies the options in their order. A failed "--open", "--project" or "--preset" is
// said in an error toast, as the user's own action would be, and noted in `o` to be
// said on the error stream; then no animation is started, since it would show another
// picture or other settings than those asked for.
void apply_options(App& app, ShotOptions& o) {
  const auto failed = [&](std::string_view option) {
    o.option_failed = true;
    o.option_errors.push_back(std::string(option) + " : " + last_said(app.toast));
  };
  if (o.theme_light) {
    // The switch itself rebuilds the visuals and the palette.
    app.settings.theme = Theme::Dark;
    app.actions.emplace_back(AppAction::ToggleTheme{});
  }
  // Set at once: the picture, project and animation below may already say something.
  if (o.lang) {
    app.settings.lang = *o.lang == "en" ? Lang::En : Lang::Fr;
    app.i18n.lang = app.settings.lang;
  }
  if (o.open && !app.open_image_path(absolute_path(*o.open).string(), false)) failed("--open");
  if (o.preset) {
    const auto& presets = quorvane_core::presets::builtin_factory_presets();
    if (quorvane_core::presets::find_factory(presets, *o.preset) != nullptr) {
      app.actions.emplace_back(AppAction::ApplyFactoryPreset{*o.preset, false});
    } else {
      app.error_toast(app.i18n.t_args("presetUnknown", {*o.preset}));
      failed("--preset");
    }
  }
  if (o.project && !app.load_settings_file(absolute_path(*o.project))) failed("--project");
  if (o.anim_out && !o.option_failed) app.start_animation_export(absolute_path(*o.anim_out));
  if (o.left) app.settings.left_tab = *o.left;
  if (o.right) app.settings.right_tab = *o.right;
  if (o.view == "tone") app.actions.emplace_back(AppAction::SetView{ViewMode::Gray});
  if (o.view == "orig") app.actions.emplace_back(AppAction::SetView{ViewMode::Original});
  if (o.zoom_one) app.actions.emplace_back(AppAction::ZoomOne{});
  if (o.dialog == "about") app.actions.emplace_back(AppAction::ShowModal{ModalKind::About});
  if (o.dialog == "guide") app.actions.emplace_back(AppAction::ShowModal{ModalKind::Guide});
  if (o.dialog == "shortcuts") app.actions.emplace_back(AppAction::ShowModal{ModalKind::Shortcuts});
  app.quick_open = o.quick;
}

// Writes the window's picture and says how it went; true when it was written.
bool write_capture(const ShotOptions& o, const I18n& i18n, const image::Rgba& picture, std::FILE* out,
                   std::FILE* err) {
  const std::filesystem::path path(o.screenshot);
  const auto written = files::within_memory(path, [&] { return image::save_image_rgba(path, picture); });
  if (!written) {
    const std::string why = quorvane_core::unicode::visible_controls(i18n.in_words(written.error()));
    std::fprintf(err, "capture : écriture impossible (%s)\n", why.c_str());
    std::fflush(err);
    return false;
  }
  std::fprintf(out, "capture %s (%u×%u)\n", quorvane_core::unicode::visible_controls(o.screenshot).c_str(),
               picture.width, picture.height);
  std::fflush(out);
  return true;
}

}  // namespace

// Thumbnails count too: a capture must not depend on how fast they came. So does the
// canvas's picture of a finished render, which the GPU thread draws after it: settled
// frames are counted, and frames that draw nothing new come quickly. A document whose
// output size keeps its error diffusion or flow lines from being computed, or whose
// custom pattern has no image, is as settled as it will get once nothing is under way.
bool App::frame_idle() const {
  const doc::Doc& d = active_doc();
  const auto pictures = canvas_textures.pictures.find(d.id);
  const bool drawing = pictures != canvas_textures.pictures.end() && pictures->second.drawing.has_value();
  const bool final_picture =
      doc::settled(d) ||
      (doc::at_rest(d) && (engine::cpu_limited_mode(d, gpu->max_texture_side()) || doc::lacks_user_tile(d)));
  return job_total == 0 && !busy_text && final_picture && !thumbs.busy() && !drawing;
}

void App::capture_step(Frame& frame, std::FILE* out, std::FILE* err) {
  if (!shot) return;
  // Worked on as a copy; `shot` stays set meanwhile, so everything the options reach
  // still knows this is a screenshot run.
  ShotOptions o = *shot;
  frame.commands.repaint_now();  // frames keep coming while nothing changes
  if (!o.applied) {
    o.applied = true;
    // A picture, project or animation too large for the memory left is said, as an
    // action of the user's would be.
    run_within_memory([&] { apply_options(*this, o); });
    // The animation asked for could not start (its ring beyond memory, a custom pattern
    // without its picture): the run fails as one whose job ended in an error.
    if (o.anim_out && !o.option_failed && job_total == 0 && toast && toast->error) o.job_error = toast->text;
  } else {
    const bool idle = frame_idle();
    // A job the options started (an animation into "--anim-out") runs to its end, film
    // included, however many frames it takes; one stuck at a step is cut, and said so.
    const bool waited = shot_waits_for_job(o, job_total != 0, job_done, now());
    if (count_shot_frame(o, idle, waited)) {
      if (job_total != 0) {
        std::fprintf(err, "capture : travail coupé avant sa fin (%u étape(s) sur %u), capture forcée\n", job_done,
                     job_total);
        o.job_cut = true;
      } else if (!idle) {
        std::fprintf(err, "capture : image toujours en calcul après %u images, capture forcée\n", o.frames);
      }
      std::fflush(err);
      frame.commands.screenshot = true;
    }
    if (frame.input.screenshot) {
      if (!write_capture(o, i18n, *frame.input.screenshot, out, err)) o.write_failed = true;
      frame.commands.close = true;
    }
  }
  // Said at once, in the interface's words: the toasts are gone long before the capture.
  for (const std::string& said : o.option_errors) std::fprintf(err, "capture : %s\n", said.c_str());
  if (!o.option_errors.empty()) {
    std::fflush(err);
    o.option_errors.clear();
  }
  // The job's message is gone from the window long before the capture.
  if (o.job_error) {
    std::fprintf(err, "capture : le travail a échoué : %s\n", o.job_error->c_str());
    std::fflush(err);
    o.job_error.reset();
    o.job_failed = true;
  }
  *shot = std::move(o);
}

}  // namespace quorvane::shell
