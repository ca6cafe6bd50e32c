#pragma once
// Root passes every file permission; a test of what a user meets where a permission is
// refused drops, on the calling thread alone, the capabilities that let it (capabilities
// are a thread's own on Linux). A thread of a plain user has none to drop.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvane::test {

// Leaves the calling thread without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH in its
// effective set; false when the system refused.
inline bool drop_permission_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace quorvane::test
