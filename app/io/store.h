#pragma once
// Persistence: the per-user folder and the files the program keeps between
// runs. The folder and the default language are worked out once at start-up
// (`config_dir`, `default_lang`) and passed to the loaders and savers. The loaders
// run on the interface thread; the savers on one thread at a time, any thread (the
// application has its file writer run them).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.h"
#include "core/params.h"
#include "core/project.h"
#include "core/result.h"

namespace quorvane::store {

// The colour theme; JSON form "Dark" or "Light".
enum class Theme { Dark, Light };

// The interface language; JSON form "Fr" or "En".
enum class Lang { Fr, En };

// The language the environment asks for: "LANG" decides when it is set, else
// "LC_ALL"; English when the value starts with "en", French otherwise.
Lang default_lang();

// How a per-user file stood when it was read.
enum class Found : unsigned char {
  Read,    // read whole and loaded
  Absent,  // nothing at its name
  // Read whole and found amiss (not UTF-8 text, malformed, a wrong type, lists past their
  // allowance), or longer than its bound: the next write replaces it ("presets.json" is
  // set aside first).
  Damaged,
  // There, but not read for a reason that may pass (in use by another program, not
  // enough memory, a read error): what it holds is unknown, so it is never written over
  // in this run.
  LeftAlone,
  // A folder, a pipe, a socket, a device or a loop of links at its name: a write refuses
  // to put a file in its place by itself.
  NotAFile,
};

// A per-user file as read: its record once read (`Found::Read`), else how it stood and
// why it was not read ("{path} : {reason}"; empty when absent).
template <class T>
struct Loaded {
  std::optional<T> value;
  Found found = Found::Absent;
  std::string error;
};

// The user's interface settings, kept in "settings.json".
struct Settings {
  Lang lang = Lang::Fr;  // Settings::load puts the start-up language here unless the file names one
  Theme theme = Theme::Dark;
  bool rulers = true;
  bool minimap = true;
  bool hide_left = false;
  bool hide_right = false;
  std::string left_tab = "pat";
  bool timeline = true;
  std::string right_tab = "img";
  std::string lib_tab = "factory";
  std::string lib_scope = "all";
  std::vector<std::string> recent;          // image paths, most recent first
  std::vector<std::string> recent_presets;  // preset keys and ids, most recent first
  float window_w = 1360.0f;
  float window_h = 860.0f;
  bool operator==(const Settings&) const = default;

