#pragma once
// Stand-ins for the external programs the application runs (ffprobe, ffmpeg): shell
// scripts in a folder of their own, found by the application in place of the real
// programs. Each names its process in "{name}.pid" before it does anything else, and
// one may wait for the test's word before it answers.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/tests/temp_dir.h"

namespace quorvane::shell {

class StandIns {
 public:
  // The stand-in `name`: runs `body` with $out set to its last argument.
  void add(const std::string& name, const std::string& body) const {
    const std::filesystem::path p = path() / name;
    const std::string pid = (path() / (name + ".pid")).string();
    std::ofstream(p) << "#!/bin/sh\nfor out in \"$@\"; do :; done\necho $$ > '" << pid << ".new'\nmv '" << pid
                     << ".new' '" << pid << "'\n" << body << "\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  // Finds the stand-ins, for App::find_tool: a program without one is missing.
  std::function<std::optional<std::filesystem::path>(std::string_view)> finder() const {
    return [folder = path()](std::string_view tool) -> std::optional<std::filesystem::path> {
      const std::filesystem::path found = folder / tool;
      return std::filesystem::exists(found) ? std::optional<std::filesystem::path>(found) : std::nullopt;
    };
  }
  // The process id the stand-in `name` wrote, or -1 before it started.
  pid_t pid(const std::string& name) const {
    std::ifstream in(path() / (name + ".pid"));
    pid_t pid = -1;
    in >> pid;
    return pid;
  }
  // Forgets that the stand-in `name` ran, and takes the word back.
  void reset(const std::string& name) const {
    std::filesystem::remove(path() / (name + ".pid"));
    std::filesystem::remove(go());
  }

  // The file whose existence is the test's word.
  std::filesystem::path go() const { return path() / "go"; }
  void give_word() const { std::ofstream(go()) << ""; }
  // A body that waits for the word, then runs `then`; left without it, it gives up
  // after 20 s, saying "no word" on its error stream and exiting with status 1.
  std::string after_word(const std::string& then) const {
    return "i=0; while [ ! -e '" + go().string() +
           "' ]; do i=$((i+1)); [ $i -gt 1000 ] && { echo 'no word' >&2; exit 1; }; sleep 0.02; done; " + then;
  }

  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  test::TempDir dir_{"tools"};
};

}  // namespace quorvane::shell
