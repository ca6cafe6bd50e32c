#include "app/io/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_set>

#include "app/io/files.h"
#include "app/io/reasons.h"
#include "core/unicode.h"

namespace quorvane::store {
namespace {

// Settings read with `L` in place of a language the file does not name.
template <Lang L>
struct SettingsIn : Settings {};

}  // namespace
}  // namespace quorvane::store

template <quorvane::store::Lang L>
struct quorvane_core::json::Record<quorvane::store::SettingsIn<L>> {
  using Base = Record<quorvane::store::Settings>;
  static constexpr std::string_view name = Base::name;
  static constexpr bool has_default = true;
  static constexpr auto fields = Base::fields;
  static quorvane::store::SettingsIn<L> make_default() {
    quorvane::store::SettingsIn<L> s;
    s.lang = L;
    return s;
  }
};

namespace quorvane::store {
namespace fs = std::filesystem;
using quorvane_core::fail;
using quorvane_core::Result;

namespace {

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

bool starts_with_en(const char* v) { return std::strncmp(v, "en", 2) == 0; }

}  // namespace

Lang default_lang() {
  // An unset variable, or one that is not valid UTF-8, leaves the choice to the next.
  for (const char* name : {"LANG", "LC_ALL"}) {
    const char* v = std::getenv(name);
    if (v && quorvane_core::unicode::valid_utf8(v)) return starts_with_en(v) ? Lang::En : Lang::Fr;
  }
  return Lang::Fr;
}

fs::path config_dir() {
  fs::path dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    dir = fs::path(xdg) / "Quorvane";
  } else if (const auto home = home_dir()) {
    dir = *home / ".config" / "Quorvane";
  } else {
    dir = fs::path(".") / "Quorvane";
  }
  std::error_code ec;
  fs::create_directories(dir, ec);  // failures show up when the files are used
  return dir;
}

namespace {

// The text of the bytes read from `path` with every leading byte-order mark removed; the
// error "{path} : {reason}" when they are no UTF-8 text.
Result<std::string> text_of(std::string bytes, const fs::path& path) {
  if (!quorvane_core::unicode::valid_utf8(bytes)) return fail(path.string() + " : " + reasons::reason("whyNotText"));
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (std::string_view(bytes).substr(start, bom.size()) == bom) start += bom.size();
  bytes.erase(0, start);
  return bytes;
}

}  // namespace

Result<std::string> read_text(const fs::path& path, std::uint64_t max_bytes) {
  auto bytes = files::read_file(path, max_bytes);
  if (!bytes) return bytes.failure();
  return text_of(std::move(*bytes), path);
}

std::string date_of(std::int64_t seconds) {
  // Days to proleptic Gregorian civil date.
  const std::int64_t d = seconds > 0 ? seconds / 86400 : 0;
  const std::int64_t z = d + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buf;
}

std::string today_date() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return date_of(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string preset_id(std::uint64_t millis, std::uint64_t counter) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%llx%llx", static_cast<unsigned long long>(millis),
                static_cast<unsigned long long>(counter));
  return buf;
}

std::uint64_t next_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

std::string new_preset_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return preset_id(ms > 0 ? static_cast<std::uint64_t>(ms) : 0, next_counter());
}

