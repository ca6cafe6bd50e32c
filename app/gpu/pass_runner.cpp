#include "app/gpu/pass_runner.h"

#include <algorithm>
#include <string>
#include <utility>

namespace quorvane::gpu {

bool software_renderer(std::string_view renderer) {
  for (const std::string_view soft : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(soft) != std::string_view::npos) return true;
  }
  return false;
}

std::uint32_t band_rows(std::uint32_t w, std::uint32_t h, std::uint64_t band_pixels) {
  const std::uint64_t texels = std::uint64_t{w} * h;
  if (band_pixels == 0 || texels <= band_pixels) return 0;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(band_pixels / std::max(w, 1u), 1, h));
}

PassRunner::PassRunner() {
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    GlBuffer& b = uniform_buffers_[k];
    b = make_buffer();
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
  if (t.format == TextureFormat::Rgba8UnormSrgb) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glUseProgram(p->program.get());
  glBindVertexArray(vao_.get());
  // named for GL debuggers and traces
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(p->label.size()), p->label.data());
  // one triangle covers the target, so no clear is needed first
  const std::uint32_t rows = band_rows(t.w, t.h, band_pixels_);
  if (rows == 0) {
    glDrawArrays(GL_TRIANGLES, 0, 3);
  } else {
    glEnable(GL_SCISSOR_TEST);
    for (std::uint32_t y = 0; y < t.h; y += rows) {
      glScissor(0, static_cast<GLint>(y), static_cast<GLsizei>(t.w), static_cast<GLsizei>(std::min(rows, t.h - y)));
      glDrawArrays(GL_TRIANGLES, 0, 3);
      glFinish();
    }
    glDisable(GL_SCISSOR_TEST);
  }
  glPopDebugGroup();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace quorvane::gpu
