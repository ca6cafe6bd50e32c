#include "app/gpu/programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "app/gpu/egl_context.h"
#include "app/gpu/tests/gpu_fixture.h"

namespace quorvane::gpu {
namespace {

// The texture units the sampler uniforms of `program` are bound to, in ascending order.
std::vector<GLint> sampler_units(GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  std::vector<GLint> units;
  for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
    std::array<GLchar, 64> name{};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, i, static_cast<GLsizei>(name.size()), nullptr, &size, &type, name.data());
    if (type != GL_SAMPLER_2D) continue;
    GLint unit = -1;
    glGetUniformiv(program, glGetUniformLocation(program, name.data()), &unit);
    units.push_back(unit);
  }
  std::sort(units.begin(), units.end());
  return units;
}

// A GL context current on the test's thread, for the programs made in the test body.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
    context_ = EglContext::headless();
    ASSERT_TRUE(context_.has_value()) << "no headless GL 4.5 context";
  }

 private:
  // declared first: the thread is released after the context is gone
  EglThreadRelease release_;
  std::optional<EglContext> context_;
};

// The row of a kind and its program must agree: a record of another size than the
// uniform block, or units the program does not read, would hand a pass the wrong data.
TEST_F(ProgramsTest, EveryBuiltProgramHasTheRecordAndUnitsOfItsRow) {
  Programs programs;
  int built = 0;
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    const auto kind = static_cast<PassKind>(k);
    const PassInfo& info = pass_info(kind);
    SCOPED_TRACE(info.name);
    const Pipeline* p = programs.pipeline(kind, TextureFormat::Rgba8Unorm);
    if (info.uniform_size == 0) {
      EXPECT_EQ(p, nullptr) << "a kind that is not built has no pipeline";
      continue;
    }
    ++built;
    ASSERT_NE(p, nullptr);
    const GLuint program = p->program.get();
    GLint blocks = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    ASSERT_EQ(blocks, 1);
    GLint size = 0;
    GLint binding = -1;
    glGetActiveUniformBlockiv(program, 0, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    glGetActiveUniformBlockiv(program, 0, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(static_cast<std::size_t>(size), info.uniform_size);
    EXPECT_EQ(binding, 0);
    std::vector<GLint> want(info.layout.units.size());
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(sampler_units(program), want);
  }
  EXPECT_GE(built, 5);
}

TEST_F(ProgramsTest, OnePipelinePerKindAndFormatEvenWhenBroken) {
  Programs programs;
  const Pipeline* r8 = programs.pipeline(PassKind::Half, TextureFormat::R8Unorm);
  ASSERT_NE(r8, nullptr);
  EXPECT_EQ(programs.pipeline(PassKind::Half, TextureFormat::R8Unorm), r8);
  EXPECT_NE(programs.pipeline(PassKind::Half, TextureFormat::Rgba8Unorm), r8);
  std::vector<std::string> want = {"Half R8Unorm", "Half Rgba8Unorm"};
  if (const auto unbuilt = unbuilt_kind()) {
    // asked for twice, reported and remembered once
    EXPECT_EQ(programs.pipeline(*unbuilt, TextureFormat::R8Unorm), nullptr);
    EXPECT_EQ(programs.pipeline(*unbuilt, TextureFormat::R8Unorm), nullptr);
    want.insert(*unbuilt < PassKind::Half ? want.begin() : want.end(),
                std::string(pass_name(*unbuilt)) + " R8Unorm");
  }
  EXPECT_EQ(programs.labels(), want);
}

TEST_F(ProgramsTest, VariantsArePipelinesOfTheirOwnNamedByTheirDefines) {
  Programs programs;
  const Pipeline* general = programs.pipeline(PassKind::Tone, TextureFormat::Rgba8Unorm);
  const Pipeline* neutral = programs.pipeline(PassKind::Tone, TextureFormat::Rgba8Unorm, tone_variant(ToneUniform{}));
  ASSERT_NE(general, nullptr);
  ASSERT_NE(neutral, nullptr);
  EXPECT_NE(neutral, general);
  EXPECT_EQ(programs.pipeline(PassKind::Tone, TextureFormat::Rgba8Unorm, tone_variant(ToneUniform{})), neutral);
  EXPECT_EQ(neutral->label,
            "Tone Rgba8Unorm NO_MIRROR NO_POLAR NO_CELLS NO_SLICES NO_FLOW NO_ECHO NO_SHARP NO_CURVE NO_UNDER MODE_K");
  // bits past a kind's defines, and any bit of a kind without variants, are ignored
  EXPECT_EQ(programs.pipeline(PassKind::Half, TextureFormat::R8Unorm, 1u << 20),
            programs.pipeline(PassKind::Half, TextureFormat::R8Unorm));
  EXPECT_EQ(programs.pipeline(PassKind::Clean, TextureFormat::R8Unorm, 5u),
            programs.pipeline(PassKind::Clean, TextureFormat::R8Unorm));
}

}  // namespace
}  // namespace quorvane::gpu
