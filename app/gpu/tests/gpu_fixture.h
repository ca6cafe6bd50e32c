#pragma once
// One headless GPU context per test program. GPU tests skip only when QUORVANE_GPU is
// "none" (a machine without a GPU) and fail when a context cannot be had otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "app/gpu/gpu.h"
#include "app/tests/no_gpu.h"

namespace quorvane::gpu {

// A kind whose program is not built yet, while there is one.
inline std::optional<PassKind> unbuilt_kind() {
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    if (pass_info(static_cast<PassKind>(k)).uniform_size == 0) return static_cast<PassKind>(k);
  }
  return std::nullopt;
}

using test::told_no_gpu;

class GpuFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!told_no_gpu()) gpu_ = Gpu::headless();
  }
  // torn down before exit, not by static destructors
  static void TearDownTestSuite() { gpu_.reset(); }
  void SetUp() override {
    if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
    ASSERT_NE(gpu_, nullptr) << "no headless GL 4.5 context (set QUORVANE_GPU=none on machines without one)";
  }
  Gpu& gpu() { return *gpu_; }
  static inline std::shared_ptr<Gpu> gpu_;
};

}  // namespace quorvane::gpu
