/*
 * Compiles and links the GLSL programs of the pass kinds from the embedded shader assets. The
 * constructor compiles the shared vertex prelude and the general fragment program of each built
 * kind. `fragment` compiles a variant on demand by inserting defines after the first line of the
 * source. `pipeline` links the prelude with that fragment for each (kind, format, variant),
 * caching the result under a mutex, failures included. `labels` lists the cached pipelines.
 */
#include "app/gpu/programs.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/gpu/log.h"
#include "app/gpu/shaders.h"

namespace quorvane::gpu {

namespace {

std::string info_log(GLuint object, bool is_program) {
  // Logs longer than 4096 bytes are cut. `n` receives the characters written without the
  // terminator, so the resize drops the unused padding.
  std::string info(4096, '\0');
  GLsizei n = 0;
  if (is_program) {
    glGetProgramInfoLog(object, static_cast<GLsizei>(info.size()), &n, info.data());
  } else {
    glGetShaderInfoLog(object, static_cast<GLsizei>(info.size()), &n, info.data());
  }
  info.resize(static_cast<std::size_t>(n));
  return info;
}

// The shader compiled from `text`; empty when it does not compile (logged).
GlShader compile(GLenum stage, std::string_view text, std::string_view label) {
  GlShader s{glCreateShader(stage)};
  const GLchar* src = text.data();
  const GLint len = static_cast<GLint>(text.size());
  glShaderSource(s.get(), 1, &src, &len);
  glCompileShader(s.get());
  GLint ok = 0;
  glGetShaderiv(s.get(), GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    engine_log()->error("shader {} does not compile: {}", label, info_log(s.get(), false));
    return {};
  }
  // Only a shader that compiled gets a debug label.
  glObjectLabel(GL_SHADER, s.get(), static_cast<GLsizei>(label.size()), label.data());
  return s;
}

std::optional<std::string_view> asset_text(std::string_view path) {
  const auto bytes = shaders::find(path);
  if (!bytes) return std::nullopt;
  // The asset bytes are viewed as text with their own length; no terminator is needed, since the
  // length goes to `glShaderSource`.
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

}  // namespace

Programs::Programs() {
  if (const auto prelude = asset_text("prelude.vert")) {
    prelude_ = compile(GL_VERTEX_SHADER, *prelude, "prelude");
  } else {
    engine_log()->error("shader prelude missing");
  }
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    const PassInfo& info = pass_info(static_cast<PassKind>(k));
    // passes of kinds not built are refused before they reach the GPU thread
    if (info.uniform_size == 0) continue;
    if (const auto text = asset_text(info.shader)) {
      fragments_[k] = compile(GL_FRAGMENT_SHADER, *text, info.name);
    } else {
      engine_log()->error("shader {} missing", info.shader);
    }
  }
}

const GlShader& Programs::fragment(PassKind kind, std::uint32_t variant) {
  const GlShader& general = fragments_[static_cast<std::size_t>(kind)];
  // When the kind's general program failed, its empty entry is returned, so no variant of a broken
  // kind is tried.
  if (variant == 0 || !general) return general;
  const auto key = std::pair(kind, variant);
  if (const auto it = variants_.find(key); it != variants_.end()) return it->second;
  // An empty entry is stored first, so a missing asset or a failed compile stays cached and is not
  // retried.
  GlShader& made = variants_[key];
  const auto text = asset_text(pass_info(kind).shader);
  if (!text) return made;
  // the defines go right after the version line, which must come first
  const std::size_t eol = text->find('\n');
  // For "#version 330\nvoid main..." the first line is copied up to and including its newline,
  // then each define, then the rest. A text with no newline gets one appended and has nothing
  // after it.
  std::string source(text->substr(0, eol == std::string_view::npos ? text->size() : eol + 1));
  if (eol == std::string_view::npos) source += '\n';
  const auto defines = variant_defines(kind);
  for (std::size_t i = 0; i < defines.size(); ++i) {
    // Variant bits beyond the kind's defines add nothing.
    if ((variant >> i) & 1u) source += "#define " + std::string(defines[i]) + " 1\n";
  }
  if (eol != std::string_view::npos) source += text->substr(eol + 1);
  made = compile(GL_FRAGMENT_SHADER, source, std::string(pass_name(kind)) + " variant");
  return made;
}

const Pipeline* Programs::pipeline(PassKind kind, TextureFormat format, std::uint32_t variant) {
  const auto defines = variant_defines(kind);
  // Bits that name no define are masked off, so a Half variant of 15 becomes 7 and shares that
  // cache entry. A kind with no defines always ends up with variant 0.
  variant &= defines.size() >= 32 ? ~0u : (1u << defines.size()) - 1u;
  const auto key = std::tuple(kind, format, variant);
  {
    // Only the lookup holds the lock; compiling and linking run outside it.
    const std::lock_guard lock(pipelines_m_);
    if (const auto it = pipelines_.find(key); it != pipelines_.end()) {
      return it->second.program ? &it->second : nullptr;
    }
  }
  Pipeline p;
  p.label = std::string(pass_name(kind)) + " " + std::string(format_name(format));
  for (std::size_t i = 0; i < defines.size(); ++i) {
    if ((variant >> i) & 1u) p.label += " " + std::string(defines[i]);
  }
  const GlShader& frag = fragment(kind, variant);
  if (!frag || !prelude_) {
    engine_log()->error("pass {} has no program", pass_name(kind));
  } else {
    GlProgram program{glCreateProgram()};
    glAttachShader(program.get(), prelude_.get());
    glAttachShader(program.get(), frag.get());
    glLinkProgram(program.get());
    GLint ok = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok == 0) {
      engine_log()->error("pipeline {} does not link: {}", p.label, info_log(program.get(), true));
    } else {
      glObjectLabel(GL_PROGRAM, program.get(), static_cast<GLsizei>(p.label.size()), p.label.data());
      p.program = std::move(program);
    }
  }
  // a broken pair is remembered too, so it is reported once
  const std::lock_guard lock(pipelines_m_);
  // `emplace` keeps any entry stored under the same key in the meantime, and that stored entry is
  // what is returned.
  const auto& stored = pipelines_.emplace(key, std::move(p)).first->second;
  return stored.program ? &stored : nullptr;
}

std::vector<std::string> Programs::labels() const {
  const std::lock_guard lock(pipelines_m_);
  std::vector<std::string> out;
  // Labels come in the map's iteration order, failed pipelines included.
  for (const auto& [key, p] : pipelines_) out.push_back(p.label);
  return out;
}

}  // namespace quorvane::gpu
