/*
 * Runs the windowless command-line modes. `run_mode` looks only at argument 1 and either prints
 * the version or resolves a folder and hands it to the self-test or gallery runner. The folder is
 * the argument after the option, else a default under the temporary directory that
 * `private_output_folder` checks. A failure becomes one line on `err` and status 1.
 */
#include "app/shell/modes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "app/io/store.h"
#include "app/shell/gallery.h"
#include "app/shell/i18n.h"
#include "app/shell/selftest.h"
#include "app/shell/version.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::Result;

fs::path temp_folder() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  // When the system names no temporary folder, "/tmp" is used, so a default folder can still be
  // made.
  return ec ? fs::path("/tmp") : dir;
}

Result<void> refuse(const fs::path& folder, std::string_view why) {
  return fail(folder.string() + " : " + std::string(why));
}

// The folder of a mode: the argument after the option, else the private default.
Result<fs::path> mode_folder(std::span<const std::string_view> args, fs::path fallback) {
  // A folder given on the command line is used as it is; only the default one goes through the
  // ownership checks.
  if (args.size() > 2) return fs::path(args[2]);
  if (auto ok = private_output_folder(fallback, geteuid()); !ok) return quorvane_core::Error{ok.error()};
  return fallback;
}

// The failure of a mode, its reasons in the environment's language and a name's control
// characters written out, so that it stays one line.
int report_failure(std::FILE* err, std::string_view prefix, const std::string& text) {
  const std::string said = quorvane_core::unicode::visible_controls(I18n(store::default_lang()).in_words(text));
  std::fprintf(err, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(), said.c_str());
  std::fflush(err);
  return 1;
}

}  // namespace

fs::path default_selftest_dir() { return temp_folder() / "quorvane-selftest"; }
fs::path default_gallery_dir() { return temp_folder() / "quorvane-galerie"; }

Result<void> private_output_folder(const fs::path& folder, uid_t uid) {
  std::error_code ec;
  // An error creating the parents is ignored: `mkdir` then fails, and its own errno is what the
  // message reports.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return refuse(folder, std::strerror(errno));
  struct stat st {};
  // `lstat` does not follow links, so a symbolic link placed at the name is refused rather than
  // followed elsewhere.
  if (::lstat(folder.c_str(), &st) != 0) return refuse(folder, std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return refuse(folder, "lien symbolique refus\u00e9");
  if (!S_ISDIR(st.st_mode)) return refuse(folder, "n'est pas un dossier");
  if (st.st_uid != uid) return refuse(folder, "dossier d'un autre utilisateur, refus\u00e9");
  // Group or other write permission is refused even on a folder the user owns.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refuse(folder, "d'autres utilisateurs peuvent y \u00e9crire, refus\u00e9");
  }
  return {};
}

std::optional<int> run_mode(std::span<const std::string_view> args, std::FILE* out, std::FILE* err) {
  if (args.size() < 2) return std::nullopt;
  const std::string_view mode = args[1];
  if (mode == "--version") {
    std::fprintf(out, "%s\n", version_line().c_str());
    std::fflush(out);
    return 0;
  }
  if (mode == "--selftest") {
    auto folder = mode_folder(args, default_selftest_dir());
    if (!folder) return report_failure(err, "autotest : ", folder.error());
    if (auto run = selftest::run_selftest(*folder, out); !run) return report_failure(err, "autotest : ", run.error());
    return 0;
  }
  if (mode == "--gallery") {
    auto folder = mode_folder(args, default_gallery_dir());
    if (!folder) return report_failure(err, "galerie : ", folder.error());
    // The arguments after the folder go to the gallery; `min` keeps the start within `args` when
    // fewer than three were given.
    const std::vector<std::string> rest(args.begin() + std::min<std::size_t>(args.size(), 3), args.end());
    if (auto run = selftest::run_gallery(*folder, rest, out); !run)
      return report_failure(err, "galerie : ", run.error());
    return 0;
  }
  return std::nullopt;
}

}  // namespace quorvane::shell