namespace {

fs::path user_file(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  fs::create_directories(dir, ec);  // failures show up when the file is used
  return dir / name;
}

namespace json = quorvane_core::json;

// How a file stood that `read_file` did not read, as `fault` says.
Found found_unread(files::ReadFault fault) {
  switch (fault) {
    case files::ReadFault::Missing:
      return Found::Absent;
    case files::ReadFault::NotAFile:
      return Found::NotAFile;
    case files::ReadFault::TooLarge:
    case files::ReadFault::Refused:
      return Found::Damaged;
    case files::ReadFault::None:
    case files::ReadFault::InUse:
    case files::ReadFault::NoMemory:
    case files::ReadFault::Failed:
      break;
  }
  return Found::LeftAlone;
}

// The record of the per-user file `path`, read within `max_bytes` and the allowance of
// its kind, and how the file stood; the error "{path} : {reason}" (the reader's text
// for a malformed record). Memory running out says nothing of the file: it is left alone.
template <class T>
Loaded<T> read_record(const fs::path& path, std::uint64_t max_bytes) {
  Loaded<T> out;
  files::or_no_memory(
      [&] {
        files::ReadFault fault = files::ReadFault::None;
        auto bytes = files::read_file(path, max_bytes, {}, files::LeaseWait::Brief, &fault);
        if (!bytes) {
          out.found = found_unread(fault);
          if (out.found != Found::Absent) out.error = bytes.error();
          return;
        }
        const auto text = text_of(std::move(*bytes), path);
        out.found = Found::Damaged;
        if (!text) {
          out.error = text.error();
          return;
        }
        bool crowded = false;
        auto record = json::from_text<T>(*text, json::allowance_for(max_bytes), &crowded);
        if (!record) {
          if (ran_out_of_memory(record.failure())) out.found = Found::LeftAlone;
          out.error = crowded ? too_many_items(path, max_bytes) : path.string() + " : " + record.error();
          return;
        }
        out.value = std::move(*record);
        out.found = Found::Read;
      },
      [&] {
        out.value.reset();
        out.found = Found::LeftAlone;
        out.error = std::move(files::no_memory(path).text);
      });
  return out;
}

// A size in mebibytes, rounded up or down, as a reason shows it.
std::string mebibytes(std::uint64_t bytes, bool up) {
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  return std::to_string(bytes / mib + (up && bytes % mib != 0 ? 1 : 0));
}

// The error of a library whose text is `size` bytes where its file holds `max_bytes`:
// what the user can do about it is delete presets.
std::string library_too_large(const fs::path& path, std::uint64_t size, std::uint64_t max_bytes) {
  return path.string() + " : " +
         reasons::reason("whyLibraryTooLarge", {mebibytes(size, true), mebibytes(max_bytes, false)});
}

// The text of `record` for the file `path`, when its loader would read it back: no
// longer than `max_bytes`, UTF-8, and a record again within the allowance of its kind.
// Else the error "{path} : {reason}", made by `too_long` for a text too long.
template <class T>
Result<std::string> text_read_back(const fs::path& path, const T& record, std::uint64_t max_bytes,
                                   std::string (*too_long)(const fs::path&, std::uint64_t,
                                                           std::uint64_t) = files::too_large) {
  std::string text = json::to_pretty(record);
  if (text.size() > max_bytes) return fail(too_long(path, text.size(), max_bytes));
  if (!quorvane_core::unicode::valid_utf8(text)) return fail(path.string() + " : " + reasons::reason("whyNotText"));
  bool crowded = false;
  const auto back = json::from_text<T>(text, json::allowance_for(max_bytes), &crowded);
  if (!back) {
    return fail(crowded ? too_many_items(path, max_bytes)
                        : path.string() + " : " + reasons::reason("whyNotReadBack", {back.error()}));
  }
  return text;
}

// Writes `record` to `path` when it reads back; memory running out fails the write.
template <class T>
Result<void> save_record(const fs::path& path, const T& record, std::uint64_t max_bytes) {
  return files::within_memory(path, [&]() -> Result<void> {
    const auto text = text_read_back(path, record, max_bytes);
    if (!text) return fail(text.error());
    return files::write_file(path, *text);
  });
}

// Whether what `path` names (`st`, as lstat saw it) is set aside when it did not load: a
// file, or a link to one or to nothing. What is no file stays, a link to it too: a user
// may have put a link to /dev/null there so that no preset is kept.
bool set_aside_when_unread(const struct stat& st, const fs::path& path) {
  struct stat target;
  if (S_ISLNK(st.st_mode)) return ::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode);
  return S_ISREG(st.st_mode);
}

// Sets the file at `path` aside under a free name beside it, without reading it (see
// save_collection): the new name, none when nothing stands there to set aside, or the
// error "{path} : {reason}".
Result<std::optional<fs::path>> set_aside(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<fs::path>();
    return fail(path.string() + " : " + std::strerror(errno));
  }
  if (!set_aside_when_unread(st, path)) return std::optional<fs::path>();
  constexpr int kNames = 1000;
  for (int n = 1; n <= kNames; ++n) {
    const fs::path aside = path.string() + (n == 1 ? ".bak" : ".bak." + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return {aside};
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return fail(path.string() + " : " + std::strerror(errno));
    // A file system that cannot rename without replacing: a name seen free is taken.
    struct stat taken;
    if (::lstat(aside.c_str(), &taken) == 0) continue;
    if (errno != ENOENT) return fail(aside.string() + " : " + std::strerror(errno));
    if (::rename(path.c_str(), aside.c_str()) == 0) return {aside};
    return fail(path.string() + " : " + std::strerror(errno));
  }
  return fail(path.string() + " : " + std::strerror(EEXIST));
}

