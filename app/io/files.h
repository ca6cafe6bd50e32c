#pragma once
// Files on disk: reading a whole file, and writing one so that a failed or
// interrupted write never destroys what was there. Callable from any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane::files {

// The whole content of the file at `path`, read with plain reads (a folder at
// the path is an error, not an exception). The error text is "{path} : {reason}".
quorvane_core::Result<std::string> read_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`. The content is written to a file
// of its own in the target's folder, flushed to disk, then renamed over the
// target and the rename made durable, so the target always holds either the
// old or the new content whole. A replaced file keeps its permission bits; a
// symbolic link at `path` is kept and the file it points to is replaced. The
// content is written to an unnamed file where the file system allows it, so a
// process killed mid-write leaves nothing behind; elsewhere to a hidden
// temporary file, and hidden temporary files left for the same target by
// processes that have since died are removed. The error text is "{path} : {reason}".
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::string_view text);

// A failed write: the system's error number (errno) and the text `write_file` gives.
struct WriteError {
  int code = 0;
  std::string text;
  bool operator==(const WriteError&) const = default;
};

// `write_file`, telling what went wrong as a number as well; nothing once written.
std::optional<WriteError> write_file_error(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// True for an error of writing into a folder that every other file written there
// would meet as well: no such folder, a read-only file system, no space left (or no
// quota), no permission.
bool folder_refuses(int code);

// A name beside `target` for a file that another program writes before
// `put_in_place` gives it the target's name: hidden, unique to this process, ending in
// `extension` (by which such a program may choose the format). Such files left for the
// same target by processes that have since died are removed first.
std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view extension);

// Flushes the finished file `tmp` to disk and renames it over `target`, durably; on
// failure `tmp` is removed. The error text is "{target} : {reason}".
quorvane_core::Result<void> put_in_place(const std::filesystem::path& tmp, const std::filesystem::path& target);

// The longest file name the program makes, in bytes (the usual file system limit).
inline constexpr std::size_t kMaxNameBytes = 255;

// `name`, built from outside data (ink names, an image's stem), made safe to
// join to a folder: "/", NUL and the other control characters (C0, DEL and C1,
// U+0080 to U+009F) become "_", leading "." and "-" are dropped, and a name
// longer than kMaxNameBytes is cut before its extension (16 bytes at most) on a
// character boundary. Fails with "nom de fichier invalide : {}"
// when nothing usable is left (empty, "." or "..").
quorvane_core::Result<std::string> safe_file_name(std::string_view name);

// The longest start of `base`, cut on a character boundary, that leaves `tail` bytes
// for the rest of a name of at most kMaxNameBytes: how a long outside name (an
// image's stem) is shortened in the names built from it.
std::string_view fit_base(std::string_view base, std::size_t tail);

// `name`, or the first of "{base}_2{ext}", "{base}_3{ext}", ... that is not in
// `taken`, so that two outputs of one export never share a file. The numbered
// names keep within kMaxNameBytes: the base is cut, and an extension longer
// than 16 bytes counts as part of the base.
std::string distinct_name(std::string_view name, std::span<const std::string> taken);

namespace detail {

// Knobs for tests of `write_file`: the way without unnamed files, and a call
// made once the new content is written and flushed, before it takes any name
// in the folder (with `named_only`, before the rename over the target).
struct WriteHooks {
  bool named_only = false;
  std::function<void()> after_write;
};
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       const WriteHooks& hooks);
std::optional<WriteError> write_file_error(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                           const WriteHooks& hooks);

}  // namespace detail

}  // namespace quorvane::files
