#include "app/gpu/gpu.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <span>
#include <string_view>
#include <functional>
#include <thread>

#include "app/gpu/egl_context.h"
#include "app/gpu/pass_runner.h"
#include "app/gpu/passes.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/tests/refused_new.h"

namespace quorvane::gpu {
namespace {

using GpuTest = GpuFixture;

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() & 0xffu);
  return out;
}

// Little-endian bytes of floats.
std::vector<std::uint8_t> float_bytes(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(4 * v.size());
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// A headless context made with QUORVANE_GPU set to `value` for the call.
std::shared_ptr<Gpu> headless_with(const char* value) {
  const char* before = std::getenv("QUORVANE_GPU");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("QUORVANE_GPU", value, 1);
  auto gpu = Gpu::headless();
  if (before != nullptr) {
    ::setenv("QUORVANE_GPU", saved.c_str(), 1);
  } else {
    ::unsetenv("QUORVANE_GPU");
  }
  return gpu;
}

TEST(Headless, ReturnsNothingWhenNoDeviceIsUsable) { EXPECT_EQ(headless_with("none"), nullptr); }

TEST_F(GpuTest, FallsBackToAnEglDevice) {
  const auto on_device = headless_with("device");
  ASSERT_NE(on_device, nullptr);
  const auto bytes = random_bytes(4 * 3 * 3, 12);
  EXPECT_EQ(on_device->readback(on_device->upload_rgba(3, 3, bytes)), bytes);
}

TEST_F(GpuTest, EveryFormatWritesAndReadsBackExactly) {
  struct Case {
    const char* name;
    TextureFormat format;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {"R8 300 wide: rows not a multiple of 256 bytes", TextureFormat::R8Unorm, 300, 3},
      {"R8 odd", TextureFormat::R8Unorm, 7, 5},
      {"R16Float odd", TextureFormat::R16Float, 5, 3},
      {"Rgba8 64 wide", TextureFormat::Rgba8Unorm, 64, 2},
      {"Rgba8 odd", TextureFormat::Rgba8Unorm, 5, 3},
      {"Rgba8 sRGB keeps its encoded bytes", TextureFormat::Rgba8UnormSrgb, 3, 7},
      {"Rg32Float odd", TextureFormat::Rg32Float, 3, 5},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t n = std::size_t{bytes_per_texel(c.format)} * c.w * c.h;
    std::vector<std::uint8_t> bytes = random_bytes(n, seed++);
    if (c.format == TextureFormat::R16Float || c.format == TextureFormat::Rg32Float) {
      // finite values only: NaN payloads need not survive
      std::vector<float> values(n / 2);
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(bytes[i]) / 7.0f - 9.0f;
      const auto vb = float_bytes(values);
      if (c.format == TextureFormat::Rg32Float) {
        bytes.assign(vb.begin(), vb.begin() + static_cast<std::ptrdiff_t>(n));
      } else {
        for (std::size_t i = 0; i < n / 2; ++i) {
          const std::uint16_t h = half_from_float(values[i]);
          bytes[2 * i] = static_cast<std::uint8_t>(h & 0xff);
          bytes[2 * i + 1] = static_cast<std::uint8_t>(h >> 8);
        }
      }
    }
    const GpuTexture t = gpu().create_target(c.w, c.h, c.format);
    gpu().write_texture(t, bytes);
    EXPECT_EQ(gpu().readback(t), bytes);
  }
}

TEST_F(GpuTest, UploadsKeepTheirBytesAndRaiseSizeZeroToOne) {
  const auto rgba = random_bytes(4 * 5 * 3, 7);
  const GpuTexture picture = gpu().upload_rgba(5, 3, rgba);
  EXPECT_EQ(picture.format, TextureFormat::Rgba8Unorm);
  EXPECT_EQ(gpu().readback(picture), rgba);

  const std::vector<float> values = {0.0f, 0.25f, 1.0f, 0.5f, 65520.0f, -0.0f};
  const GpuTexture tile = gpu().upload_tile(3, 2, values);
  EXPECT_EQ(tile.format, TextureFormat::R16Float);
  const std::vector<std::uint8_t> halves = {0x00, 0x00, 0x00, 0x34, 0x00, 0x3C,
                                            0x00, 0x38, 0x00, 0x7C, 0x00, 0x80};
  EXPECT_EQ(gpu().readback(tile), halves);

  const GpuTexture thin = gpu().upload_tile(0, 3, std::vector<float>{0.5f, 0.5f, 0.5f});
  EXPECT_EQ(thin.w, 1u);
  EXPECT_EQ(thin.h, 3u);
  EXPECT_EQ(gpu().readback(thin).size(), 6u);

  // a short upload is filled with zeros rather than read past its end
  const GpuTexture short_tile = gpu().upload_tile(2, 2, std::vector<float>{1.0f});
  EXPECT_EQ(gpu().readback(short_tile), (std::vector<std::uint8_t>{0x00, 0x3C, 0, 0, 0, 0, 0, 0}));
}

// A picture handed over shared is read by the GPU thread itself, which holds it until
// then; one of another size is copied and filled up like any other.
TEST_F(GpuTest, SharedPicturesAreReadWhereTheyLie) {
  auto rgba = std::make_shared<const std::vector<std::uint8_t>>(random_bytes(4 * 5 * 3, 9));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const GpuTexture blocker = gpu().create_target(1, 1, TextureFormat::R8Unorm);
  ASSERT_TRUE(gpu().run_after(std::array{blocker}, [released] { released.wait(); }));
  const GpuTexture picture = gpu().upload_rgba(5, 3, rgba);
  const std::weak_ptr<const std::vector<std::uint8_t>> held = rgba;
  const std::vector<std::uint8_t> expected = *rgba;
  rgba.reset();
  // still queued behind the blocked command: the bytes live on in it
  EXPECT_FALSE(held.expired());
  release.set_value();
  EXPECT_EQ(gpu().readback(picture), expected);
  EXPECT_TRUE(held.expired());
  ASSERT_TRUE(picture.srgb_view().has_value());

  const auto short_rgba = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4});
  const GpuTexture padded = gpu().upload_rgba(2, 1, short_rgba);
  EXPECT_EQ(gpu().readback(padded), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  const GpuTexture none = gpu().upload_rgba(1, 1, std::shared_ptr<const std::vector<std::uint8_t>>());
  EXPECT_EQ(gpu().readback(none), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// A tile handed over shared is converted by the GPU thread as the span form converts
// it, and held until then; a short one reads as zeros past its values.
TEST_F(GpuTest, SharedTilesAreConvertedWhereTheyLie) {
  auto values =
      std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 0.25f, 1.0f, 0.5f, 65520.0f, -0.0f});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const GpuTexture blocker = gpu().create_target(1, 1, TextureFormat::R8Unorm);
  ASSERT_TRUE(gpu().run_after(std::array{blocker}, [released] { released.wait(); }));
  const GpuTexture tile = gpu().upload_tile(3, 2, values);
  const GpuTexture converted_here = gpu().upload_tile(3, 2, *values);
  const std::weak_ptr<const std::vector<float>> held = values;
  values.reset();
  EXPECT_FALSE(held.expired());
  release.set_value();
  EXPECT_EQ(tile.format, TextureFormat::R16Float);
  EXPECT_EQ(gpu().readback(tile), gpu().readback(converted_here));
  EXPECT_TRUE(held.expired());

  const GpuTexture short_tile = gpu().upload_tile(2, 2, std::make_shared<const std::vector<float>>(1, 1.0f));
  EXPECT_EQ(gpu().readback(short_tile), (std::vector<std::uint8_t>{0x00, 0x3C, 0, 0, 0, 0, 0, 0}));
  const GpuTexture none = gpu().upload_tile(1, 1, std::shared_ptr<const std::vector<float>>());
  EXPECT_EQ(gpu().readback(none), (std::vector<std::uint8_t>{0, 0}));
}

