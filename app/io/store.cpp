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

Result<std::string> read_text(const fs::path& path, std::uint64_t max_bytes) {
  auto bytes = files::read_file(path, max_bytes);
  if (!bytes) return fail(bytes.error());
  if (!quorvane_core::unicode::valid_utf8(*bytes)) return fail(path.string() + " : " + reasons::reason("whyNotText"));
  std::string& text = *bytes;
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (std::string_view(text).substr(start, bom.size()) == bom) start += bom.size();
  text.erase(0, start);
  return std::move(text);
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

// The record of the per-user file `path`, read within `max_bytes` and the allowance of
// its kind; the error "{path} : {reason}" (the reader's text for a malformed record).
template <class T>
Result<T> read_record(const fs::path& path, std::uint64_t max_bytes) {
  return files::within_memory(path, [&]() -> Result<T> {
    const auto text = read_text(path, max_bytes);
    if (!text) return fail(text.error());
    bool crowded = false;
    auto record = json::from_text<T>(*text, json::allowance_for(max_bytes), &crowded);
    if (!record) return fail(crowded ? too_many_items(path, max_bytes) : path.string() + " : " + record.error());
    return record;
  });
}

// The record of the per-user file `path`; nothing, in silence, when it cannot be read.
template <class T>
std::optional<T> load_record(const fs::path& path, std::uint64_t max_bytes) {
  auto record = read_record<T>(path, max_bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The text of `record` for the file `path`, when its loader would read it back: no
// longer than `max_bytes`, UTF-8, and a record again within the allowance of its kind.
// Else the error "{path} : {reason}".
template <class T>
Result<std::string> text_read_back(const fs::path& path, const T& record, std::uint64_t max_bytes) {
  std::string text = json::to_pretty(record);
  if (text.size() > max_bytes) return fail(files::too_large(path, text.size(), max_bytes));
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

}  // namespace

std::string too_many_items(const fs::path& path, std::uint64_t max_bytes) {
  const std::uint64_t mib = json::allowance_for(max_bytes) >> 20;
  return path.string() + " : " + reasons::reason("whyTooManyItems", {std::to_string(mib)});
}

Settings Settings::load(const fs::path& dir, Lang lang) {
  const fs::path path = user_file(dir, "settings.json");
  std::optional<Settings> read;
  if (lang == Lang::En) read = load_record<SettingsIn<Lang::En>>(path, kMaxSettingsBytes);
  else read = load_record<SettingsIn<Lang::Fr>>(path, kMaxSettingsBytes);
  if (read) return std::move(*read);
  Settings defaults;
  defaults.lang = lang;
  return defaults;
}

void Settings::save(const fs::path& dir) const {
  (void)save_record(user_file(dir, "settings.json"), *this, kMaxSettingsBytes);
}

Result<std::vector<UserPreset>> read_collection(const fs::path& dir, std::uint64_t max_bytes) {
  const fs::path path = user_file(dir, "presets.json");
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::vector<UserPreset>{};
  auto c = read_record<Collection>(path, max_bytes);
  if (!c) return fail(c.error());
  return std::move(c->collection);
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
  const fs::path path = user_file(dir, "presets.json");
  return files::or_no_memory(
      [&] {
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
      [&] { return CollectionSave{files::no_memory(path), std::nullopt}; });
}

CollectionSave save_collection(const fs::path& dir, const std::vector<UserPreset>& presets) {
  bool unread = false;
  return save_collection(dir, presets, unread);
}

std::optional<quorvane_core::params::State> load_last_state(const fs::path& dir) {
  return load_record<quorvane_core::params::State>(user_file(dir, "last-state.json"), kMaxLastStateBytes);
}

void save_last_state(const fs::path& dir, const quorvane_core::params::State& state) {
  (void)save_record(user_file(dir, "last-state.json"), state, kMaxLastStateBytes);
}

std::string collection_text(const std::vector<UserPreset>& presets) {
  return json::to_pretty(Collection{"quorvane", presets});
}

Result<std::string> collection_file_text(const fs::path& path, const std::vector<UserPreset>& presets) {
  return files::within_memory(
      path, [&] { return text_read_back(path, Collection{"quorvane", presets}, kMaxCollectionBytes); });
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
  if (!crowded) return json::from_text<std::vector<UserPreset>>(text, allowance, over_allowance);
  if (over_allowance != nullptr) *over_allowance = true;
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
