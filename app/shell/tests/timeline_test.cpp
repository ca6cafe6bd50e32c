/*
 * Tests each stage of the animation timeline on its own and together. `playback_position` turns
 * elapsed time into a fraction of the cycle. `shape` folds that fraction and applies the hold and
 * ping-pong. `anim_track_value` eases the shaped fraction between the batch's from and to.
 * `apply_animation` writes the value into the image settings and its tracks, and returns a stagger
 * phase. The plot samplers run the same chain once per frame step, and a save and load shows that
 * what playback writes survives a round trip.
 */
#include "app/shell/timeline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/io/store.h"
#include "app/tests/temp_dir.h"
#include "core/easing.h"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::AnimTrack;

TEST(Playback, PositionWrapsOverTheDuration) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    float duration_s;
    float want;
  };
  // Worked cases: 3750 ms over 3 s is 1.25 cycles, which wraps to 0.25. With a duration of 0 or
  // below, 250 ms over a 0.1 s period is 2.5 cycles and 50 ms is 0.5, both wrapping to 0.5.
  const Case cases[] = {
      {0ms, 3.0f, 0.0f},     {750ms, 3.0f, 0.25f}, {3750ms, 3.0f, 0.25f},
      {250ms, 0.0f, 0.5f},   // no duration plays with a 0.1 s period
      {50ms, -4.0f, 0.5f},   {-2s, 3.0f, 0.0f},    // a clock that went backwards counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed.count() << " ns over " << c.duration_s << " s");
    EXPECT_NEAR(playback_position(c.elapsed, c.duration_s), c.want, 1e-5f);
  }
}

