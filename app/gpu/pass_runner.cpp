/*
 * Runs full-screen passes on the GPU thread. `BandSizer` splits a large pass into horizontal bands
 * sized from measured time, and `PassRunner` owns the per-kind uniform buffers, the four samplers,
 * the vertex array and the framebuffer that `draw` binds for each pass. `draw` runs each band
 * under the scissor and times it. It releases the driver between bands, and it keeps each kind's
 * measured seconds per read so that the next draw of that kind starts from it.
 */
#include "app/gpu/pass_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "app/gpu/driver.h"

namespace quorvane::gpu {

// A plain substring match on the renderer string, so "llvmpipe (LLVM 15.0.6, 256 bits)" counts as
// software.
bool software_renderer(std::string_view renderer) {
  for (const std::string_view soft : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

// Zero sizes become 1, and a non-positive known rate is stored as 0, meaning "no estimate".
BandSizer::BandSizer(std::uint32_t w, std::uint32_t h, std::uint32_t reads_per_texel, std::uint64_t first_reads,
                     double target_s, double seconds_per_read)
    : h_(std::max(h, 1u)),
      reads_per_row_(std::uint64_t{std::max(w, 1u)} * std::max(reads_per_texel, 1u)),
      first_reads_(first_reads),
      target_s_(target_s),
      known_(seconds_per_read > 0.0 ? seconds_per_read : 0.0) {}

// Banding is off when `first_reads` is 0, or when the whole region needs no more reads than that.
bool BandSizer::banded() const { return first_reads_ != 0 && reads_per_row_ * h_ > first_reads_; }

// Worked example: w 1000 at 4 reads per texel gives 4000 reads per row. With first_reads 4,000,000
// and no known rate, the first band is 1000 rows. If it took 0.1 s, the rate is 2.5e-8 s per read,
// so a target of 0.05 s gives 500 rows, within the clamp [500, 2000].
std::uint32_t BandSizer::rows(std::uint32_t y) const {
  const double per_row = static_cast<double>(reads_per_row_);
  const auto rows_of = [&](double reads) { return std::floor(reads / per_row); };
  double fit = 0.0;
  if (last_ == 0) {
    fit = rows_of(known_ > 0.0 ? target_s_ / known_ : static_cast<double>(first_reads_));
  } else {
    // Later bands can shrink by at most half or grow by at most double per step, so one odd timing
    // cannot swing the band size far.
    fit = std::clamp(rows_of(target_s_ / rate_), std::floor(last_ / 2.0), 2.0 * last_);
  }
  // The floor is a quarter of the first band's reads, and at least one row, so a slow estimate
  // cannot shrink bands to a crawl.
  fit = std::max({fit, rows_of(static_cast<double>(first_reads_) / 4.0), 1.0});
  // Past the end, `left` is 1, so a caller that overshoots still gets a nonzero count.
  const std::uint32_t left = y < h_ ? h_ - y : 1u;
  return fit >= left ? left : static_cast<std::uint32_t>(fit);
}

void BandSizer::took(std::uint32_t rows, double seconds) {
  // Zero rows, or a non-positive or NaN time (the caller clamps negatives to 0), adds nothing to
  // the estimate.
  if (rows == 0 || !(seconds > 0.0)) return;
  const std::uint64_t reads = reads_per_row_ * rows;
  const double rate = seconds / static_cast<double>(reads);
  // Each new rate is averaged with the previous one, so older bands weigh half as much at every
  // step.
  rate_ = last_ == 0 ? rate : (rate_ + rate) / 2.0;
  last_ = rows;
  total_s_ += seconds;
  total_reads_ += reads;
}

// This is the overall average over all timed bands, not the smoothed rate. It falls back to the
// rate given at construction when nothing was timed.
double BandSizer::seconds_per_read() const {
  return total_reads_ == 0 ? known_ : total_s_ / static_cast<double>(total_reads_);
}

PassRunner::PassRunner() {
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    GlBuffer& b = uniform_buffers_[k];
    b = make_buffer();
    // Dynamic storage lets `draw` rewrite the record with glNamedBufferSubData before every draw.
    glNamedBufferStorage(b.get(), uniform_capacity, nullptr, GL_DYNAMIC_STORAGE_BIT);
    const std::string label = "u " + std::string(pass_name(static_cast<PassKind>(k)));
    glObjectLabel(GL_BUFFER, b.get(), static_cast<GLsizei>(label.size()), label.data());
  }
  // in the order of `Sampler`
  const std::array<std::pair<GLenum, GLenum>, 4> modes = {{
      {GL_NEAREST, GL_CLAMP_TO_EDGE},
      {GL_LINEAR, GL_CLAMP_TO_EDGE},
      {GL_NEAREST, GL_REPEAT},
      {GL_LINEAR, GL_REPEAT},
  }};
  for (std::size_t i = 0; i < samplers_.size(); ++i) {
    const auto [filter, wrap] = modes[i];
    samplers_[i] = make_sampler();
    const GLuint s = samplers_[i].get();
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    // The mipmapped minification filters pick the nearest level. MIN_LOD 0 and MAX_LOD 32 leave
    // the level range unclamped.
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                        filter == GL_NEAREST ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap));
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  }
  // core profile draws need a vertex array object even without attributes
  vao_ = make_vertex_array();
  fbo_ = make_framebuffer();
}

