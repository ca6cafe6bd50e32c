// Pictures and parameter sets brought into documents: image files, the clipboard,
// projects, and the recent lists they feed.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "app/gpu/log.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "core/fatal.h"
#include "core/project.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

constexpr std::size_t max_recent_images = 10;
constexpr std::size_t max_recent_presets = 12;

// Resolutions an opened file may set; outside them, or when the file states none, the
// document prints at 300 dpi.
constexpr float min_file_dpi = 36.0f;
constexpr float max_file_dpi = 2400.0f;
constexpr float default_dpi = 300.0f;
// Resolutions closer than this are one press setting's.
constexpr float same_press_dpi = 0.01f;

// `entry` first in `list`, every other copy of it removed, at most `limit` entries.
void put_first(std::vector<std::string>& list, const std::string& entry, std::size_t limit) {
  std::erase(list, entry);
  list.insert(list.begin(), entry);
  if (list.size() > limit) list.resize(limit);
}

// The path as text, invalid UTF-8 sequences replaced.
std::string path_text(const std::filesystem::path& path) {
  return quorvane_core::unicode::to_utf8_lossy(path.native());
}

// The name a picture opened from `path` takes: its last component when that is a plain
// name, else "image".
std::string picture_name(const std::filesystem::path& path) {
  const std::filesystem::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return "image";
  return path_text(last);
}

// The name a folder is shown by: its last component, typed with a slash after it or not.
std::string folder_name(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
  return name.empty() ? path_text(folder) : path_text(name);
}

// What a look at the name `path` finds, links followed.
enum class AtName { File, Folder, NotFile, Nothing };

struct Look {
  AtName at = AtName::File;
  std::string_view kind;  // for NotFile: the text key of what stands there
};

Look look_at(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {AtName::Folder, {}};
    if (S_ISREG(st.st_mode)) return {AtName::File, {}};
    return {AtName::NotFile, S_ISFIFO(st.st_mode)                        ? "kindPipe"
                             : S_ISSOCK(st.st_mode)                      ? "kindSocket"
                             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "kindDevice"
                                                                           : "kindOdd"};
  }
  if (errno == ELOOP) return {AtName::NotFile, "kindLinkLoop"};
  // not even a dangling link's target; any other failure leaves the reading to say why
  return {errno == ENOENT || errno == ENOTDIR ? AtName::Nothing : AtName::File, {}};
}

AtName at_name(const std::filesystem::path& path) { return look_at(path).at; }

// What `leave_out` leaves out, beyond folders: each level also what the one before does.
enum class LeaveOut { Folders, NotFiles, Missing };

// `paths` without the names `what` says; one error toast names those left out, the
// folders first.
std::vector<std::filesystem::path> leave_out(App& app, std::vector<std::filesystem::path> paths, LeaveOut what) {
  std::vector<std::string> folders;
  std::vector<std::string> not_files;
  std::vector<std::string> absent;
  std::erase_if(paths, [&](const std::filesystem::path& p) {
    const Look look = look_at(p);
    switch (look.at) {
      case AtName::Folder:
        folders.push_back(folder_name(p));
        return true;
      case AtName::NotFile:
        if (what == LeaveOut::Folders) return false;
        not_files.push_back(app.i18n.t_args("nameKind", {path_text(p.filename()), app.i18n.t(look.kind)}));
        return true;
      case AtName::Nothing:
        if (what != LeaveOut::Missing) return false;
        absent.push_back(path_text(p.filename()));
        return true;
      case AtName::File:
        return false;
    }
    return false;
  });
  std::string said;
  for (const auto& [key, names] : {std::pair{"batchFolders", &folders}, std::pair{"batchNotFile", &not_files},
                                   std::pair{"batchNoFile", &absent}}) {
    if (names->empty()) continue;
    const auto count = static_cast<std::uint32_t>(names->size());
    const std::span<const std::string> shown(names->data(), std::min(names->size(), named_skips));
    if (!said.empty()) said += "; ";
    said += app.i18n.t_args(key, {std::to_string(count), skipped_names_text(shown, count)});
  }
  if (!said.empty()) app.error_toast(std::move(said));
  return paths;
}

}  // namespace

FittedImage fit_image_to_side(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::uint32_t side) {
  if (pixels.size() < std::size_t{w} * h * 4) quorvane_core::fatal("image");
  if (w <= side && h <= side) return {w, h, std::move(pixels)};
  const auto [nw, nh] = image::fit_within(w, h, side);
  image::Rgba shrunk = image::resize_triangle(image::Rgba{w, h, std::move(pixels)}, nw, nh);
  return {shrunk.width, shrunk.height, std::move(shrunk.pixels)};
}