// The bytes one preset adds to a collection's text: its own pretty text, each line
// indented two levels further, after a comma (but for the first) and a line break.
std::uint64_t preset_bytes(const UserPreset& p, bool first) {
  const std::string text = json::to_pretty(p);
  constexpr std::uint64_t kIndent = 4;
  const auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  return text.size() + kIndent * lines + (first ? 1 : 2);
}

// Around the presets of a collection's text: its start and end, and what a list that
// is not empty adds before its closing bracket (a line break and its indentation).
std::uint64_t empty_collection_bytes() {
  static const std::uint64_t bytes = collection_text({}).size();
  return bytes;
}
constexpr std::uint64_t kListEndBytes = 3;

// The error of a library write that found no memory, naming the file when memory allows.
quorvane_core::Error library_no_memory(const fs::path& dir) noexcept {
  try {
    return files::no_memory(dir / "presets.json");
  } catch (...) {
    return files::no_memory({});
  }
}

}  // namespace

std::string too_many_items(const fs::path& path, std::uint64_t max_bytes) {
  const std::uint64_t mib = json::allowance_for(max_bytes) >> 20;
  return path.string() + " : " + reasons::reason("whyTooManyItems", {std::to_string(mib)});
}

namespace {

// The settings read with `L` in place of a language the file does not name.
template <Lang L>
Loaded<Settings> read_settings_in(const fs::path& path) {
  Loaded<SettingsIn<L>> read = read_record<SettingsIn<L>>(path, kMaxSettingsBytes);
  Loaded<Settings> out{std::nullopt, read.found, std::move(read.error)};
  if (read.value) out.value = std::move(*read.value);
  return out;
}

}  // namespace

Loaded<Settings> Settings::read(const fs::path& dir, Lang lang) {
  const fs::path path = user_file(dir, "settings.json");
  return lang == Lang::En ? read_settings_in<Lang::En>(path) : read_settings_in<Lang::Fr>(path);
}

Settings Settings::load(const fs::path& dir, Lang lang) {
  Loaded<Settings> read = Settings::read(dir, lang);
  if (read.value) return std::move(*read.value);
  Settings defaults;
  defaults.lang = lang;
  return defaults;
}

void Settings::save(const fs::path& dir) const {
  (void)save_record(user_file(dir, "settings.json"), *this, kMaxSettingsBytes);
}

Loaded<std::vector<UserPreset>> read_library(const fs::path& dir, std::uint64_t max_bytes) {
  const fs::path path = user_file(dir, "presets.json");
  Loaded<std::vector<UserPreset>> out;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return out;
  Loaded<Collection> read = read_record<Collection>(path, max_bytes);
  out.found = read.found;
  out.error = std::move(read.error);
  if (read.value) out.value = std::move(read.value->collection);
  // A name that holds a link to nothing is no library: it is set aside.
  if (out.found == Found::Absent) {
    out.found = Found::Damaged;
    out.error = path.string() + " : " + std::strerror(ENOENT);
  }
  return out;
}

Result<std::vector<UserPreset>> read_collection(const fs::path& dir, std::uint64_t max_bytes) {
  Loaded<std::vector<UserPreset>> read = read_library(dir, max_bytes);
  if (read.value) return std::move(*read.value);
  if (read.found == Found::Absent) return std::vector<UserPreset>{};
  return fail(std::move(read.error));
}

std::vector<UserPreset> merged_library(const std::vector<UserPreset>& mine, const std::vector<UserPreset>& found) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(mine.size());
  for (const UserPreset& p : mine) ids.insert(p.id);
  std::vector<UserPreset> out = mine;
  for (const UserPreset& p : found) {
    if (!ids.contains(p.id)) out.push_back(p);
  }
  return out;
}

