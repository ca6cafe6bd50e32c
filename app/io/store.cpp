#include "app/io/store.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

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

// The record of the per-user file `path`, read within `max_bytes`; nothing, in silence,
// when it cannot be read, whatever the reason (memory run out included).
template <class T>
std::optional<T> load_record(const fs::path& path, std::uint64_t max_bytes) {
  try {
    const auto text = read_text(path, max_bytes);
    if (!text) return std::nullopt;
    auto record = quorvane_core::json::from_text<T>(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

template <class T>
void save_record(const fs::path& path, const T& record) {
  // Automatic saves are silent: the next save tries again.
  (void)files::write_file(path, quorvane_core::json::to_pretty(record));
}

}  // namespace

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

void Settings::save(const fs::path& dir) const { save_record(user_file(dir, "settings.json"), *this); }

std::vector<UserPreset> load_collection(const fs::path& dir) {
  auto c = load_record<Collection>(user_file(dir, "presets.json"), kMaxCollectionBytes);
  return c ? std::move(c->collection) : std::vector<UserPreset>{};
}

void save_collection(const fs::path& dir, const std::vector<UserPreset>& presets) {
  const fs::path path = user_file(dir, "presets.json");
  std::error_code ec;
  if (fs::exists(path, ec) && !load_record<Collection>(path, kMaxCollectionBytes)) {
    // The user's library did not load: keep its bytes before they are replaced.
    // Bytes that cannot be read cannot be kept, so the library is left alone.
    const auto bytes = files::read_file(path, kMaxCollectionBytes);
    if (!bytes || !files::write_file(fs::path(path.string() + ".bak"), *bytes)) return;
  }
  save_record(path, Collection{"quorvane", presets});
}

std::optional<quorvane_core::params::State> load_last_state(const fs::path& dir) {
  return load_record<quorvane_core::params::State>(user_file(dir, "last-state.json"), kMaxLastStateBytes);
}

void save_last_state(const fs::path& dir, const quorvane_core::params::State& state) {
  save_record(user_file(dir, "last-state.json"), state);
}

std::string collection_text(const std::vector<UserPreset>& presets) {
  return quorvane_core::json::to_pretty(Collection{"quorvane", presets});
}

Result<std::vector<UserPreset>> read_preset_list(std::string_view text) {
  if (auto c = quorvane_core::json::from_text<Collection>(text)) return std::move(c->collection);
  return quorvane_core::json::from_text<std::vector<UserPreset>>(text);
}

std::size_t import_presets(std::vector<UserPreset>& list, std::vector<UserPreset> imported) {
  std::size_t appended = 0;
  for (UserPreset& p : imported) {
    if (p.id.empty()) p.id = new_preset_id();
    const bool taken = std::any_of(list.begin(), list.end(), [&](const UserPreset& q) { return q.id == p.id; });
    if (taken) continue;
    list.push_back(std::move(p));
    ++appended;
  }
  return appended;
}


}  // namespace quorvane::store
