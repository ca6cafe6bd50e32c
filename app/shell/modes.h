#pragma once
// The command-line modes that run without a window, recognised only as argument 1:
// "--selftest" [folder], "--gallery" [folder] [gallery arguments...] and "--version".
// Main thread, before anything of the window exists.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"

namespace quorvane::shell {

// "quorvane-selftest" and "quorvane-galerie" in the system's temporary folder.
std::filesystem::path default_selftest_dir();
std::filesystem::path default_gallery_dir();

// Makes `folder`, in a folder that other users share, one that only the user `uid`
// controls: a missing one is created with mode 0700; an existing one is taken only
// when it is a real folder, not a symbolic link, owned by `uid`, that no other user
// may write into, so that nobody else can redirect the files written there. Fails with
// "{folder} : " and the reason.
quorvane_core::Result<void> private_output_folder(const std::filesystem::path& folder, uid_t uid);

// Runs the mode that argument 1 of `args` (argument 0 is the program) names, with its
// report on `out` and its failure on `err` ("autotest : {}" or "galerie : {}" and a
// line break), and returns the process status: 0, or 1 on failure. Nothing, and no
// effect, when argument 1 names no mode.
std::optional<int> run_mode(std::span<const std::string_view> args, std::FILE* out, std::FILE* err);

}  // namespace quorvane::shell