void PassRunner::draw(PassKind kind, std::uint32_t variant, std::span<const std::byte> uniform,
                      const DrawTextures& t) {
  using Clock = std::chrono::steady_clock;
  // With no pipeline for this kind, format and variant, nothing is bound or drawn.
  const Pipeline* p = programs_.pipeline(kind, t.format, variant);
  if (p == nullptr) return;
  const GLuint ubo = uniform_buffers_[static_cast<std::size_t>(kind)].get();
  // the pass's uniform bytes go in right before its draw, so passes of one kind never
  // see each other's records
  glNamedBufferSubData(ubo, 0, static_cast<GLsizeiptr>(uniform.size()), uniform.data());
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
  const auto& units = pass_layout(kind).units;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const auto unit = static_cast<GLuint>(u);
    glBindTextureUnit(unit, t.views[units[u].view]);
    const auto s = units[u].sampler;
    // A unit whose layout has no sampler gets 0, so it samples with the texture's own parameters.
    glBindSampler(unit, s ? samplers_[static_cast<std::size_t>(t.samplers[*s])].get() : 0);
  }
  glNamedFramebufferTexture(fbo_.get(), GL_COLOR_ATTACHMENT0, t.target, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_.get());
  glViewport(0, 0, static_cast<GLsizei>(t.w), static_cast<GLsizei>(t.h));
  // every pass sets the state it relies on
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Only an sRGB target has its writes encoded by the framebuffer.
  if (t.format == TextureFormat::Rgba8UnormSrgb) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glUseProgram(p->program.get());
  glBindVertexArray(vao_.get());
  // named for GL debuggers and traces
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(p->label.size()), p->label.data());
  // one triangle covers the target, so no clear is needed first; a region is drawn
  // through the scissor
  const TexelRect whole{0, 0, t.w, t.h};
  // An empty `regions` means the whole target, drawn without the scissor.
  const std::span<const TexelRect> regions = t.regions.empty() ? std::span(&whole, 1) : t.regions;
  const auto scissor = [](const TexelRect& r) {
    glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.w), static_cast<GLsizei>(r.h));
  };
  // This is a reference, so the rate measured here is kept per kind and seeds the next draw's
  // first band.
  double& rate = seconds_per_read_[static_cast<std::size_t>(kind)];
  for (const TexelRect& region : regions) {
    if (region.w == 0 || region.h == 0) continue;
    BandSizer bands(region.w, region.h, pass_reads(kind, uniform), first_reads_, band_target_s_, rate);
    if (!bands.banded()) {
      if (!t.regions.empty()) {
        glEnable(GL_SCISSOR_TEST);
        scissor(region);
      }
      glDrawArrays(GL_TRIANGLES, 0, 3);
      continue;
    }
    // what is queued before belongs to earlier passes, and must not count as this one's
    finish_yielding_driver();
    glEnable(GL_SCISSOR_TEST);
    for (std::uint32_t y = 0; y < region.h;) {
      const std::uint32_t rows = bands.rows(y);
      const auto start = Clock::now();
      scissor({region.x, region.y + y, region.w, rows});
      glDrawArrays(GL_TRIANGLES, 0, 3);
      // the window draws while the band is computed, not behind the whole pass; the
      // time it held the driver is not the band's
      const double away = finish_yielding_driver();
      // The time spent in `finish_yielding_driver` away from the driver is subtracted. Clock
      // jitter can make the result negative, and `took` then ignores the sample.
      const double took = std::chrono::duration<double>(Clock::now() - start).count() - away;
      bands.took(rows, std::max(took, 0.0));
      y += rows;
      // and between bands, however quick they are
      if (y < region.h) yield_driver();
    }
    rate = bands.seconds_per_read();
  }
  // The scissor is turned off and the default framebuffer bound again once all regions are drawn.
  glDisable(GL_SCISSOR_TEST);
  glPopDebugGroup();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace quorvane::gpu