FittedImage fit_image_to_gpu_limit(App& app, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  FittedImage fitted = fit_image_to_side(w, h, std::move(pixels), app.gpu->max_texture_side());
  if (fitted.w != w || fitted.h != h) {
    app.confirm_toast(app.i18n.t_args("tooLarge", {std::to_string(std::max(fitted.w, fitted.h))}));
  }
  return fitted;
}

FittedSource fitted_source(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels, std::uint32_t side,
                           std::string name) {
  FittedImage fitted = fit_image_to_side(w, h, std::move(pixels), side);
  const std::uint32_t shrunk_to = fitted.w != w || fitted.h != h ? std::max(fitted.w, fitted.h) : 0;
  return {doc::Source::from_rgba(fitted.w, fitted.h, std::move(fitted.pixels), std::move(name)), shrunk_to};
}

DecodedPicture decode_picture(const std::filesystem::path& path, std::uint32_t side, files::LeaseWait lease) {
  DecodedPicture out;
  out.path = path;
  auto loaded = image::load_image(path, lease);
  auto fitted = !loaded ? quorvane_core::Result<FittedSource>(loaded.failure())
                        : files::within_memory(path, [&]() -> quorvane_core::Result<FittedSource> {
                            image::Rgba& picture = loaded->image;
                            return fitted_source(picture.width, picture.height, std::move(picture.pixels), side,
                                                 picture_name(path));
                          });
  if (!fitted) {
    out.error = fitted.error();
    out.no_memory = quorvane_core::ran_out_of_memory(fitted.failure());
    out.not_picture = fitted.failure().kind == quorvane_core::ErrorKind::BadContent;
    out.missing = !out.no_memory && at_name(path) == AtName::Nothing;
    return out;
  }
  out.stated = loaded->stated;
  out.shrunk_to = fitted->shrunk_to;
  out.source = std::move(fitted->source);
  out.source->file = path;
  return out;
}

std::string memory_note(const quorvane_core::Error& error) {
  return quorvane_core::ran_out_of_memory(error) ? " (" + error.text + ")" : std::string();
}

std::string unread_picture(const I18n& i18n, const DecodedPicture& picture) {
  if (!picture.not_picture) return picture.error;
  return std::string(i18n.t("errLoad")) + " (" + picture.error + ")";
}

bool App::open_image_path(const std::string& path, bool new_tab) {
  DecodedPicture picture = decode_picture(std::filesystem::path(path), gpu->max_texture_side());
  if (!picture.source) {
    error_toast(unread_picture(i18n, picture));
    return false;
  }
  if (picture.shrunk_to != 0) confirm_toast(i18n.t_args("tooLarge", {std::to_string(picture.shrunk_to)}));
  set_document_image(std::move(*picture.source), new_tab);
  took_image_file(active_doc(), picture.path, picture.stated);
  return true;
}

std::vector<std::filesystem::path> App::without_folders(std::vector<std::filesystem::path> paths) {
  return leave_out(*this, std::move(paths), LeaveOut::Folders);
}

std::vector<std::filesystem::path> App::dropped_pictures(std::vector<std::filesystem::path> paths) {
  return leave_out(*this, std::move(paths), LeaveOut::NotFiles);
}

std::vector<std::filesystem::path> App::chosen_pictures(std::vector<std::filesystem::path> paths) {
  return leave_out(*this, std::move(paths), LeaveOut::Missing);
}

void App::took_image_file(doc::Doc& d, const std::filesystem::path& path, image::Resolution stated) {
  if (!active_preset) {
    // A preset's resolution wins over the file's.
    const float dpi = stated.found && stated.dpi >= min_file_dpi && stated.dpi <= max_file_dpi ? stated.dpi
                                                                                              : default_dpi;
    if (d.state.img.dpi != dpi) {
      // A PNG states whole pixels per metre: its 72 dpi reads back as 72.009. Such a
      // resolution is still the picture's own, but it leaves the press it came from
      // named.
      if (std::abs(d.state.img.dpi - dpi) > same_press_dpi) d.state.img.press = "custom";
      d.state.img.dpi = dpi;
      d.recheck_pattern(now());
      d.mark_changed(now());
    }
  }
  put_first(settings.recent, path_text(path), max_recent_images);
  settings_dirty = true;
}

