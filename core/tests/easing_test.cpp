/*
 * Checks the easing helpers: ease maps a progress value through one of eight curves picked by a
 * numeric kind, ease_between interpolates two ends by an eased amount, and ease_id turns a curve
 * name into its kind. It also checks anim_set, which writes one ImgParams field named by a
 * snake_case target id. The last test walks every id from anim_target_ids and compares the JSON of
 * the written parameters with the defaults, so the id list, the setter and the serialisation must
 * agree key for key.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/easing.h"
#include "core/params_json.h"

namespace quorvane_core::params {
namespace {

TEST(Ease, EveryCurveRunsFromZeroToOne) {
  // Kinds 0 to 7 are every curve that ease_id can name.
  for (int k = 0; k <= 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(ease(static_cast<float>(k), 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease(static_cast<float>(k), 1.0f), 1.0f);
    // Progress outside the clip is clamped first.
    EXPECT_FLOAT_EQ(ease(static_cast<float>(k), -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ease(static_cast<float>(k), 2.0f), 1.0f);
  }
}

TEST(Ease, CurvesAtChosenPoints) {
  struct Case {
    float kind;
    float t;
    float expected;
  };
  // Worked values: kind 1 is t^3 (0.125 at 0.5), kind 2 is 1 - (1 - t)^3 (0.875), and kind 3 at
  // 0.25 gives 4 * 0.25^3 = 0.0625. For kind 6 below 1/2.75, 7.5625 * 0.2^2 = 0.3025.
  const std::vector<Case> cases = {
      {0, 0.3f, 0.3f},
      {1, 0.5f, 0.125f},
      {2, 0.5f, 0.875f},
      {3, 0.5f, 0.5f},
      {3, 0.25f, 0.0625f},
      {3, 0.75f, 0.9375f},
      // back out: 1 + 2.70158 u^3 + 1.70158 u^2 with u = -0.5
      {4, 0.5f, 1.0f - 2.70158f / 8.0f + 1.70158f / 4.0f},
      // elastic: 2^-5 sin(4.25 * 2pi/3) + 1
      {5, 0.5f, std::exp2(-5.0f) * std::sin(4.25f * 2.0943952f) + 1.0f},
      {6, 0.2f, 7.5625f * 0.04f},
      {6, 0.5f, 7.5625f * (0.5f - 1.5f / 2.75f) * (0.5f - 1.5f / 2.75f) + 0.75f},
      {6, 0.9f, 7.5625f * (0.9f - 2.25f / 2.75f) * (0.9f - 2.25f / 2.75f) + 0.9375f},
      {7, 0.1f, 0.0f},
      {7, 0.8f, 0.8f},
      {7, 5.0f / 6.0f, 1.0f},
      {7, 0.99f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " t " << c.t);
    EXPECT_NEAR(ease(c.kind, c.t), c.expected, 1e-6f);
  }
}

TEST(Ease, OvershootAndElasticPassAboveOne) {
  float overshoot = 0.0f;
  float elastic_max = 0.0f;
  float elastic_min_late = 2.0f;
  // Samples 101 points from 0 to 1; the elastic curve must dip back below 1 somewhere after t =
  // 0.3.
  for (int i = 0; i <= 100; ++i) {
    const float t = static_cast<float>(i) / 100.0f;
    overshoot = std::fmax(overshoot, ease(4.0f, t));
    elastic_max = std::fmax(elastic_max, ease(5.0f, t));
    if (t > 0.3f && t < 1.0f) elastic_min_late = std::fmin(elastic_min_late, ease(5.0f, t));
  }
  EXPECT_GT(overshoot, 1.05f);
  EXPECT_GT(elastic_max, 1.01f);
  EXPECT_LT(elastic_min_late, 1.0f);
}

TEST(EaseBetween, InterpolatesWithoutOverflow) {
  constexpr float top = std::numeric_limits<float>::max();
  // Worked: -10 + 40 * 0.25 = 0, and 2 + 2 * 1.5 = 5.
  EXPECT_FLOAT_EQ(ease_between(-10.0f, 30.0f, 0.25f), 0.0f);
  EXPECT_FLOAT_EQ(ease_between(2.0f, 4.0f, 1.5f), 5.0f);  // an overshooting easing passes `to`
  // The span of these ends is no float; the values between them are.
  EXPECT_FLOAT_EQ(ease_between(-3e38f, 3e38f, 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(ease_between(-3e38f, 3e38f, 0.75f), 1.5e38f);
  EXPECT_FLOAT_EQ(ease_between(3e38f, -3e38f, 0.0f), 3e38f);
  // Past the float range, the ends of the range.
  EXPECT_EQ(ease_between(-3e38f, 3e38f, 1.1f), top);
  EXPECT_EQ(ease_between(-3e38f, 3e38f, -0.1f), -top);
}

TEST(Ease, KindIsRoundedHalfAwayFromZeroAndFallsBackToInOut) {
  for (const float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.95f}) {
    SCOPED_TRACE(t);
    // 1.5 rounds to 2 and 2.5 to 3; -0.5 rounds to -1, which is out of range like 9 and 1e30 and
    // falls back to kind 3.
    EXPECT_EQ(ease(1.5f, t), ease(2.0f, t));
    EXPECT_EQ(ease(2.5f, t), ease(3.0f, t));
    EXPECT_EQ(ease(-0.5f, t), ease(3.0f, t));
    EXPECT_EQ(ease(9.0f, t), ease(3.0f, t));
    EXPECT_EQ(ease(1e30f, t), ease(3.0f, t));
    // A NaN kind returns t unchanged, which is not the kind 3 fallback.
    EXPECT_EQ(ease(std::numeric_limits<float>::quiet_NaN(), t), t);
  }
}

TEST(EaseId, NamesMapExactly) {
  // Only exact lower-case names map; "Linear", "" and a name with a trailing space all give 3.
  const std::vector<std::pair<std::string, float>> cases = {
      {"linear", 0}, {"in", 1},     {"out", 2},    {"inout", 3}, {"overshoot", 4}, {"elastic", 5},
      {"bounce", 6}, {"steps", 7},  {"Linear", 3}, {"", 3},      {"steps ", 3},
  };
  for (const auto& [name, id] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ease_id(name), id);
  }
}

TEST(AnimSet, WritesOnlyTheNamedTarget) {
  ImgParams p;
  // Only echoN changes; the comparison with a default-built ImgParams would catch any other field
  // being touched.
  anim_set(p, "echo_n", 40.0f);
  ImgParams expected;
  expected.echoN = 40.0f;
  EXPECT_EQ(p, expected);

  anim_set(p, "cell_shift_x", -3.5f);
  expected.cellShiftX = -3.5f;
  anim_set(p, "zone_zoom", 1e9f);
  expected.zoneZoom = 1e9f;
  EXPECT_EQ(p, expected);

  // CamelCase keys, names not in the target list, an empty id and upper case are all ignored,
  // leaving p unchanged.
  for (const char* id : {"echoN", "angle", "lpi", "sharp_r", "cell_cols", "under_angle", "off_x", "plate_view", "", "ECHO_N"}) {
    SCOPED_TRACE(id);
    anim_set(p, id, 77.0f);
    EXPECT_EQ(p, expected);
  }
}

// The JSON key a target id names: each "_" and the letter after it become that letter in capital.
std::string json_key(std::string_view id) {
  std::string key;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '_' && i + 1 < id.size()) {
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(id[++i])));
    } else {
      key += id[i];
    }
  }
  return key;
}

TEST(AnimSet, EveryTargetChangesExactlyTheKeyItNames) {
  const std::vector<std::string_view> ids = anim_target_ids();
  // Exactly 44 targets, with no duplicates, since the set has the same size as the list.
  ASSERT_EQ(ids.size(), 44u);
  EXPECT_EQ(std::set<std::string_view>(ids.begin(), ids.end()).size(), ids.size());
  const json::Object defaults = json::to_value(ImgParams{}).as_object();
  for (const std::string_view id : ids) {
    SCOPED_TRACE(id);
    ImgParams p;
    // 1234.5 is exactly representable as a float, so the JSON value can be compared with ==.
    anim_set(p, id, 1234.5f);
    const json::Value written = json::to_value(p);
    std::vector<std::string> changed;
    for (const auto& [key, value] : written.as_object()) {
      if (value != defaults.at(key)) changed.push_back(key);
    }
    // Exactly one key may differ from the defaults, and it must be the camel-cased form of the id.
    ASSERT_EQ(changed, std::vector<std::string>{json_key(id)});
    EXPECT_EQ(written.find(changed[0])->as_float(), 1234.5);
  }
}

}  // namespace
}  // namespace quorvane_core::params
