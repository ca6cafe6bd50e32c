// Saving outputs: where to (a save dialog for one file, a folder for several), the
// writes, and the toast that reports them.
#include <cstdint>
#include <utility>

#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/doc_outputs.h"

namespace quorvane::shell {
namespace {

// The largest SVG output, in pixels: past it the traced files grow beyond what
// drawing programs open comfortably.
constexpr std::uint64_t max_svg_pixels = 24'000'000;

}  // namespace

bool svg_size_allowed(doc::OutputSize size) { return std::uint64_t{size.w} * size.h <= max_svg_pixels; }

void App::error_toast(std::string text) { toast = Toast{std::move(text), now() + toast_error_time, true}; }

void App::confirm_toast(std::string text) { toast = Toast{std::move(text), now() + toast_confirm_time, false}; }

void App::report_save(const quorvane_core::Result<void>& outcome) {
  if (!outcome) {
    error_toast(outcome.error());
  } else {
    confirm_toast(std::string(i18n.t("saved")));
  }
}

void App::save_files(const std::vector<exports::ExportFile>& files, std::string_view extension,
                     std::string_view label) {
  if (files.empty()) return;
  if (files.size() == 1) {
    const auto path = dialog_save(*platform, i18n, files.front().name, extension, label);
    if (!path) return;
    report_save(exports::write_file(*path, files.front().bytes));
    return;
  }
  const auto folder = dialog_pick_folder(*platform, i18n);
  if (!folder) return;
  // Every file is attempted; the first failure is the one reported. Two files of one
  // save never take the same name.
  quorvane_core::Result<void> outcome;
  std::vector<std::string> taken;
  for (const exports::ExportFile& f : files) {
    taken.push_back(files::distinct_name(f.name, taken));
    auto written = exports::write_file(*folder / taken.back(), f.bytes);
    if (!written && outcome) outcome = std::move(written);
  }
  report_save(outcome);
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
