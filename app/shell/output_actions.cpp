/*
 * Dispatches each output action to one overload of a visitor bound to the app. The plate PNGs, the
 * composite PNG and the PDF read the active document's render back from the GPU, encode it and
 * pass the bytes to the app's save path. SVG goes to the app's own export, the composite can go to
 * the clipboard, and the project is written as JSON. The PNG, PDF and clipboard outputs first
 * check that the active render is ready, and return silently when it is not.
 */
#include "app/shell/output_actions.h"

#include <utility>

#include "app/shell/app.h"
#include "app/shell/doc_outputs.h"

namespace quorvane::shell {
namespace {

struct OutputExecutor {
  App& app;

  doc::Doc& active() { return app.active_doc(); }
  bool rendered() { return active().render_ready; }

  void operator()(const AppAction::SavePlatesPng&) {
    if (!rendered()) return;
    const PlateExport read = read_plate_export(*app.gpu, active());
    // A read that yields no plates ends the action without a message.
    if (!read.plates) return;
    auto files = exports::png_plates(read.plates, read.view());
    // The encoder's error text becomes a failed Result, so it is reported the same way as a failed
    // write.
    if (!files) return app.report_save(quorvane_core::fail(files.error()));
    app.save_files(*files, "png", "PNG");
  }
  void operator()(const AppAction::SaveCompositePng&) {
    if (!rendered()) return;
    const doc::Doc& d = active();
    auto png = exports::png_composite(read_composite(*app.gpu, d), d.state.img.dpi);
    if (!png) return app.report_save(quorvane_core::fail(png.error()));
    // The encoding can succeed and still hold nothing, and then no save dialog is involved.
    if (!*png) return;
    // This is the active document's position in app.docs, found from its address, so active_doc
    // must return an element of that vector.
    const std::size_t index = static_cast<std::size_t>(&d - app.docs.data());
    app.save_files(composite_output_list(app.docs, index, std::move(**png)), "png", "PNG");
  }
  void operator()(const AppAction::SaveSvg&) { app.export_svg(false); }
  void operator()(const AppAction::SaveSvgComposite&) { app.export_svg(true); }
  void operator()(const AppAction::SavePdf&) {
    if (!rendered()) return;
    const PlateExport read = read_plate_export(*app.gpu, active());
    auto pdf = exports::pdf_plates(read.plates, read.view());
    if (!pdf) return app.report_save(quorvane_core::fail(pdf.error()));
    if (!*pdf) return;
    app.save_files({std::move(**pdf)}, "pdf", "PDF");
  }
  void operator()(const AppAction::CopyComposite&) {
    if (!rendered()) return;
    const std::optional<image::Rgba> rgba = exports::composite_rgba(read_composite(*app.gpu, active()));
    if (!rgba) return;
    // Success means the program still holds the clipboard afterwards, and every failure shows the
    // same generic text rather than the error's own.
    if (app.platform->set_clipboard_image(*rgba)) {
      app.confirm_toast(std::string(app.i18n.t("copied")));
    } else {
      app.error_toast(std::string(app.i18n.t("copyFail")));
    }
  }
  void operator()(const AppAction::SaveProject&) {
    const doc::Doc& d = active();
    // The proposed name is built from the document's file stem, and cancelling the dialog ends the
    // action; unlike the render outputs, this needs no finished render.
    const auto path = dialog_save(*app.platform, app.i18n, "quorvane_" + d.file_stem() + ".json", "json", "JSON");
    if (!path) return;
    std::optional<exports::TileCells> tile;
    // A custom tile's cells, size and name go into the project alongside the state, and without
    // one only the state is written.
    if (d.custom_tile) tile = exports::TileCells{d.custom_tile->cells, d.custom_tile->w, d.custom_tile->h,
                                                 d.custom_tile->name};
    const std::string text = exports::project_json(d.state, tile);
    // The JSON text is viewed as unsigned bytes without a copy, and the write's outcome, good or
    // bad, goes to report_save.
    app.report_save(exports::write_file(*path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                          text.size())));
  }
};

}  // namespace

// The commands argument is not used by this family, and the visitor is built afresh for each
// action and keeps no state.
void execute(App& app, WindowCommands&, const OutputActions& action) { std::visit(OutputExecutor{app}, action); }

}  // namespace quorvane::shell
