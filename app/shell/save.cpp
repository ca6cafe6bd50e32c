// Saving outputs: where to (a save dialog for one file, a folder for several), the
// writes, and the toast that reports them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/doc_outputs.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

// The largest SVG output, in pixels: past it the traced files grow beyond what
// drawing programs open comfortably.
constexpr std::uint64_t max_svg_pixels = 24'000'000;

}  // namespace

bool svg_size_allowed(doc::OutputSize size) { return std::uint64_t{size.w} * size.h <= max_svg_pixels; }

void App::error_toast(std::string text) { give_toast(std::move(text), true); }

void App::confirm_toast(std::string text) { give_toast(std::move(text), false); }

// A name in a message may hold a line break or an escape sequence: shown written out,
// the message stays whole, one line of the toast. Words that find no memory give way to
// "not enough memory".
void App::give_toast(std::string text, bool error) {
  files::or_no_memory([&] { join_toast(std::move(text), error); }, [&] { memory_toast(); });
}

std::string App::toast_line(std::string_view text) const {
  return quorvane_core::unicode::visible_controls(i18n.in_words(text));
}

void App::join_toast(std::string text, bool error) {
  std::string line = toast_line(text);
  const Instant until = now() + (error ? toast_error_time : toast_confirm_time);
  if (!toast || !toast_in_frame_) {
    toast = Toast{std::move(line), until, error};
    toast_in_frame_ = in_frame_;
    return;
  }
  // One given earlier in this frame would go unseen (the names a drop left out, then
  // the picture it opened): it stays, and the new one joins it.
  bool said = false;
  for (std::size_t at = 0; at <= toast->text.size() && !said;) {
    const std::size_t end = std::min(toast->text.find('\n', at), toast->text.size());
    said = std::string_view(toast->text).substr(at, end - at) == line;
    at = end + 1;
  }
  if (!said) toast->text += "\n" + line;
  toast->error = toast->error || error;
  toast->deadline = std::max(toast->deadline, until);
}

void App::memory_toast() noexcept {
  // The words kept ready are moved into the toast: that takes no memory.
  toast.emplace();
  toast->text = std::move(memory_words_);
  toast->deadline = now() + toast_error_time;
  toast->error = true;
}

void App::keep_memory_words() {
  if (!memory_words_.empty() && memory_words_lang_ == i18n.lang) return;
  // Made while memory allows; tried again next frame when it does not.
  files::or_no_memory(
      [&] {
        memory_words_ = i18n.in_words(files::refused_for_memory({}));
        memory_words_lang_ = i18n.lang;
      },
      [] {});
}

void App::say_no_memory(const doc::Doc& d) {
  files::or_no_memory([&] { error_toast(files::no_memory(d.name).text); }, [&] { memory_toast(); });
}

void App::run_within_memory(const std::function<void()>& action) {
  files::or_no_memory(action, [&] { say_no_memory(active_doc()); });
}

void App::report_save(const quorvane_core::Result<void>& outcome) {
  if (!outcome) {
    error_toast(outcome.error());
  } else {
    confirm_toast(std::string(i18n.t("saved")));
  }
}

namespace {

// The files the active document's outputs must never replace: its picture's file.
std::vector<std::filesystem::path> document_inputs(const doc::Doc& d) {
  if (!d.source || d.source->file.empty()) return {};
  return {d.source->file};
}

}  // namespace

void App::report_saved(const quorvane_core::Result<void>& outcome, std::span<const std::string> renamed) {
  if (!outcome || renamed.empty()) return report_save(outcome);
  const auto count = static_cast<std::uint32_t>(renamed.size());
  const std::size_t named = std::min(renamed.size(), named_skips);
  error_toast(std::string(i18n.t("saved")) + "; " +
              i18n.t_args("jobRenamed", {std::to_string(count), skipped_names_text(renamed.first(named), count)}));
}

void App::save_file(const exports::ExportFile& file, std::string_view extension, std::string_view label) {
  const files::OutputName proposed = files::fit_name({file.name, file.stem_size});
  const auto path = dialog_save(*platform, i18n, proposed.name, extension, label);
  if (!path) return;
  files::OutputRun run(path->parent_path(), document_inputs(active_doc()));
  std::string name = path->filename().string();
  std::vector<std::string> renamed;
  if (name == proposed.name) {
    // The name the program proposed: fitted to the folder, numbered if it is the picture's.
    files::OutputRun::Placed placed = run.place(proposed);
    if (placed.error) return report_save(quorvane_core::fail(std::move(placed.error->text)));
    if (placed.renamed) renamed.push_back(placed.name);
    name = std::move(placed.name);
  } else if (run.taken(name)) {
    error_toast(i18n.t_args("errOwnInput", {path->string()}));
    return;
  }
  // The name the user chose may be a link to where the file belongs; a number the
  // program added names a file of its own.
  const files::AtLink at_link = renamed.empty() ? files::AtLink::Follow : files::AtLink::Replace;
  report_saved(exports::write_file(run.dir() / name, file.bytes, at_link), renamed);
}

std::optional<std::filesystem::path> App::choose_folder() {
  std::optional<std::filesystem::path> folder = dialog_pick_folder(*platform, i18n, last_folder.value_or(""));
  if (folder) last_folder = folder;
  return folder;
}

void App::save_files(const std::vector<exports::ExportFile>& files, std::string_view extension,
                     std::string_view label) {
  if (files.empty()) return;
  if (files.size() == 1) return save_file(files.front(), extension, label);
  const auto folder = choose_folder();
  if (!folder) return;
  // Every file is attempted; the first failure is the one reported.
  files::OutputRun run(*folder, document_inputs(active_doc()));
  quorvane_core::Result<void> outcome;
  std::vector<std::string> renamed;
  for (const exports::ExportFile& f : files) {
    files::OutputRun::Placed placed = run.place({f.name, f.stem_size});
    if (placed.renamed || f.renamed) renamed.push_back(placed.name);
    // The names are the program's: a link standing at one is replaced, never followed.
    std::optional<files::WriteError> error = placed.error ? std::move(placed.error) : run.write(placed.name, f.bytes);
    if (error && outcome) outcome = quorvane_core::fail(std::move(error->text));
  }
  report_saved(outcome, renamed);
}

void App::export_svg(bool composite) {
  const doc::Doc& d = active_doc();
  if (!d.render_ready) return;
  const std::uint32_t limit = gpu->max_texture_side();
  if (d.source) {
    const doc::OutputSize size = doc::output_size(d, limit);
    if (!svg_size_allowed(size)) {
      error_toast(std::string(i18n.t("svgTooBig")));
      return;
    }
  }
  const PlateExport read = read_plate_export(*gpu, d);
  std::vector<exports::ExportFile> files;
  if (composite) {
    auto svg = exports::svg_composite(read.plates, read.view());
    if (!svg) return report_save(quorvane_core::fail(svg.error()));
    if (*svg) files.push_back(std::move(**svg));
  } else {
    auto svgs = exports::svg_plates(read.plates, read.view());
    if (!svgs) return report_save(quorvane_core::fail(svgs.error()));
    files = std::move(*svgs);
  }
  save_files(files, "svg", "SVG");
}

}  // namespace quorvane::shell