  // "settings.json" of the per-user folder `dir`; the defaults, with `lang`
  // as the language, when it does not load or names no language.
  static Settings load(const std::filesystem::path& dir, Lang lang);
  // The same, telling how the file stood; a value only when it was read.
  static Loaded<Settings> read(const std::filesystem::path& dir, Lang lang);
  // Writes "settings.json" into `dir`; a failure is dropped (the next save tries again).
  void save(const std::filesystem::path& dir) const;
};

// One saved user preset.
struct UserPreset {
  std::string id;
  std::string name;
  std::string scope = "all";  // "all": pattern and image settings; "pat": pattern only
  quorvane_core::params::PatParams pat;
  std::optional<quorvane_core::params::ImgParams> img;  // left out of the file when absent
  std::string created;                                  // "YYYY-MM-DD"
  bool operator==(const UserPreset&) const = default;
};

// The content of "presets.json" and of an exported collection file.
struct Collection {
  std::string app;
  std::vector<UserPreset> collection;
  bool operator==(const Collection&) const = default;
};

// The longest files read whole, each above the largest of its kind a user makes. The
// lists read from each may take json::allowance_for(its bound) in memory.
// A project: its custom tile (4096 x 4096 cells in base64, some 22 MB) and parameters.
inline constexpr std::uint64_t kMaxProjectBytes = std::uint64_t{32} << 20;
// A preset collection ("presets.json" too): some 36,000 presets of pattern settings, or
// 12,900 with image settings. The library is kept within it (import_presets).
inline constexpr std::uint64_t kMaxCollectionBytes = std::uint64_t{64} << 20;
// "settings.json": the recent lists, of long paths and preset ids, and a few words.
inline constexpr std::uint64_t kMaxSettingsBytes = std::uint64_t{4} << 20;
// "last-state.json": one document's parameters, as a project holds them.
inline constexpr std::uint64_t kMaxLastStateBytes = kMaxProjectBytes;

// The loaders and savers below take the per-user folder `dir`; each creates it
// when it is missing (a failure shows up as a file that does not load or save). A
// saver writes only a text that its loader reads back: within the file's byte bound
// and its lists' allowance (json::Reader), checked by reading it back before the
// file is replaced.

// The user presets of "presets.json", read within `max_bytes` and their allowance, and
// how the file stood (`Found`). A link to nothing counts as damaged: it is set aside.
Loaded<std::vector<UserPreset>> read_library(const std::filesystem::path& dir,
                                             std::uint64_t max_bytes = kMaxCollectionBytes);
// read_library as a result: none when there is no file; the error "{path} : {reason}"
// when a file there does not load.
quorvane_core::Result<std::vector<UserPreset>> read_collection(const std::filesystem::path& dir,
                                                               std::uint64_t max_bytes = kMaxCollectionBytes);
// The library as a run holds it once `found` (read from the file only now) joins
// `mine`: every preset of `mine`, in its order, then those of `found` whose ids are not
// among them, in theirs.
std::vector<UserPreset> merged_library(const std::vector<UserPreset>& mine, const std::vector<UserPreset>& found);
// Whether what stands at "presets.json" in `dir` is set aside by save_collection when
// it did not load: a file, or a link to one or to nothing; not a folder, a pipe, a
// socket, a device, nor a link to one of them.
bool collection_set_aside_when_unread(const std::filesystem::path& dir);
// read_collection, with an empty list for a file that does not load.
std::vector<UserPreset> load_collection(const std::filesystem::path& dir);

// What a write of "presets.json" did.
struct CollectionSave {
  quorvane_core::Result<void> written;         // else the error "{path} : {reason}"
  std::optional<std::filesystem::path> kept_as;  // where a file that did not load was set aside
};
// Writes "presets.json" (app "quorvane"), unless its text would not read back (past
// the library's bound, which deleting presets makes room under, or lists past their
// allowance) or the write fails: the error says why. With
// `unread` set (the file there did not load), the file standing at the name is first
// set aside, unread: renamed "presets.json.bak", or "presets.json.bak.N" for the first
// free N from 2, never over another file; `unread` is cleared then, or when nothing is
// set aside (collection_set_aside_when_unread). A folder, pipe, socket or device there is
// left as it is (the write then fails), and so is a file that cannot be set aside
// (nothing is written).
// Memory running out is a failed write.
CollectionSave save_collection(const std::filesystem::path& dir, const std::vector<UserPreset>& presets,
                               bool& unread);
// The same for a library read without fault.
CollectionSave save_collection(const std::filesystem::path& dir, const std::vector<UserPreset>& presets);

// The state of "last-state.json"; nothing when it does not load.
std::optional<quorvane_core::params::State> load_last_state(const std::filesystem::path& dir);
// The same, telling how the file stood; a value only when it was read.
Loaded<quorvane_core::params::State> read_last_state(const std::filesystem::path& dir);
// Writes "last-state.json" unless its text would not read back; a failure is dropped.
void save_last_state(const std::filesystem::path& dir, const quorvane_core::params::State& state);

// The pretty text of a collection file holding `presets`, as exported.
std::string collection_text(const std::vector<UserPreset>& presets);
// collection_text for the file `path` when an import reads it back (within
// kMaxCollectionBytes and the allowance of its lists); else the error "{path} :
// {reason}", memory running out included.
quorvane_core::Result<std::string> collection_file_text(const std::filesystem::path& path,
                                                         const std::vector<UserPreset>& presets);
// The length of collection_text(presets), worked out preset by preset.
std::uint64_t collection_bytes(const std::vector<UserPreset>& presets);
// The presets of an imported file's text: a Collection, else a bare list of presets,
// their lists within `allowance` (that of a collection file); `over_allowance`, when
// given, is set when they would take more. The error is the reader's, for the form the
// text has: a bare list's for a text that opens as a list, else a Collection's.
quorvane_core::Result<std::vector<UserPreset>> read_preset_list(
    std::string_view text, bool* over_allowance = nullptr,
    std::uint64_t allowance = quorvane_core::json::allowance_for(kMaxCollectionBytes));

// What an import did with the presets of a file.
struct Imported {
  std::size_t added = 0;     // appended to the library
  std::size_t left_out = 0;  // new, but past what the library file holds
};
// Appends the imported presets to `list` in their order: an empty id gets a new one,
// an id already present (or imported earlier in the same list) is skipped. Once a
// preset would make the library's file (collection_bytes) longer than
// `max_bytes`, it and every new preset after it are left out and counted.
// Takes time in proportion to the two lists.
Imported import_presets(std::vector<UserPreset>& list, std::vector<UserPreset> imported,
                        std::uint64_t max_bytes = kMaxCollectionBytes);

// The per-user folder: $XDG_CONFIG_HOME/Quorvane when that variable holds an
// absolute path, else .config/Quorvane under the home folder ("HOME", else the
// user database), else "./Quorvane". Created with its parents; a failure to
// create it is ignored. Called once at start-up.
std::filesystem::path config_dir();

// The error of a file whose lists would take more memory than those of a file of
// `max_bytes` may: "{path} : {reason}".
std::string too_many_items(const std::filesystem::path& path, std::uint64_t max_bytes);

// The text of a file the user chose (a project, a preset collection) with every
// leading byte-order mark removed; fails with "{path} : {reason}" when it is missing, no
// regular file, longer than `max_bytes`, unreadable or not valid UTF-8.
quorvane_core::Result<std::string> read_text(const std::filesystem::path& path, std::uint64_t max_bytes);

// The UTC date of `seconds_since_epoch` as "YYYY-MM-DD"; times before 1970 give 1970-01-01.
std::string date_of(std::int64_t seconds_since_epoch);
// Today's UTC date as "YYYY-MM-DD".
std::string today_date();

// The process-wide counter shared by preset ids and pattern reseeds: its value
// before this call (0 for the first), which adds one. Safe on any thread.
std::uint64_t next_counter();

// A new preset id: milliseconds since 1970 in lower-case hexadecimal, then
// next_counter() in hexadecimal, so two ids made in one millisecond differ.
std::string new_preset_id();
// The same from given parts (the clock reading and the counter value).
std::string preset_id(std::uint64_t millis, std::uint64_t counter);

}  // namespace quorvane::store

