#include "app/io/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/unicode.h"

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

std::string errno_text(int err) { return std::strerror(err); }

// Writes all of `bytes` to `fd`, retrying short writes and interruptions.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool starts_with_en(const char* v) { return std::strncmp(v, "en", 2) == 0; }

// The whole content of a file; nothing when it cannot be opened or read. Plain
// reads, because a stream buffer throws on a read error (a folder at the path).
std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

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

std::optional<std::string> read_text_file(const fs::path& path) {
  std::optional<std::string> bytes = read_file(path);
  if (!bytes || !quorvane_core::unicode::valid_utf8(*bytes)) return std::nullopt;
  std::string& text = *bytes;
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  std::size_t start = 0;
  while (std::string_view(text).substr(start, bom.size()) == bom) start += bom.size();
  text.erase(0, start);
  return bytes;
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<std::uint64_t> serial{0};
  // A file the user linked from elsewhere (a dotfiles folder) is written where
  // the link points, so the link survives the rename.
  std::error_code link_ec;
  const bool linked = fs::symlink_status(path, link_ec).type() == fs::file_type::symlink;
  const fs::path target = linked ? fs::weakly_canonical(path, link_ec) : path;
  if (linked && link_ec) return fail(path.string() + " : " + link_ec.message());
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Created with 0666 so the process's file-creation mask applies as for any new file.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // A prefix of the name only: the suffix must not push a long name past the 255-byte limit.
    std::string name = ".";
    name += target.filename().string().substr(0, 200);
    name += ".tmp-";
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(serial.fetch_add(1));
    tmp = (dir / name).string();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(path.string() + " : " + errno_text(errno));
  // Replacing a file changes its content only: it keeps the permissions the user gave it.
  if (struct stat old; ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  const int write_err = errno;
  if (::close(fd) != 0 || !written) {
    const int err = written ? errno : write_err;
    ::unlink(tmp.c_str());
    return fail(path.string() + " : " + errno_text(err));
  }
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(path.string() + " : " + errno_text(err));
  }
  // Make the rename itself durable, so a power cut cannot bring the old file back.
  if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<void> write_file(const fs::path& path, std::string_view text) {
  return write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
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

std::string new_preset_id() {
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return preset_id(ms > 0 ? static_cast<std::uint64_t>(ms) : 0, counter.fetch_add(1));
}

namespace {

fs::path user_file(std::string_view name) { return config_dir() / name; }

template <class T>
std::optional<T> load_record(const fs::path& path) {
  const auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto record = quorvane_core::json::from_text<T>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
void save_record(const fs::path& path, const T& record) {
  // Automatic saves are silent: the next save tries again.
  (void)write_file(path, quorvane_core::json::to_pretty(record));
}

}  // namespace

Settings Settings::load() { return load_record<Settings>(user_file("settings.json")).value_or(Settings{}); }

void Settings::save() const { save_record(user_file("settings.json"), *this); }

std::vector<UserPreset> load_collection() {
  auto c = load_record<Collection>(user_file("presets.json"));
  return c ? std::move(c->collection) : std::vector<UserPreset>{};
}

void save_collection(const std::vector<UserPreset>& presets) {
  const fs::path path = user_file("presets.json");
  std::error_code ec;
  if (fs::exists(path, ec) && !load_record<Collection>(path)) {
    // The user's library did not load: keep its bytes before they are replaced.
    // Bytes that cannot be read cannot be kept, so the library is left alone.
    const auto bytes = read_file(path);
    if (!bytes || !write_file(fs::path(path.string() + ".bak"), *bytes)) return;
  }
  save_record(path, Collection{"quorvane", presets});
}

std::optional<quorvane_core::params::State> load_last_state() {
  return load_record<quorvane_core::params::State>(user_file("last-state.json"));
}

void save_last_state(const quorvane_core::params::State& state) { save_record(user_file("last-state.json"), state); }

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

Result<quorvane_core::params::Project> load_project(const fs::path& path) {
  const auto text = read_text_file(path);
  if (!text) return fail(path.string() + " : fichier illisible");
  return quorvane_core::params::read_project(*text);
}

}  // namespace quorvane::store
