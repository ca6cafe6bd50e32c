#pragma once
// Caps the address space of the test's process at what it uses now and `room` more (or
// at `whole` bytes in all, as `prlimit --as` does), until the cap goes out of scope: a
// read that went on without end then fails in time instead of filling the machine's
// memory. Sanitizers reserve address space far beyond any cap: under them there is none
// (`capped` says so).
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace quorvane::test {

class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::uint64_t room) : AddressSpaceCap(room, false) {}
  // The whole address space capped at `whole` bytes.
  static AddressSpaceCap whole(std::uint64_t whole) { return AddressSpaceCap(whole, true); }
  ~AddressSpaceCap() {
    if (capped_) ::setrlimit(RLIMIT_AS, &before_);
  }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  bool capped() const { return capped_; }

 private:
  AddressSpaceCap(std::uint64_t bytes, bool whole) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (::getrlimit(RLIMIT_AS, &before_) != 0) return;
    rlimit capped = before_;
    capped.rlim_cur = whole ? bytes : used() + bytes;
    if (capped.rlim_max != RLIM_INFINITY && capped.rlim_cur > capped.rlim_max) capped.rlim_cur = capped.rlim_max;
    capped_ = ::setrlimit(RLIMIT_AS, &capped) == 0;
#else
    (void)bytes;
    (void)whole;
#endif
  }

  // The process's address space now, in bytes.
  static std::uint64_t used() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      std::uint64_t kib = 0;
      if (key == "VmSize:" && status >> kib) return kib * 1024;
    }
    return 0;
  }

  rlimit before_{};
  bool capped_ = false;
};

}  // namespace quorvane::test
