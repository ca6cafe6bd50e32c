// The entry of the test programs that may start workers: the tests run as under the
// stock entry, then the process ends as the program does. A worker that a test left
// running (a pattern or thumbnail job nobody waits for) would otherwise meet the
// libraries it uses torn down under it by the process's exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/engine/jobs.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (quorvane::engine::running_workers() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