void App::set_document_image(doc::Source source, bool new_tab) {
  doc::Doc& current = docs[std::min(active, docs.size() - 1)];
  // A running job's document takes the job's pictures only: one the user loaded there
  // would be replaced by the job's next, and lost when its tab closes.
  if ((new_tab && current.source) || job_doc() == &current) {
    docs.emplace_back(active_doc().state, source.name, now());
    active = docs.size() - 1;
  }
  install_image(active_doc(), std::move(source));
}

void App::install_image(doc::Doc& d, doc::Source source) {
  d.name = source.name;
  d.source = std::move(source);
  d.fit_request = true;
  d.flow_tile_key.reset();
  d.ed_key.reset();
  d.recheck_pattern(now());
  d.mark_changed(now());
}

void App::paste_image() {
  platform->request_clipboard(ClipboardKind::Image);
  image_paste = PasteWait{now()};
  take_pasted_image();
}

void App::take_pasted_image() {
  if (!image_paste) return;
  std::optional<quorvane_core::Result<image::Rgba>> answer = platform->take_clipboard_image();
  if (!answer) {
    const ClipboardWait wait = image_paste->at(now(), platform->clipboard_heard(ClipboardKind::Image));
    if (wait == ClipboardWait::Waiting) return;
    platform->drop_clipboard_request(ClipboardKind::Image);
    image_paste.reset();
    error_toast(std::string(i18n.t(given_up_key(wait))));
    return;
  }
  image_paste.reset();
  // No picture on the clipboard: nothing happens. One too large for the memory left is said.
  if (!*answer) {
    if (quorvane_core::ran_out_of_memory(answer->failure())) error_toast(answer->error());
    return;
  }
  image::Rgba& pasted = **answer;
  auto source = files::within_memory({}, [&]() -> quorvane_core::Result<doc::Source> {
    FittedImage fitted = fit_image_to_gpu_limit(*this, pasted.width, pasted.height, std::move(pasted.pixels));
    return doc::Source::from_rgba(fitted.w, fitted.h, std::move(fitted.pixels), "collage.png");
  });
  if (!source) {
    error_toast(source.error());
    return;
  }
  set_document_image(std::move(*source), true);
}

void App::replace_params(const quorvane_core::params::State& state, bool pattern_changed) {
  doc::Doc& d = active_doc();
  d.state = state;
  d.flow_tile_key.reset();
  d.ed_key.reset();
  // Tiles built for the old parameters; the tick rebuilds what the new ones ask for.
  for (doc::PatternSlot& slot : d.slots) slot = doc::PatternSlot{};
  if (pattern_changed) d.render_now(now());
  d.mark_changed(now());
}

void App::push_recent_preset(const std::string& key) {
  put_first(settings.recent_presets, key, max_recent_presets);
  settings_dirty = true;
}

bool App::load_settings_file(const std::filesystem::path& path) {
  const auto text = store::read_text(path, store::kMaxProjectBytes);
  if (!text) {
    error_toast(std::string(i18n.t("errProject")) + " (" + text.error() + ")");
    return false;
  }
  bool crowded = false;
  auto read = files::within_memory(path, [&] {
    return quorvane_core::params::read_project(*text, quorvane_core::json::allowance_for(store::kMaxProjectBytes),
                                               &crowded);
  });
  if (!read) {
    const std::string why =
        crowded ? " (" + store::too_many_items(path, store::kMaxProjectBytes) + ")" : memory_note(read.failure());
    error_toast(std::string(i18n.t("errProject")) + why);
    return false;
  }
  doc::Doc& d = active_doc();
  if (const auto& custom = read->project.customTile) {
    // A tile that does not fit its stated size or the GPU is left out on its own; the
    // parameters still load.
    const std::uint32_t limit = gpu->max_texture_side();
    const std::string shown_path = quorvane_core::unicode::visible_controls(path_text(path));
    if (!*read->tile) {
      gpu::engine_log()->warn("project {}: custom tile ignored ({})", shown_path, read->tile->error());
    } else if (custom->w > limit || custom->h > limit) {
      gpu::engine_log()->warn("project {}: custom tile ignored ({}x{} exceeds the GPU limit {})", shown_path,
                              custom->w, custom->h, limit);
    } else {
      d.custom_tile = doc::UserTile{std::move(**read->tile), custom->name, custom->w, custom->h};
    }
  }
  const quorvane_core::params::Project& p = read->project;
  replace_params(quorvane_core::params::State{p.pat, p.img, p.batch}, true);
  confirm_toast(std::string(i18n.t("loaded")));
  return true;
}

}  // namespace quorvane::shell
