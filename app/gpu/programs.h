#pragma once
// The programs of the passes: the shared vertex prelude and the fragment program of
// every built kind, compiled once, and the pipeline cache, one linked program per
// (kind, target format). Made, used and dropped on the GPU thread, with its context
// current; only `labels` may be called from other threads.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/gpu/formats.h"
#include "app/gpu/gl_objects.h"
#include "app/gpu/passes.h"

namespace quorvane::gpu {

// A linked program with its label ("Half R8Unorm").
struct Pipeline {
  GlProgram program;
  std::string label;
};

class Programs {
 public:
  // Compiles the prelude and the programs of the built kinds; a program that is
  // missing or does not compile is logged, and its kind gets no pipeline.
  Programs();

  // The pipeline of (kind, target format), linked on first use. Null when the kind's
  // program is missing or broken (logged once, when first asked for).
  const Pipeline* pipeline(PassKind kind, TextureFormat format);

  // Labels of the pipelines made so far. Any thread.
  std::vector<std::string> labels() const;

 private:
  GlShader prelude_;
  std::array<GlShader, pass_kind_count> fragments_;
  // written on the GPU thread only; the lock lets other threads list it
  mutable std::mutex pipelines_m_;
  std::map<std::pair<PassKind, TextureFormat>, Pipeline> pipelines_;
};

}  // namespace quorvane::gpu