TEST(Shape, HoldsPingPongsAndTakesTheFraction) {
  struct Case {
    const char* name;
    float x;
    bool pingpong;
    float hold;
    float want;
  };
  // With hold h limited to 0..0.8, h/2 is held at each end and the rest ramps linearly. For hold
  // 0.95 taken as 0.8, the ramp runs from 0.4 to 0.6, so x 0.55 gives (0.55 - 0.4) / 0.2 = 0.75.
  const Case cases[] = {
      // half the cycle held: the first quarter at 0, the last at 1
      {"hold 0.5, start", 0.0f, false, 0.5f, 0.0f},
      {"hold 0.5, below a quarter", 0.24f, false, 0.5f, 0.0f},
      {"hold 0.5, middle", 0.5f, false, 0.5f, 0.5f},
      {"hold 0.5, above three quarters", 0.76f, false, 0.5f, 1.0f},
      {"hold 0.5, end", 0.99f, false, 0.5f, 1.0f},
      // ping-pong runs up and back down
      {"ping-pong, a quarter", 0.25f, true, 0.0f, 0.5f},
      {"ping-pong, half", 0.5f, true, 0.0f, 1.0f},
      {"ping-pong, three quarters", 0.75f, true, 0.0f, 0.5f},
      // the hold is limited to 0.8 and to no less than nothing
      {"hold 0.95 as 0.8, inside the held start", 0.05f, false, 0.95f, 0.0f},
      {"hold 0.95 as 0.8, just after it", 0.5f, false, 0.95f, 0.5f},
      {"hold 0.95 as 0.8, at 0.55", 0.55f, false, 0.95f, 0.75f},
      {"hold 2 as 0.8", 0.55f, false, 2.0f, 0.75f},
      {"negative hold as none", 0.3f, false, -1.0f, 0.3f},
      // only the fractional part counts: 1 folds onto 0
      {"whole cycle folds onto 0", 1.0f, false, 0.0f, 0.0f},
      {"second cycle", 1.25f, false, 0.0f, 0.25f},
      {"second cycle, ping-pong", 1.75f, true, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(shape(c.x, c.pingpong, c.hold), c.want, 1e-6f);
  }
}

TEST(Shape, PingPongIsSymmetricAboutTheMiddle) {
  // Zero, partial and half holds are checked over the first half of the cycle, in steps of 0.01,
  // against the mirrored second half.
  for (const float hold : {0.0f, 0.15f, 0.5f}) {
    for (int i = 0; i <= 50; ++i) {
      const float x = static_cast<float>(i) / 100.0f;
      SCOPED_TRACE(testing::Message() << "x " << x << " hold " << hold);
      EXPECT_NEAR(shape(x, true, hold), shape(1.0f - x, true, hold), 1e-6f);  // 1 - x rounds
    }
  }
}

TEST(AnimTrackValue, EasesTheShapedPositionBetweenFromAndTo) {
  BatchParams b;
  b.animPingpong = false;
  b.animHold = 0.0f;
  b.animEase = "linear";
  b.animFrom = 2.0f;
  b.animTo = 4.0f;
  // Linear easing: 0.25 of the span 2 to 4 is 2 + 0.25 * 2 = 2.5.
  EXPECT_FLOAT_EQ(anim_track_value(b, 0.25f), 2.5f);
  b.animEase = "in";  // cubic in: 0.5^3
  EXPECT_FLOAT_EQ(anim_track_value(b, 0.5f), 2.0f + 0.125f * 2.0f);
  b.animPingpong = true;  // 0.25 shapes to 0.5 going up, as does 0.75 coming down
  EXPECT_FLOAT_EQ(anim_track_value(b, 0.25f), anim_track_value(b, 0.75f));
}

// Only the target, a linear ease and the end values are set, so every other batch field keeps its
// default.
BatchParams linear_batch(std::string target, float from, float to) {
  BatchParams b;
  b.animTarget = std::move(target);
  b.animEase = "linear";
  b.animFrom = from;
  b.animTo = to;
  return b;
}

TEST(ApplyAnimation, TargetsWriteTheirSettings) {
  const ImgParams base;
  struct Case {
    const char* target;
    float v;
    ImgParams want;
  };
  // Each expected value is a copy of the default settings with only the listed fields edited, so
  // an equality check also proves that nothing else moved.
  auto with = [&](auto edit) {
    ImgParams img = base;
    edit(img);
    return img;
  };
  // Rotate maps v onto a full turn: 0.25 becomes 90 degrees. Echo maps 0.5 to 10 degrees of
  // rotation. Stagger, none and unknown targets leave the settings untouched.
  const Case cases[] = {
      {"wave", 0.3f, with([](ImgParams& i) { i.slicePos = 0.3f; i.zoneRatio = 0.3f; })},
      {"slices", 0.3f, with([](ImgParams& i) { i.slicePos = 0.3f; })},
      {"zone", 0.3f, with([](ImgParams& i) { i.zoneRatio = 0.3f; })},
      {"rotate", 0.25f, with([](ImgParams& i) { i.geomAngle = 90.0f; })},
      {"rotate", 1.0f, with([](ImgParams& i) { i.geomAngle = 360.0f; })},
      {"flow", 0.7f, with([](ImgParams& i) { i.flowPhase = 0.7f; })},
      {"echo", 0.5f, with([](ImgParams& i) { i.echoRot = 10.0f; })},
      {"stagger", 0.5f, base},
      {"none", 0.5f, base},
      {"unknown", 0.5f, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ImgParams img = base;
    (void)apply_animation(img, linear_batch(c.target, 0.0f, 1.0f), c.v, 0.5f);
    EXPECT_EQ(img, c.want);
  }
}

TEST(ApplyAnimation, StaggerPhaseMovesOnlyForStaggerOrAStaggerAmount) {
  struct Case {
    const char* target;
    float stagger;
    float want;
  };
  // The phase passed in, 0.4, comes back when the target is stagger or the stagger amount is above
  // zero; otherwise the result is 1.
  const Case cases[] = {
      {"stagger", 0.0f, 0.4f},  // the stagger target moves the phase on its own
      {"wave", 0.0f, 1.0f},     // any other target without stagger stays at rest
      {"none", 0.0f, 1.0f},
      {"wave", 0.5f, 0.4f},
      {"none", 0.1f, 0.4f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " stagger " << c.stagger);
    BatchParams b = linear_batch(c.target, 0.0f, 1.0f);
    b.animStagger = c.stagger;
    ImgParams img;
    EXPECT_FLOAT_EQ(apply_animation(img, b, 0.9f, 0.4f), c.want);
  }
}

TEST(ApplyAnimation, TracksInterpolateWithTheSameEasing) {
  BatchParams b = linear_batch("none", 0.0f, 1.0f);
  b.animEase = "in";
  // The key with no matching setting sits between two real ones, so a skip that ended the loop
  // early would leave echo_rot unwritten.
  b.animTracks = {AnimTrack{"bright", "Brightness", -10.0f, 30.0f},
                  AnimTrack{"no_such_setting", "?", 0.0f, 5.0f},
                  AnimTrack{"echo_rot", "Echo", 0.0f, 100.0f}};
  ImgParams img;
  const ImgParams before = img;
  (void)apply_animation(img, b, 0.0f, 0.5f);
  const float e = quorvane_core::params::ease(quorvane_core::params::ease_id("in"), 0.5f);
  // Brightness runs from -10 to 30, a span of 40, scaled by the eased 0.5.
  EXPECT_FLOAT_EQ(img.bright, -10.0f + e * 40.0f);
  EXPECT_FLOAT_EQ(img.echoRot, e * 100.0f);  // not clamped to the slider's range
  ImgParams rest = img;
  rest.bright = before.bright;
  rest.echoRot = before.echoRot;
  EXPECT_EQ(rest, before);  // the unknown key changed nothing
}

TEST(ApplyAnimation, EndsOfTheFloatRangeGiveFiniteValuesThatAreSavedWhole) {
  // Both ends are legal in a file, but the span between them is beyond any float.
  BatchParams b = linear_batch("rotate", -3e38f, 3e38f);
  b.animTracks = {AnimTrack{"bright", "Brightness", -3e38f, 3e38f},
                  AnimTrack{"echo_rot", "Echo", 3e38f, -3e38f}};
  // These easings are sampled at 41 evenly spaced points; the ones named overshoot, elastic and
  // bounce let the eased fraction reach values the linear one does not.
  for (const char* easing : {"linear", "overshoot", "elastic", "bounce"}) {
    SCOPED_TRACE(easing);
    b.animEase = easing;
    for (int i = 0; i <= 40; ++i) {
      const float x = static_cast<float>(i) / 40.0f;
      SCOPED_TRACE(x);
      const float v = anim_track_value(b, x);
      ImgParams img;
      (void)apply_animation(img, b, v, shape(x, b));
      for (const float written : {v, img.geomAngle, img.bright, img.echoRot}) EXPECT_TRUE(std::isfinite(written));
    }
  }
  b.animEase = "linear";
  EXPECT_FLOAT_EQ(anim_track_value(b, 0.25f), 0.0f);  // halfway there, at ping-pong's quarter
  ImgParams img;
  (void)apply_animation(img, b, 0.0f, 0.75f);
  // At 0.75, -3e38 + 0.75 * 6e38 gives 1.5e38, which fits in a float.
  EXPECT_FLOAT_EQ(img.bright, 1.5e38f);
  EXPECT_FLOAT_EQ(img.echoRot, -1.5e38f);

  // What playback leaves in the document is what the next start reads back.
  quorvane_core::params::State state;
  // A state holding the same batch and the animated settings at 0.4 is saved and loaded back, and
  // must compare equal as a whole.
  state.batch = b;
  (void)apply_animation(state.img, b, anim_track_value(b, 0.4f), shape(0.4f, b));
  const test::TempDir dir("timeline");
  store::save_last_state(dir.path(), state);
  EXPECT_EQ(store::load_last_state(dir.path()), state);
}

TEST(PlotCurves, HoldOneSamplePerStepWithTheLastFoldedOntoTheFirst) {
  BatchParams b = linear_batch("stagger", 5.0f, 9.0f);
  b.animPingpong = false;
  b.animHold = 0.0f;
  // The range 0 to plot_samples is inclusive, which gives 161 samples. Sample 80 sits at x 0.5,
  // where 5 + 0.5 * 4 = 7.
  const std::vector<float> values = anim_sample_frames(b, plot_samples, 0, plot_samples);
  const std::vector<float> eased = anim_frame_curve(0.0f, b, plot_samples, 0, plot_samples);
  ASSERT_EQ(values.size(), 161u);
  ASSERT_EQ(eased.size(), 161u);
  EXPECT_FLOAT_EQ(values[80], 7.0f);
  EXPECT_FLOAT_EQ(values[160], values[0]);  // x = 1 shapes to 0
  // the eased curve stays in 0..1 whatever from and to are
  EXPECT_FLOAT_EQ(eased[40], 0.25f);
  EXPECT_FLOAT_EQ(eased[160], 0.0f);
  // Both ends of a range are included: 10 to 12 gives 3 samples, and a start after the end gives
  // none.
  EXPECT_EQ(anim_sample_frames(b, plot_samples, 10, 12).size(), 3u);
  EXPECT_TRUE(anim_frame_curve(0.0f, b, plot_samples, 5, 4).empty());
}

}  // namespace
}  // namespace quorvane::shell