bool collection_set_aside_when_unread(const fs::path& dir) {
  const fs::path path = user_file(dir, "presets.json");
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && set_aside_when_unread(st, path);
}

std::vector<UserPreset> load_collection(const fs::path& dir) {
  auto presets = read_collection(dir);
  return presets ? std::move(*presets) : std::vector<UserPreset>{};
}

CollectionSave save_collection(const fs::path& dir, const std::vector<UserPreset>& presets, bool& unread) {
  return files::or_no_memory(
      [&] {
        const fs::path path = user_file(dir, "presets.json");
        // Checked before anything is set aside: a library that will not be written
        // leaves the file where it is.
        const auto text = collection_file_text(path, presets);
        if (!text) return CollectionSave{fail(text.error()), std::nullopt};
        CollectionSave out;
        if (unread) {
          auto aside = set_aside(path);
          if (!aside) return CollectionSave{fail(aside.error()), std::nullopt};
          out.kept_as = std::move(*aside);
          unread = false;
        }
        out.written = files::write_file(path, *text);
        return out;
      },
      [&] { return CollectionSave{library_no_memory(dir), std::nullopt}; });
}

CollectionSave save_collection(const fs::path& dir, const std::vector<UserPreset>& presets) {
  bool unread = false;
  return save_collection(dir, presets, unread);
}

Loaded<quorvane_core::params::State> read_last_state(const fs::path& dir) {
  return read_record<quorvane_core::params::State>(user_file(dir, "last-state.json"), kMaxLastStateBytes);
}

std::optional<quorvane_core::params::State> load_last_state(const fs::path& dir) {
  return std::move(read_last_state(dir).value);
}

void save_last_state(const fs::path& dir, const quorvane_core::params::State& state) {
  (void)save_record(user_file(dir, "last-state.json"), state, kMaxLastStateBytes);
}

std::string collection_text(const std::vector<UserPreset>& presets) {
  return json::to_pretty(Collection{"quorvane", presets});
}

Result<std::string> collection_file_text(const fs::path& path, const std::vector<UserPreset>& presets) {
  return files::within_memory(path, [&] {
    return text_read_back(path, Collection{"quorvane", presets}, kMaxCollectionBytes, library_too_large);
  });
}

std::uint64_t collection_bytes(const std::vector<UserPreset>& presets) {
  std::uint64_t bytes = empty_collection_bytes() + (presets.empty() ? 0 : kListEndBytes);
  for (std::size_t k = 0; k < presets.size(); ++k) bytes += preset_bytes(presets[k], k == 0);
  return bytes;
}

Result<std::vector<UserPreset>> read_preset_list(std::string_view text, bool* over_allowance,
                                                 std::uint64_t allowance) {
  bool crowded = false;
  auto c = json::from_text<Collection>(text, allowance, &crowded);
  if (c) return std::move(c->collection);
  // A collection's lists past the allowance are no bare list either.
  if (crowded) {
    if (over_allowance != nullptr) *over_allowance = true;
    return fail(c.error());
  }
  auto list = json::from_text<std::vector<UserPreset>>(text, allowance, over_allowance);
  // What went wrong is said of the form the text has.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (list || (first != std::string_view::npos && text[first] == '[')) return list;
  return fail(c.error());
}

Imported import_presets(std::vector<UserPreset>& list, std::vector<UserPreset> imported, std::uint64_t max_bytes) {
  std::unordered_set<std::string> ids;
  ids.reserve(list.size() + imported.size());
  for (const UserPreset& p : list) ids.insert(p.id);
  std::uint64_t bytes = collection_bytes(list);
  Imported out;
  for (UserPreset& p : imported) {
    if (p.id.empty()) {
      if (out.left_out > 0) {
        ++out.left_out;  // new, whatever id it would get
        continue;
      }
      p.id = new_preset_id();
    }
    if (!ids.insert(p.id).second) continue;
    if (out.left_out == 0) {
      const std::uint64_t more = preset_bytes(p, list.empty()) + (list.empty() ? kListEndBytes : 0);
      if (bytes + more <= max_bytes) {
        bytes += more;
        list.push_back(std::move(p));
        ++out.added;
        continue;
      }
    }
    ++out.left_out;
  }
  return out;
}

}  // namespace quorvane::store