namespace quorvane_core::json {

template <>
struct Enum<quorvane::store::Theme> {
  static constexpr std::array<std::pair<quorvane::store::Theme, std::string_view>, 2> values{
      {{quorvane::store::Theme::Dark, "Dark"}, {quorvane::store::Theme::Light, "Light"}}};
};

template <>
struct Enum<quorvane::store::Lang> {
  static constexpr std::array<std::pair<quorvane::store::Lang, std::string_view>, 2> values{
      {{quorvane::store::Lang::Fr, "Fr"}, {quorvane::store::Lang::En, "En"}}};
};

template <>
struct Record<quorvane::store::Settings> {
  using R = quorvane::store::Settings;
  static constexpr std::string_view name = "Settings";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("lang", &R::lang),           field("theme", &R::theme),         field("rulers", &R::rulers),
      field("minimap", &R::minimap),     field("hide_left", &R::hide_left), field("hide_right", &R::hide_right),
      field("left_tab", &R::left_tab),   field("timeline", &R::timeline),   field("right_tab", &R::right_tab),
      field("lib_tab", &R::lib_tab),     field("lib_scope", &R::lib_scope), field("recent", &R::recent),
      field("recent_presets", &R::recent_presets), field("window_w", &R::window_w),
      field("window_h", &R::window_h)};
};

template <>
struct Record<quorvane::store::UserPreset> {
  using R = quorvane::store::UserPreset;
  static constexpr std::string_view name = "UserPreset";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("id", &R::id),   field("name", &R::name),           field("scope", &R::scope),
                 field("pat", &R::pat), field("img", &R::img, omit_absent), field("created", &R::created)};
};

template <>
struct Record<quorvane::store::Collection> {
  using R = quorvane::store::Collection;
  static constexpr std::string_view name = "Collection";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("app", &R::app), field("collection", &R::collection)};
};

}  // namespace quorvane_core::json