// The window draws again only when this count moved: it must move when a command is
// queued and again when it has run, and stay put while the GPU thread is idle.
TEST_F(GpuTest, ActivityMovesWhenACommandIsQueuedAndWhenItHasRun) {
  const GpuTexture t = gpu().create_target(1, 1, TextureFormat::R8Unorm);
  // a finished command counts once its job is gone, a moment after `finish` returns
  const auto settled = [&] {
    gpu().finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return gpu().activity();
  };
  const std::uint64_t idle = settled();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gpu().activity(), idle);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(gpu().run_after(std::array{t}, [released] { released.wait(); }));
  const std::uint64_t queued = gpu().activity();
  EXPECT_NE(queued, idle);
  // the blocked command has not run yet
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gpu().activity(), queued);
  release.set_value();
  const std::uint64_t ran = settled();
  EXPECT_NE(ran, queued);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gpu().activity(), ran);
}

// The window's own count moves only for the textures it draws (those given a filter):
// writes into other textures, however many, leave it as it was.
TEST_F(GpuTest, ShownActivityMovesOnlyForTexturesTheWindowDraws) {
  const GpuTexture shown = gpu().create_target(4, 4, TextureFormat::Rgba8Unorm);
  const GpuTexture hidden = gpu().create_target(4, 4, TextureFormat::Rgba8Unorm);
  const GpuTexture src = gpu().upload_rgba(4, 4, random_bytes(64, 9));
  const auto settled = [&] {
    gpu().finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return gpu().shown_activity();
  };
  BlurUniform copy;
  copy.size = {4.0f, 4.0f};
  const auto pass_into = [&](const GpuTexture& target) {
    EXPECT_TRUE(gpu().run_pass<PassKind::Blur>(copy, std::array{src}, std::array{Sampler::NearestClamp}, target));
  };
  struct Case {
    const char* name;
    std::function<void()> command;
    bool moves;
  };
  const Case cases[] = {
      {"a pass into a texture not drawn", [&] { pass_into(hidden); }, false},
      {"a write into a texture not drawn", [&] { gpu().write_texture(hidden, random_bytes(64, 1)); }, false},
      {"a texture given a filter", [&] { gpu().set_filter(shown, Filter::Nearest); }, true},
      {"a pass into it", [&] { pass_into(shown); }, true},
      {"a pass into its sRGB view", [&] { pass_into(*shown.srgb_view()); }, true},
      {"a write into it", [&] { gpu().write_texture(shown, random_bytes(64, 2)); }, true},
      {"a host command writing it",
       [&] {
         EXPECT_TRUE(gpu().run_host({}, std::array{shown}, std::make_shared<HostTexels>(),
                                    [](HostTexels& t) { std::fill(t.outputs[0].begin(), t.outputs[0].end(), 7); }));
       },
       true},
      {"reading it", [&] { static_cast<void>(gpu().readback(shown)); }, false},
      {"a pass reading it into a texture not drawn",
       [&] {
         EXPECT_TRUE(
             gpu().run_pass<PassKind::Blur>(copy, std::array{shown}, std::array{Sampler::NearestClamp}, hidden));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = settled();
    const std::uint64_t all_before = gpu().activity();
    c.command();
    EXPECT_EQ(settled() != before, c.moves);
    EXPECT_NE(gpu().activity(), all_before);
  }
}

// A copy moves a rectangle of texels byte for byte, a pass with regions writes only
// them, and calls that reach past a texture, mix formats or copy a texture into itself
// are refused.
TEST_F(GpuTest, CopiesAndRegionsWriteOnlyTheirRectangles) {
  const auto src_bytes = random_bytes(4 * 5 * 4, 41);
  const auto dst_bytes = random_bytes(4 * 6 * 3, 42);
  const GpuTexture src = gpu().upload_rgba(5, 4, src_bytes);
  const GpuTexture dst = gpu().upload_rgba(6, 3, dst_bytes);
  ASSERT_TRUE(gpu().copy_texels(src, {1, 2, 3, 2}, dst, 2, 0));
  std::vector<std::uint8_t> expected = dst_bytes;
  for (std::size_t y = 0; y < 2; ++y) {
    for (std::size_t x = 0; x < 3; ++x) {
      for (std::size_t c = 0; c < 4; ++c) expected[(y * 6 + x + 2) * 4 + c] = src_bytes[((y + 2) * 5 + x + 1) * 4 + c];
    }
  }
  EXPECT_EQ(gpu().readback(dst), expected);

  // a pass copying src into two regions of a target leaves the rest as it was
  const GpuTexture target = gpu().upload_rgba(5, 4, dst_bytes);
  const std::vector<std::uint8_t> before = gpu().readback(target);
  BlurUniform copy;
  copy.size = {5.0f, 4.0f};
  const std::array regions{TexelRect{0, 0, 2, 1}, TexelRect{3, 2, 2, 2}};
  ASSERT_TRUE(gpu().run_pass<PassKind::Blur>(copy, std::array{src}, std::array{Sampler::NearestClamp}, target,
                                             Program::Variant, regions));
  const std::vector<std::uint8_t> after = gpu().readback(target);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      const bool in = std::any_of(regions.begin(), regions.end(), [&](const TexelRect& r) {
        return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      });
      const std::size_t i = (y * 5 + x) * 4;
      EXPECT_TRUE(std::equal(after.begin() + i, after.begin() + i + 4, (in ? src_bytes : before).begin() + i))
          << x << "," << y;
    }
  }

  const GpuTexture r8 = gpu().create_target(6, 3, TextureFormat::R8Unorm);
  struct Refused {
    const char* name;
    std::function<bool()> call;
  };
  const Refused refused[] = {
      {"source rectangle past its texture", [&] { return gpu().copy_texels(src, {3, 0, 3, 1}, dst, 0, 0); }},
      {"target rectangle past its texture", [&] { return gpu().copy_texels(src, {0, 0, 3, 2}, dst, 4, 0); }},
      {"formats differ", [&] { return gpu().copy_texels(src, {0, 0, 1, 1}, r8, 0, 0); }},
      {"into itself", [&] { return gpu().copy_texels(src, {0, 0, 1, 1}, src, 2, 2); }},
      {"into its own other view", [&] { return gpu().copy_texels(src, {0, 0, 1, 1}, *src.srgb_view(), 2, 2); }},
      {"a region past the target",
       [&] {
         const std::array past{TexelRect{4, 0, 2, 1}};
         return gpu().run_pass<PassKind::Blur>(copy, std::array{src}, std::array{Sampler::NearestClamp}, target,
                                               Program::Variant, past);
       }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(r.call());
  }
  EXPECT_EQ(gpu().readback(dst), expected);
  EXPECT_EQ(gpu().readback(target), after);
}

// Whether reading `t` back fails for want of memory, as a lost texture's does.
bool readback_refused(Gpu& gpu, const GpuTexture& t) {
  try {
    static_cast<void>(gpu.readback(t));
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

// An allocation refused on the GPU thread loses the texels of the texture the command
// was making, never the thread: a reader of that texture, or of one made from it, hears
// of it as its own want of memory, and later commands work as before. A readback that
// finds no memory fails alone. The first request of 1 MB or more the GPU thread makes
// after the seam is set is refused, once.
TEST_F(GpuTest, MemoryRefusedOnTheGpuThreadLosesWhatTheCommandMadeAndTheThreadGoesOn) {
  constexpr std::uint32_t side = 1024;  // a tile of 2 MB converted, a picture of 4 MB read back
  const auto picture = random_bytes(4 * side * side, 77);
  const GpuTexture shown = gpu().upload_rgba(side, side, picture);
  gpu().finish();
  struct Case {
    const char* name;
    std::function<GpuTexture()> make;  // the command the refusal falls on, and what it writes
    bool lost;                         // its texels lost, or only the readback failed
  };
  const Case cases[] = {
      {"a tile converted on the GPU thread",
       [&] {
         return gpu().upload_tile(side, side, std::make_shared<const std::vector<float>>(std::size_t{side} * side, 0.5f));
       },
       true},
      {"a host command's buffers",
       [&] {
         const GpuTexture out = gpu().create_target(side, side, TextureFormat::Rgba8Unorm);
         gpu().finish();
         EXPECT_TRUE(gpu().run_host({}, std::array{out}, std::make_shared<HostTexels>(), [](HostTexels&) {}));
         return out;
       },
       true},
      {"a readback", [&] { return shown; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuTexture made;
    {
      const test::RefusedNew seam(std::size_t{1} << 20, "quorvane-gpu");
      made = c.make();
      EXPECT_TRUE(readback_refused(gpu(), made));
      EXPECT_EQ(seam.refused(), 1);
    }
    EXPECT_EQ(made.lost(), c.lost);
    // What a pass makes from lost texels is lost as well, until a pass makes it whole.
    const GpuTexture copy = gpu().create_target(made.w, made.h, made.format);
    BlurUniform u;
    u.size = {static_cast<float>(made.w), static_cast<float>(made.h)};
    ASSERT_TRUE(gpu().run_pass<PassKind::Blur>(u, std::array{made}, std::array{Sampler::NearestClamp}, copy));
    EXPECT_EQ(readback_refused(gpu(), copy), c.lost);
    // The thread goes on: the same command now makes its texture whole, and a pass of
    // the whole target from it makes that whole again.
    const GpuTexture again = c.make();
    EXPECT_FALSE(readback_refused(gpu(), again));
    EXPECT_FALSE(again.lost());
    ASSERT_TRUE(gpu().run_pass<PassKind::Blur>(u, std::array{again}, std::array{Sampler::NearestClamp}, copy));
    EXPECT_FALSE(readback_refused(gpu(), copy));
  }
  EXPECT_EQ(gpu().readback(shown), picture);
}

// A texture the GPU has no room for is lost from the start, and so is whatever is made
// from it; the GPU thread and every other texture go on as before.
TEST_F(GpuTest, ATextureTheGpuHasNoRoomForIsLost) {
  const auto bytes = random_bytes(4 * 7 * 5, 9);
  gpu().set_hooks({.refuse_storage = [](std::uint32_t w, std::uint32_t h) { return w == 7 && h == 5; }});
  const GpuTexture refused = gpu().upload_rgba(7, 5, bytes);
  const GpuTexture other = gpu().upload_rgba(5, 7, bytes);
  gpu().finish();
  gpu().set_hooks({});
  EXPECT_TRUE(refused.lost());
  EXPECT_TRUE(refused.srgb_view()->lost());
  EXPECT_EQ(refused.gl_name(), 0u);
  EXPECT_TRUE(readback_refused(gpu(), refused));
  const GpuTexture target = gpu().create_target(7, 5, TextureFormat::Rgba8Unorm);
  BlurUniform u;
  u.size = {7.0f, 5.0f};
  ASSERT_TRUE(gpu().run_pass<PassKind::Blur>(u, std::array{refused}, std::array{Sampler::NearestClamp}, target));
  // a write of the whole texture gives no storage back
  gpu().write_texture(refused, bytes);
  EXPECT_TRUE(readback_refused(gpu(), target));
  EXPECT_TRUE(readback_refused(gpu(), refused));
  EXPECT_FALSE(other.lost());
  EXPECT_EQ(gpu().readback(other), bytes);
  EXPECT_EQ(gpu().readback(gpu().upload_rgba(7, 5, bytes)), bytes);
}

TEST_F(GpuTest, WritesReplaceContentsAndShortWritesAreRefused) {
  const GpuTexture t = gpu().upload_rgba(2, 2, random_bytes(16, 3));
  const auto next = random_bytes(16, 4);
  gpu().write_texture(t, next);
  EXPECT_EQ(gpu().readback(t), next);
  gpu().write_texture(t, std::vector<std::uint8_t>(15, 0));
  EXPECT_EQ(gpu().readback(t), next);
}

TEST_F(GpuTest, RgbaReadsAndWritesThroughItsSrgbView) {
  // sRGB 188 is linear 0.5 (127.5 of 255); sRGB 0 and 255 are the ends
  const std::vector<std::uint8_t> encoded = {188, 0, 255, 255};
  const GpuTexture picture = gpu().upload_rgba(1, 1, encoded);
  const auto view = picture.srgb_view();
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->format, TextureFormat::Rgba8UnormSrgb);

  const BlurUniform copy{{1.0f, 1.0f}, {1.0f, 0.0f}, 1.0f, 0, 0, 0};
  const GpuTexture linear = gpu().create_target(1, 1, TextureFormat::Rgba8Unorm);
  gpu().run_pass<PassKind::Blur>(copy, std::array{*view}, std::array{Sampler::NearestClamp}, linear);
  const auto decoded = gpu().readback(linear);
  EXPECT_NEAR(decoded[0], 128, 1);
  EXPECT_EQ(decoded[1], 0);
  EXPECT_EQ(decoded[2], 255);

  // drawing into the view encodes again; the plain texture sees the encoded bytes
  const GpuTexture target = gpu().create_target(1, 1, TextureFormat::Rgba8Unorm);
  gpu().run_pass<PassKind::Blur>(copy, std::array{linear}, std::array{Sampler::NearestClamp},
                 *target.srgb_view());
  const auto back = gpu().readback(target);
  EXPECT_NEAR(back[0], 188, 1);
  EXPECT_EQ(back[2], 255);
}

TEST_F(GpuTest, PipelineCacheHoldsOneEntryPerKindAndFormat) {
  const CleanUniform u{{2.0f, 2.0f}, 0, 0};
  const GpuTexture src = gpu().upload_rgba(2, 2, random_bytes(16, 5));
  const GpuTexture r8 = gpu().create_target(2, 2, TextureFormat::R8Unorm);
  const GpuTexture rgba = gpu().create_target(2, 2, TextureFormat::Rgba8Unorm);
  const auto sampler = std::array{Sampler::NearestClamp};
  gpu().run_pass<PassKind::Clean>(u, std::array{src}, sampler, r8);
  gpu().run_pass<PassKind::Clean>(u, std::array{src}, sampler, r8);
  gpu().run_pass<PassKind::Clean>(u, std::array{src}, sampler, rgba);
  gpu().run_pass<PassKind::Clean>(u, std::array{src}, sampler, rgba);
  gpu().finish();
  auto labels = gpu().pipeline_labels();
  const auto clean = std::count_if(labels.begin(), labels.end(),
                                   [](const std::string& l) { return l.starts_with("Clean "); });
  EXPECT_EQ(clean, 2);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Clean R8Unorm"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Clean Rgba8Unorm"), labels.end());
}

// The typed overload takes only the record of the kind it names, and no kind that is
// not built.
template <PassKind K, class U>
concept RunsWith = requires(Gpu& g, const U& u, std::span<const GpuTexture> v, std::span<const Sampler> s,
                            const GpuTexture& t) { g.template run_pass<K>(u, v, s, t); };
static_assert(RunsWith<PassKind::Clean, CleanUniform> && RunsWith<PassKind::Half, HalfUniform>);
static_assert(!RunsWith<PassKind::Clean, BlurUniform>, "a record of another kind");
static_assert(!RunsWith<PassKind::Morph, BlurUniform>, "another kind's record of the same size");
static_assert(!RunsWith<PassKind::Blur, std::array<float, 8>>, "bytes of the right size that are no record");
template <std::size_t... K>
constexpr bool unbuilt_kinds_refuse(std::index_sequence<K...>) {
  return ((BuiltPass<PassKind(K)> || !RunsWith<PassKind(K), NoProgram>) && ...);
}
static_assert(unbuilt_kinds_refuse(std::make_index_sequence<pass_kind_count>{}), "kinds that are not built");

// A host command reads its inputs and writes its outputs in queue order, on the GPU
// thread; the caller only queues it, and a fence after it tells, without blocking,
// when it has run.
TEST_F(GpuTest, HostCommandsRunInQueueOrderAndTheirEndCanBePolled) {
  const GpuTexture src = gpu().create_target(3, 2, TextureFormat::R8Unorm);
  const GpuTexture dst = gpu().create_target(3, 2, TextureFormat::Rgba8Unorm);
  gpu().write_texture(src, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  auto texels = std::make_shared<HostTexels>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread::id ran_on;
  ASSERT_TRUE(gpu().run_host(std::array{src}, std::array{dst}, texels, [&](HostTexels& t) {
    released.wait();
    ran_on = std::this_thread::get_id();
    ASSERT_EQ(t.inputs.size(), 1u);
    ASSERT_EQ(t.outputs.size(), 1u);
    ASSERT_EQ(t.outputs[0].size(), 24u);
    for (std::size_t i = 0; i < 6; ++i) {
      for (std::size_t c = 0; c < 4; ++c) t.outputs[0][4 * i + c] = static_cast<std::uint8_t>(t.inputs[0][i] * 10 + c);
    }
  }));
  std::future<Fence> done = gpu().fence(dst);
  // the command waits for the release, and the caller was not held up by it
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(ran_on, std::this_thread::get_id());
  const std::vector<std::uint8_t> out = gpu().readback(dst);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 13);
  EXPECT_EQ(out[23], 63);
  // the same buffers serve the next command
  EXPECT_EQ(texels->outputs[0].size(), 24u);
  // a texture both read and written is refused
  EXPECT_FALSE(gpu().run_host(std::array{src}, std::array{src}, texels, [](HostTexels&) {}));
  EXPECT_FALSE(gpu().run_host(std::array{src}, std::array{dst}, nullptr, [](HostTexels&) {}));
}

// Work queued after a texture's commands sees what they left in host buffers, and
// does not hold up the caller.
TEST_F(GpuTest, WorkAfterATexturesCommandsSeesTheirHostBuffers) {
  const GpuTexture src = gpu().create_target(4, 2, TextureFormat::R8Unorm);
  const GpuTexture dst = gpu().create_target(4, 2, TextureFormat::R8Unorm);
  gpu().write_texture(src, random_bytes(8, 5));
  auto texels = std::make_shared<HostTexels>();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(gpu().run_host(std::array{src}, std::array{dst}, texels, [released](HostTexels& t) {
    released.wait();
    for (std::size_t i = 0; i < t.outputs[0].size(); ++i) t.outputs[0][i] = static_cast<std::uint8_t>(255 - t.inputs[0][i]);
  }));
  std::promise<std::vector<std::uint8_t>> seen;
  std::future<std::vector<std::uint8_t>> seen_f = seen.get_future();
  ASSERT_TRUE(gpu().run_after(std::array{dst}, [&seen, texels] {
    seen.set_value(std::vector<std::uint8_t>(texels->outputs[0].begin(), texels->outputs[0].end()));
  }));
  EXPECT_EQ(seen_f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  std::vector<std::uint8_t> want = random_bytes(8, 5);
  for (auto& b : want) b = static_cast<std::uint8_t>(255 - b);
  EXPECT_EQ(seen_f.get(), want);
  EXPECT_EQ(gpu().readback(dst), want);
}

// Storage let go serves the next texture of the same format and size, which then
// reads, writes and views as a new one; any other format or size gets its own.
TEST_F(GpuTest, LetGoStorageServesTheNextTextureOfItsFormatAndSize) {
  struct Case {
    const char* name;
    TextureFormat format;
    std::uint32_t w;
    std::uint32_t h;
    bool same;
  };
  const Case cases[] = {
      {"same format and size", TextureFormat::Rgba8Unorm, 5, 3, true},
      {"another width", TextureFormat::Rgba8Unorm, 3, 5, false},
      {"another format", TextureFormat::R8Unorm, 5, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t first = 0;
    {
      const GpuTexture t = gpu().upload_rgba(5, 3, random_bytes(60, 1));
      gpu().set_filter(t, Filter::Linear);
      gpu().finish();
      first = t.gl_name();
      ASSERT_NE(first, 0u);
    }
    const std::size_t n = std::size_t{bytes_per_texel(c.format)} * c.w * c.h;
    const GpuTexture next = gpu().create_target(c.w, c.h, c.format);
    gpu().write_texture(next, random_bytes(n, 2));
    EXPECT_EQ(gpu().readback(next), random_bytes(n, 2));
    EXPECT_EQ(next.gl_name() == first, c.same);
    if (c.format != TextureFormat::Rgba8Unorm) continue;
    // its sRGB view is a view of the new texels: drawing 0 and 255 through it
    const BlurUniform copy{{float(c.w), float(c.h)}, {1.0f, 0.0f}, 1.0f, 0, 0, 0};
    std::vector<std::uint8_t> ends(n);
    for (std::size_t i = 0; i < n; ++i) ends[i] = (i / 4) % 2 == 0 ? 0 : 255;
    const GpuTexture ends_tex = gpu().upload_rgba(c.w, c.h, ends);
    gpu().run_pass<PassKind::Blur>(copy, std::array{ends_tex}, std::array{Sampler::NearestClamp}, *next.srgb_view());
    EXPECT_EQ(gpu().readback(next), ends);
  }
}

TEST_F(GpuTest, KeptStorageNeverExceedsTheMostInUseAtOnce) {
  // a context of its own: what other tests held does not count
  const std::shared_ptr<Gpu> own = Gpu::headless();
  ASSERT_NE(own, nullptr);
  Gpu& g = *own;
  constexpr std::uint64_t largest = 400 * 300;
  {
    const GpuTexture big = g.create_target(400, 300, TextureFormat::R8Unorm);
    g.finish();
  }
  EXPECT_EQ(g.kept_texture_bytes(), largest);
  // pictures of ever other sizes, one at a time, as a batch brings them
  std::uint64_t last = 0;
  for (std::uint32_t i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t w = 100 + 13 * i;
    const std::uint32_t h = 90 + 7 * i;
    last = std::uint64_t{w} * h;
    {
      const GpuTexture t = g.create_target(w, h, TextureFormat::R8Unorm);
      g.finish();
      EXPECT_LE(g.kept_texture_bytes() + last, largest);
    }
    EXPECT_LE(g.kept_texture_bytes(), largest);
  }
  // the last size let go is still kept for the next texture of that size
  const std::uint64_t kept = g.kept_texture_bytes();
  const GpuTexture again = g.create_target(100 + 13 * 19, 90 + 7 * 19, TextureFormat::R8Unorm);
  EXPECT_EQ(g.kept_texture_bytes(), kept - last);
}

TEST_F(GpuTest, RunPassRefusesCallsThatDoNotMatchTheKind) {
  const auto marker = random_bytes(16, 31);
  const GpuTexture src = gpu().upload_rgba(2, 2, random_bytes(16, 32));
  const GpuTexture target = gpu().upload_rgba(2, 2, marker);
  const CleanUniform clean{{2.0f, 2.0f}, 0, 0};
  const BlurUniform blur{{2.0f, 2.0f}, {1.0f, 0.0f}, 1.0f, 0, 0, 0};
  const auto clean_bytes = std::as_bytes(std::span(&clean, 1));
  const auto blur_bytes = std::as_bytes(std::span(&blur, 1));
  const std::vector<std::byte> long_clean = [&] {
    std::vector<std::byte> v(clean_bytes.begin(), clean_bytes.end());
    v.push_back(std::byte{0});
    return v;
  }();
  const std::array one_view = {src};
  const std::array one_sampler = {Sampler::NearestClamp};
  struct Case {
    const char* name;
    PassKind kind;
    std::span<const std::byte> uniform;
    std::span<const GpuTexture> views;
    std::span<const Sampler> samplers;
    const GpuTexture& target;
  };
  const std::array target_as_view = {target};
  const std::array srgb_of_target = {*target.srgb_view()};
  const GpuTexture no_texture{};
  const Case cases[] = {
      {"the record of another kind", PassKind::Clean, blur_bytes, one_view, one_sampler, target},
      {"a record one byte short", PassKind::Clean, clean_bytes.first(15), one_view, one_sampler, target},
      {"a record one byte long", PassKind::Clean, long_clean, one_view, one_sampler, target},
      {"no record", PassKind::Clean, {}, one_view, one_sampler, target},
      {"no view", PassKind::Clean, clean_bytes, {}, one_sampler, target},
      {"no sampler", PassKind::Clean, clean_bytes, one_view, {}, target},
      {"the target as its own view", PassKind::Clean, clean_bytes, target_as_view, one_sampler, target},
      {"the sRGB view of the target as a view", PassKind::Clean, clean_bytes, srgb_of_target, one_sampler, target},
      {"a target with no texture", PassKind::Clean, clean_bytes, one_view, one_sampler, no_texture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(gpu().run_pass(c.kind, c.uniform, c.views, c.samplers, c.target));
    EXPECT_EQ(gpu().readback(target), marker);
  }
  if (const auto unbuilt = unbuilt_kind()) {
    SCOPED_TRACE("a kind that is not built");
    const PassLayout& layout = pass_layout(*unbuilt);
    const std::vector<GpuTexture> views(layout.views, src);
    const std::vector<Sampler> samplers(layout.samplers, Sampler::NearestClamp);
    const std::vector<std::byte> bytes(16);
    EXPECT_FALSE(gpu().run_pass(*unbuilt, bytes, views, samplers, target));
    EXPECT_EQ(gpu().readback(target), marker);
  }
  // the same call with the kind's own record runs, through either overload
  EXPECT_TRUE(gpu().run_pass(PassKind::Clean, clean_bytes, one_view, one_sampler, target));
  EXPECT_EQ(gpu().readback(target), gpu().readback(src));
  const GpuTexture other = gpu().create_target(2, 2, TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(gpu().run_pass<PassKind::Clean>(clean, one_view, one_sampler, other));
  EXPECT_EQ(gpu().readback(other), gpu().readback(src));
}

TEST_F(GpuTest, GlErrorsReachTheEngineLog) {
  gpu().finish();
  auto log = spdlog::get("quorvane::engine");
  if (!log) log = spdlog::stderr_color_mt("quorvane::engine");
  const auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  log->sinks().push_back(ring);
  // wider than the device allows: the GL rejects the storage
  const GpuTexture too_wide = gpu().create_target(gpu().max_texture_side() + 1, 1, TextureFormat::R8Unorm);
  gpu().finish();
  log->sinks().pop_back();
  const auto lines = ring->last_formatted();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("[error] GL "), std::string::npos) << lines.front();
}

TEST_F(GpuTest, MaxTextureSideIsTheDeviceLimit) { EXPECT_GE(gpu().max_texture_side(), 8192u); }

// Thread t dilates the same bitmap with its own radius, many times over, while the
// others do the same: each must see its own uniform record.
TEST_F(GpuTest, ThreadsSubmittingAtOnceGetTheirOwnResults) {
  constexpr std::uint32_t w = 9;
  constexpr std::uint32_t h = 7;
  std::vector<std::uint8_t> dot(4 * w * h, 0);
  dot[4 * (3 * w + 4)] = 255;  // one ink pixel in the red channel at (4, 3)
  const GpuTexture src = gpu().upload_rgba(w, h, dot);
  auto expected = [&](int r) {
    std::vector<std::uint8_t> out(4 * w * h, 0);
    for (int y = 0; y < static_cast<int>(h); ++y) {
      for (int x = 0; x < static_cast<int>(w); ++x) {
        if ((x - 4) * (x - 4) + (y - 3) * (y - 3) <= r * r) out[4 * (static_cast<std::size_t>(y) * w + x)] = 255;
      }
    }
    return out;
  };
  constexpr int threads = 4;
  std::array<int, threads> mismatches{};
  auto work = [&](int t) {
    const int r = t;  // radius 0 (copy) to 3
    const MorphUniform u{{float(w), float(h)}, {}, {r, r, r, r}};
    const auto want = expected(r);
    for (int i = 0; i < 12; ++i) {
      const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
      gpu().run_pass<PassKind::Morph>(u, std::array{src}, std::array{Sampler::NearestClamp}, out);
      if (gpu().readback(out) != want) ++mismatches[static_cast<std::size_t>(t)];
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);  // the interface thread takes part too
  for (auto& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

// The interface thread's commands jump ahead of workers', but not ahead of a worker
// command that writes a texture they use.
TEST_F(GpuTest, InterfaceCommandsWaitForWorkerWritesOfTheirTextures) {
  constexpr std::uint32_t big = 1024;
  const GpuTexture busy_src = gpu().upload_rgba(big, big, std::vector<std::uint8_t>(4 * big * big, 9));
  const auto fresh = random_bytes(4 * 4 * 3, 11);
  std::promise<GpuTexture> handed;
  std::future<std::vector<std::uint8_t>> held;
  std::thread worker([&] {
    // The GPU thread blocks in this readback until the heavy pass is drawn, so the
    // write below is still queued when it is used (a draw alone returns at once).
    const GpuTexture busy = gpu().create_target(big, big, TextureFormat::Rgba8Unorm);
    const BlurUniform heavy{{float(big), float(big)}, {1.0f, 0.0f}, 8.0f, 24, 0, 0};
    gpu().run_pass<PassKind::Blur>(heavy, std::array{busy_src}, std::array{Sampler::NearestClamp}, busy);
    held = gpu().readback_async(busy);
    const GpuTexture t = gpu().create_target(4, 3, TextureFormat::Rgba8Unorm);
    gpu().write_texture(t, fresh);
    handed.set_value(t);
  });
  const GpuTexture t = handed.get_future().get();
  const GpuTexture copy = gpu().create_target(4, 3, TextureFormat::Rgba8Unorm);
  const BlurUniform identity{{4.0f, 3.0f}, {1.0f, 0.0f}, 1.0f, 0, 0, 0};
  gpu().run_pass<PassKind::Blur>(identity, std::array{t}, std::array{Sampler::NearestClamp}, copy);
  EXPECT_EQ(gpu().readback(copy), fresh);
  worker.join();
}

// A chain of interface-thread passes, each using the texture the one before wrote, runs
// ahead of worker commands that share none of its textures: not only its first pass.
TEST_F(GpuTest, InterfaceChainsRunAheadOfUnrelatedWorkerCommands) {
  constexpr std::uint32_t big = 1024;
  const GpuTexture heavy_src = gpu().upload_rgba(big, big, std::vector<std::uint8_t>(4 * big * big, 9));
  const GpuTexture heavy_out = gpu().create_target(big, big, TextureFormat::Rgba8Unorm);
  const auto fresh = random_bytes(4 * 4 * 3, 13);
  const GpuTexture a = gpu().upload_rgba(4, 3, fresh);
  const GpuTexture b = gpu().create_target(4, 3, TextureFormat::Rgba8Unorm);
  const GpuTexture c = gpu().create_target(4, 3, TextureFormat::Rgba8Unorm);
  gpu().finish();
  const BlurUniform heavy{{float(big), float(big)}, {1.0f, 0.0f}, 8.0f, 24, 0, 0};
  // The GPU thread blocks in this readback until the heavy pass is drawn, while
  // everything below is queued (a draw alone returns before the rasteriser is done).
  gpu().run_pass<PassKind::Blur>(heavy, std::array{heavy_src}, std::array{Sampler::NearestClamp}, heavy_out);
  auto held = gpu().readback_async(heavy_out);
  std::future<std::vector<std::uint8_t>> worker_read;
  std::thread worker([&] {
    const GpuTexture out = gpu().create_target(big, big, TextureFormat::Rgba8Unorm);
    gpu().run_pass<PassKind::Blur>(heavy, std::array{heavy_src}, std::array{Sampler::NearestClamp}, out);
    worker_read = gpu().readback_async(out);
  });
  worker.join();
  const BlurUniform identity{{4.0f, 3.0f}, {1.0f, 0.0f}, 1.0f, 0, 0, 0};
  gpu().run_pass<PassKind::Blur>(identity, std::array{a}, std::array{Sampler::NearestClamp}, b);
  gpu().run_pass<PassKind::Blur>(identity, std::array{b}, std::array{Sampler::NearestClamp}, c);
  EXPECT_EQ(gpu().readback(c), fresh);
  EXPECT_EQ(worker_read.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the worker's heavy pass ran before the interface thread's chain";
  EXPECT_EQ(worker_read.get().size(), std::size_t{4} * big * big);
}

TEST_F(GpuTest, TexturesOutliveTheirUsersAndDieOnTheGpuThread) {
  // handles dropped by any thread, before or after the commands that use them run
  std::vector<std::uint8_t> last;
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      const GpuTexture t = gpu().upload_rgba(3, 3, random_bytes(36, static_cast<std::uint32_t>(i)));
      const GpuTexture out = gpu().create_target(3, 3, TextureFormat::Rgba8Unorm);
      const CleanUniform u{{3.0f, 3.0f}, 0, 0};
      gpu().run_pass<PassKind::Clean>(u, std::array{t}, std::array{Sampler::NearestClamp}, out);
      if (i == 19) last = gpu().readback(out);
    }
  });
  worker.join();
  EXPECT_EQ(last, random_bytes(36, 19));
}

TEST_F(GpuTest, TexturesMayOutliveTheirContext) {
  std::shared_ptr<Gpu> other = Gpu::headless();
  ASSERT_NE(other, nullptr);
  const GpuTexture t = other->upload_rgba(2, 2, random_bytes(16, 8));
  const GpuTexture u = other->create_target(2, 2, TextureFormat::R8Unorm);
  EXPECT_EQ(other->readback(t), random_bytes(16, 8));
  other.reset();
  // dropping t and u now must neither crash nor touch the deleted context
}

// A context made by someone else, as the window makes one: a GL 4.5 core context on
// Mesa's surfaceless display, dropped with the test.
class WindowLikeContext {
 public:
  WindowLikeContext() {
    const DriverHold hold;
    dpy_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    ctx_ = eglCreateContext(dpy_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
  }
  ~WindowLikeContext() {
    const DriverHold hold;
    if (ctx_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, ctx_);
    eglReleaseThread();
  }
  WindowLikeContext(const WindowLikeContext&) = delete;
  WindowLikeContext& operator=(const WindowLikeContext&) = delete;
  bool ok() const { return ctx_ != EGL_NO_CONTEXT; }
  EGLDisplay display() const { return dpy_; }
  EGLContext context() const { return ctx_; }

 private:
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLContext ctx_ = EGL_NO_CONTEXT;
};

// Window mode: the context shares its objects with one made by someone else.
TEST_F(GpuTest, SharedContextSeesTheTexturesOfTheGpuThread) {
  const WindowLikeContext window;
  ASSERT_TRUE(window.ok());
  const EGLDisplay dpy = window.display();
  const EGLContext window_ctx = window.context();
  {
    const auto shared = Gpu::sharing(WindowContext{dpy, window_ctx});
    ASSERT_NE(shared, nullptr);
    const auto bytes = random_bytes(4 * 3 * 2, 21);
    const GpuTexture t = shared->upload_rgba(3, 2, bytes);
    const Fence fence = shared->fence(t).get();
    const DriverHold hold;
    ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, window_ctx));
    fence.wait_gpu();
    std::vector<std::uint8_t> seen(bytes.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(t.gl_name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(seen.size()), seen.data());
    EXPECT_EQ(seen, bytes);
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
}

// A thread that waits for the driver while a large pass is drawn in bands (the
// window's, with a frame to show) gets it before the pass ends, while the pass's own
// thread still holds it around the pass.
TEST(PassBands, AThreadWaitingForTheDriverGetsItDuringABandedPass) {
  if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const EglThreadRelease release;
  std::optional<EglContext> context = EglContext::headless();
  ASSERT_TRUE(context.has_value());
  std::atomic<bool> got{false};
  std::thread window;
  bool got_during_pass = false;
  {
    const DriverHold hold;
    PassRunner runner;
    runner.set_bands(std::uint64_t{1} << 12, 0.001);
    const std::uint32_t side = 256;
    const GlTexture source = make_texture(TextureFormat::Rgba8Unorm, side, side);
    const GlTexture target = make_texture(TextureFormat::Rgba8Unorm, side, side);
    BlurUniform blur;
    blur.size = {float(side), float(side)};
    blur.r = 4;
    const std::array views{source.get()};
    const std::array samplers{Sampler::LinearClamp};
    window = std::thread([&] {
      const DriverHold theirs;
      got = true;
    });
    while (!driver_awaited()) std::this_thread::yield();
    runner.draw(PassKind::Blur, 0, std::as_bytes(std::span(&blur, 1)),
                DrawTextures{views, samplers, target.get(), TextureFormat::Rgba8Unorm, side, side, {}});
    // still held here: the other thread can only have had it in the middle of the pass
    got_during_pass = got.load();
  }
  window.join();
  EXPECT_TRUE(got_during_pass);
}

// Bands of rows: only passes of many reads are banded; the first band holds the first
// reads (or what an earlier pass's rate allows), later ones what the rate of the bands
// so far allows in the target time, within half and twice the last band, never below a
// quarter of the first reads, always at least one row and never more than are left.
TEST(PassBands, BandsFollowTheReadsAndTheTimeTheyTook) {
  struct Case {
    const char* name;
    std::uint32_t w, h, reads;
    double known;                                        // seconds per read from earlier passes
    std::vector<std::pair<std::uint32_t, double>> took;  // bands drawn before: rows, seconds
    bool banded;
    std::uint32_t y;     // where the next band starts
    std::uint32_t rows;  // its rows
  };
  const double ms = 0.001;
  const std::uint64_t first = 1u << 18;
  const double per_row = 6000.0;  // reads per row of the photograph
  const Case cases[] = {
      {"small target", 512, 512, 1, 0.0, {}, false, 0, 0},
      {"just above", 513, 512, 1, 0.0, {}, true, 0, 511},
      {"photograph", 6000, 4000, 1, 0.0, {}, true, 0, 43},
      {"small target of many reads", 512, 512, 64, 0.0, {}, true, 0, 8},
      {"wider than a band", 1u << 20, 3, 1, 0.0, {}, true, 0, 1},
      {"an earlier pass's rate sizes the first band", 6000, 4000, 1, 8 * ms / (per_row * 30), {}, true, 0, 30},
      // 43 rows in 16 ms: 8 ms holds 21.5 rows
      {"a slow band halves the next", 6000, 4000, 1, 0.0, {{43, 16 * ms}}, true, 43, 21},
      {"a quick band doubles it", 6000, 4000, 1, 0.0, {{43, 4 * ms}}, true, 43, 86},
      {"a very quick band at most doubles it", 6000, 4000, 1, 0.0, {{43, 0.1 * ms}}, true, 43, 86},
      {"a very slow band at most halves it", 6000, 4000, 1, 0.0, {{43, 1000 * ms}}, true, 43, 21},
      // rates 16 ms / 43 rows and 2 ms / 21 rows averaged: 8 ms holds 34 rows
      {"rates are averaged", 6000, 4000, 1, 0.0, {{43, 16 * ms}, {21, 2 * ms}}, true, 64, 34},
      // a quarter of the first reads is 10 rows of 6000
      {"never below a quarter of the first reads", 6000, 4000, 1, 0.0, {{43, 1000 * ms}, {21, 1000 * ms}}, true, 64,
       10},
      {"never past the last row", 6000, 4000, 1, 0.0, {{43, 4 * ms}}, true, 3990, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandSizer bands(c.w, c.h, c.reads, first, 8 * ms, c.known);
    for (const auto& [rows, seconds] : c.took) bands.took(rows, seconds);
    EXPECT_EQ(bands.banded(), c.banded);
    if (c.banded) {
      EXPECT_EQ(bands.rows(c.y), c.rows);
    }
  }
  EXPECT_FALSE(BandSizer(6000, 4000, 1, 0, 8 * ms, 0.0).banded()) << "no bands asked";
  // the rate handed on to the next pass: all the bands' time over all their reads
  BandSizer bands(6000, 4000, 1, first, 8 * ms, 1.0);
  EXPECT_DOUBLE_EQ(bands.seconds_per_read(), 1.0);
  bands.took(43, 16 * ms);
  bands.took(21, 2 * ms);
  EXPECT_DOUBLE_EQ(bands.seconds_per_read(), 18 * ms / (64 * per_row));
  EXPECT_TRUE(software_renderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
  EXPECT_TRUE(software_renderer("softpipe"));
  EXPECT_FALSE(software_renderer("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)"));
}

// The reads a pass makes per texel follow its record.
TEST(PassBands, ReadsPerTexelFollowTheRecord) {
  DisplayUniform display;
  display.samples = 8;
  ResampleUniform resample;
  resample.samples = 3;
  BlurUniform blur;
  blur.r = 9;
  MorphUniform morph;
  morph.r = {1, -4, 2, 0};
  CleanUniform clean;
  clean.n = 2;
  ToneUniform tone;
  struct Case {
    const char* name;
    PassKind kind;
    std::span<const std::byte> bytes;
    std::uint32_t reads;
  };
  const Case cases[] = {
      {"display", PassKind::Display, std::as_bytes(std::span(&display, 1)), 64},
      {"resample", PassKind::Resample, std::as_bytes(std::span(&resample, 1)), 9},
      {"blur", PassKind::Blur, std::as_bytes(std::span(&blur, 1)), 19},
      {"morph, its widest channel", PassKind::Morph, std::as_bytes(std::span(&morph, 1)), 81},
      {"clean", PassKind::Clean, std::as_bytes(std::span(&clean, 1)), 25},
      {"tone", PassKind::Tone, std::as_bytes(std::span(&tone, 1)), 1},
      {"a record of the wrong size", PassKind::Display, std::as_bytes(std::span(&blur, 1)), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pass_reads(c.kind, c.bytes), c.reads);
  }
}

// Window mode on a software renderer draws large passes in bands sized by time; the
// texels are those of one draw, the first time (bands of the first reads) and the next
// (bands from the rate learnt).
TEST_F(GpuTest, BandedPassesWriteWhatOneDrawWrites) {
  const WindowLikeContext window;
  ASSERT_TRUE(window.ok());
  // dropped before the window's context
  const std::shared_ptr<Gpu> shared = Gpu::sharing(WindowContext{window.display(), window.context()});
  ASSERT_NE(shared, nullptr);
  {
    ASSERT_TRUE(software_renderer(shared->renderer())) << "banding is only used on a software renderer";
    constexpr std::uint32_t w = 1030;
    constexpr std::uint32_t h = 771;
    const auto bytes = random_bytes(4 * w * h, 33);
    BlurUniform u;
    u.size = {static_cast<float>(w), static_cast<float>(h)};
    u.sigma = 3.0f;
    u.r = 9;
    u.dir = {0.0f, 1.0f};
    const auto blurred = [&](Gpu& g) {
      const GpuTexture src = g.upload_rgba(w, h, bytes);
      const GpuTexture out = g.create_target(w, h, TextureFormat::Rgba8Unorm);
      EXPECT_TRUE(g.run_pass<PassKind::Blur>(u, std::array{src}, std::array{Sampler::NearestClamp}, out));
      return g.readback(out);
    };
    const std::vector<std::uint8_t> whole = blurred(gpu());
    ASSERT_EQ(whole.size(), bytes.size());
    EXPECT_TRUE(blurred(*shared) == whole) << "first banded pass";
    EXPECT_TRUE(blurred(*shared) == whole) << "bands sized by the rate learnt";
  }
}

}  // namespace
}  // namespace quorvane::gpu
