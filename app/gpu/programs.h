#pragma once
// The programs of the passes: the shared vertex prelude and the fragment program of
// every built kind, compiled once per variant (`variant_defines`), and the pipeline
// cache, one linked program per (kind, target format, variant). Made, used and dropped on the GPU thread, with its context
// current; only `labels` may be called from other threads.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/gpu/formats.h"
#include "app/gpu/gl_objects.h"
#include "app/gpu/passes.h"

namespace quorvane::gpu {

// A linked program with its label ("Half R8Unorm", or with the defines of a variant:
// "Half R8Unorm NO_ZONES NEAREST_ONLY").
struct Pipeline {
  GlProgram program;
  std::string label;
};

class Programs {
 public:
  // Compiles the prelude and the programs of the built kinds; a program that is
  // missing or does not compile is logged, and its kind gets no pipeline.
  Programs();

  // The pipeline of (kind, target format, variant), compiled and linked on first use.
  // Null when the kind's program is missing or broken (logged once, when first asked
  // for). Variant bits the kind has no define for are ignored.
  const Pipeline* pipeline(PassKind kind, TextureFormat format, std::uint32_t variant = 0);

  // Labels of the pipelines made so far. Any thread.
  std::vector<std::string> labels() const;

 private:
  // The fragment program of (kind, variant), compiled on first use; empty when broken.
  const GlShader& fragment(PassKind kind, std::uint32_t variant);

  GlShader prelude_;
  std::array<GlShader, pass_kind_count> fragments_;
  // GPU thread only: the variants other than 0
  std::map<std::pair<PassKind, std::uint32_t>, GlShader> variants_;
  // written on the GPU thread only; the lock lets other threads list it
  mutable std::mutex pipelines_m_;
  std::map<std::tuple<PassKind, TextureFormat, std::uint32_t>, Pipeline> pipelines_;
};

}  // namespace quorvane::gpu
