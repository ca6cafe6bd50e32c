/*
 * Creates GL objects through the direct-state-access calls and wraps each name in its handle type.
 * It also maps each TextureFormat to GL's internal format, pixel format and pixel type. Textures
 * get immutable storage with a single level.
 */
#include "app/gpu/gl_objects.h"

namespace quorvane::gpu {

namespace {

// An object made by a glCreate* call.
template <class Handle, class Create>
Handle made_by(Create create) {
  GLuint n = 0;
  create(1, &n);
  return Handle{n};
}

}  // namespace

GlBuffer make_buffer() { return made_by<GlBuffer>(glCreateBuffers); }
GlSampler make_sampler() { return made_by<GlSampler>(glCreateSamplers); }
GlVertexArray make_vertex_array() { return made_by<GlVertexArray>(glCreateVertexArrays); }
GlFramebuffer make_framebuffer() { return made_by<GlFramebuffer>(glCreateFramebuffers); }

GlTexture make_texture(TextureFormat format, std::uint32_t w, std::uint32_t h) {
  GLuint n = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &n);
  // The storage is immutable with one mip level, sized once here and never resized.
  glTextureStorage2D(n, 1, gl_format(format).internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  return GlTexture{n};
}

GlTexture make_srgb_view(const GlTexture& base) {
  // a view needs a name that was never bound
  GLuint n = 0;
  glGenTextures(1, &n);
  // The view shares the base texture's storage and reads its one level and layer as sRGB.
  glTextureView(n, GL_TEXTURE_2D, base.get(), GL_SRGB8_ALPHA8, 0, 1, 0, 1);
  return GlTexture{n};
}

GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rg32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
  }
  // Reached only for a value outside the listed cases, and gives the same formats as Rgba8Unorm.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

}  // namespace quorvane::gpu
