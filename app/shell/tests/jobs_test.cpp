/*
 * Tests the helpers behind batch jobs. Among them are the parsing of angle lists, the frame counts
 * for animations and videos, where each frame falls in a cycle, and the angle for each batch step.
 * Others name frames, films and composites, including how a long stem is cut to fit the name limit
 * while the number stays readable. The ffmpeg argument list for turning frames into a film is
 * checked too.
 */
#include "app/shell/jobs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/io/files.h"
#include "core/unicode.h"

namespace quorvane::shell {
namespace {

using exports::ExportFile;
using quorvane_core::params::BatchParams;

TEST(AngleList, KeepsTheNumbersBetweenSeparators) {
  struct Case {
    std::string_view text;
    std::vector<float> want;
  };
  // A token that is not a whole number ("x", "2x") or does not fit a float ("1e99") is dropped,
  // not fatal. Empty fields are skipped, and no-break and ideographic spaces separate like commas.
  const Case cases[] = {
      {"15, 45, 75", {15, 45, 75}},
      {"15;;x;45", {15, 45}},
      {"", {}},
      {" \t7\n8 ", {7, 8}},
      {"1e1,+2,-3.5", {10, 2, -3.5f}},
      {"15\u00a045\u300075", {15, 45, 75}},  // other white space separates too
      {"1,2x,3", {1, 3}},
      {"1e99,5", {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_f32_list(c.text), c.want);
  }
}

TEST(CompositeOutputList, NamesTheCompositeAfterTheDocumentsStem) {
  std::vector<doc::Doc> docs;
  docs.emplace_back(quorvane_core::params::State{}, "first.png");
  docs.emplace_back(quorvane_core::params::State{}, "photo.final.jpg");
  // Index 1 picks the second document. Its stem ends at the last dot, so "photo.final" gets the
  // suffix.
  const auto list = composite_output_list(docs, 1, {1, 2, 3});
  EXPECT_EQ(list, (std::vector<ExportFile>{{"photo.final_composite.png", {1, 2, 3}, 11}}));
}

TEST(AnimationPlan, FramesWarmUpAndRate) {
  struct Case {
    const char* name;
    float dur, fps;
    bool slit;
    float span;
    AnimationPlan want;
  };
  // Fields are frames, warm-up and rate. Frames are duration times rate, at least one, so 2 s at
  // 12.5 fps gives 25, and at most 100,000. The expected warm-up is the span held between 1 and
  // 240, but no more than four times the frames: span 24 with 1 frame gives 4.
  const Case cases[] = {
      {"3 s at 24 fps", 3.0f, 24.0f, false, 24.0f, {72, 0, 24.0f}},
      {"3 s at 24 fps with slit-scan over 24 frames", 3.0f, 24.0f, true, 24.0f, {72, 24, 24.0f}},
      {"1 s at 4 fps, span 3", 1.0f, 4.0f, true, 3.0f, {4, 3, 4.0f}},
      {"0.05 s at 1 fps still saves one frame", 0.05f, 1.0f, false, 24.0f, {1, 0, 1.0f}},
      {"the warm-up is at most four cycles", 0.1f, 10.0f, true, 24.0f, {1, 4, 10.0f}},
      {"the span is limited to 240", 120.0f, 60.0f, true, 1000.0f, {7200, 240, 60.0f}},
      {"a span below 1 counts as 1", 1.0f, 4.0f, true, 0.0f, {4, 1, 4.0f}},
      {"no duration plays 0.1 s, no rate 1 fps", 0.0f, 0.0f, false, 24.0f, {1, 0, 1.0f}},
      {"at most 100,000 frames", 1e9f, 60.0f, false, 24.0f, {100000, 0, 60.0f}},
      {"12.5 fps", 2.0f, 12.5f, false, 24.0f, {25, 0, 12.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchParams b;
    b.animDur = c.dur;
    b.animFps = c.fps;
    EXPECT_EQ(animation_plan(b, c.slit, c.span), c.want);
  }
}

// Each expected value is ((n - warm-up) mod frames) / frames, wrapped into [0, 1). For n = 0 with
// 72 frames and 24 warm-up, that is -24 mod 72 = 48, so 48/72.
TEST(AnimationPosition, FirstSavedFrameAtZeroAndWarmUpReplaysTheCycleEnd) {
  // 4 frames after 3 warm-up frames: steps 0..2 replay 1/4, 2/4, 3/4, then 0, 1/4, ...
  const float want[] = {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.75f};
  for (std::uint32_t n = 0; n < 7; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FLOAT_EQ(animation_position(n, 4, 3), want[n]);
  }
  EXPECT_FLOAT_EQ(animation_position(0, 72, 0), 0.0f);
  EXPECT_FLOAT_EQ(animation_position(71, 72, 0), 71.0f / 72.0f);
  EXPECT_FLOAT_EQ(animation_position(4, 1, 4), 0.0f);  // one frame: always at 0
  EXPECT_FLOAT_EQ(animation_position(24, 72, 24), 0.0f);
  EXPECT_FLOAT_EQ(animation_position(0, 72, 24), 48.0f / 72.0f);
}

// Past the list the increment counts from step 0, not from the list's end: step 2 gives 10 + 2 * 5
// = 20, and step 3 with no list gives 10 + 3 * -2.5 = 2.5.
TEST(BatchAngle, ListFirstThenIncrement) {
  const std::vector<float> list{15.0f, 45.0f};
  EXPECT_EQ(batch_angle(0, list, 10.0f, 5.0f), 15.0f);
  EXPECT_EQ(batch_angle(1, list, 10.0f, 5.0f), 45.0f);
  EXPECT_EQ(batch_angle(2, list, 10.0f, 5.0f), 20.0f);  // angle0 + 2 inc
  EXPECT_EQ(batch_angle(3, {}, 10.0f, -2.5f), 2.5f);
}

TEST(VideoPlan, FramesFromRateAndRange) {
  struct Case {
    const char* name;
    float fps, start, end;
    std::uint32_t max_frames;
    float duration;
    VideoPlan want;
  };
  // Fields are rate, end, frames and cap. With no end, or an end before the start, the end is the
  // clip's duration. The frames are the span times the rate, rounded up: (1.35 - 1) * 10 = 3.5
  // gives 4. There is at least one frame, and never more than the cap. The rate is at least 0.1
  // and the cap at least 1.
  const Case cases[] = {
      {"10 s at 12 fps from 2 s to the end", 12.0f, 2.0f, 0.0f, 300, 10.0f, {12.0f, 10.0f, 96, 300}},
      {"capped by the maximum", 12.0f, 2.0f, 0.0f, 50, 10.0f, {12.0f, 10.0f, 50, 50}},
      {"an explicit end", 10.0f, 1.0f, 1.35f, 300, 10.0f, {10.0f, 1.35f, 4, 300}},  // ceil(3.5)
      {"an end before the start reads to the end", 5.0f, 4.0f, 3.0f, 300, 10.0f, {5.0f, 10.0f, 30, 300}},
      {"nothing to read still expects one", 12.0f, 20.0f, 0.0f, 300, 10.0f, {12.0f, 10.0f, 1, 300}},
      {"unknown duration", 12.0f, 0.0f, 0.0f, 300, 0.0f, {12.0f, 0.0f, 1, 300}},
      {"rate and cap have floors", 0.0f, 0.0f, 0.0f, 0, 20.0f, {0.1f, 20.0f, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchParams b;
    b.fps = c.fps;
    b.start = c.start;
    b.end = c.end;
    b.maxFrames = c.max_frames;
    EXPECT_EQ(video_plan(b, c.duration), c.want);
  }
}

TEST(JobNames, FramesMoviesAndRates) {
  // Frame numbers are padded to four digits, and a longer number simply grows.
  EXPECT_EQ(anim_frame_name("demo", 1), "demo_anim_0001.png");
  EXPECT_EQ(anim_frame_name("demo", 72), "demo_anim_0072.png");
  EXPECT_EQ(anim_frame_name("a b", 12345), "a b_anim_12345.png");
  EXPECT_EQ(anim_movie_name("demo"), "demo_anim.mp4");
  EXPECT_EQ(video_frame_name("clip", 1), "clip_0001.png");
  // Trailing zeros are dropped and at most three decimals are kept: 23.976025 gives "23.976".
  EXPECT_EQ(rate_text(24.0f), "24");
  EXPECT_EQ(rate_text(12.5f), "12.5");
  EXPECT_EQ(rate_text(29.97f), "29.97");
  EXPECT_EQ(rate_text(24000.0f / 1001.0f), "23.976");  // 23.976025 as a float
  // Each '%' is doubled, so ffmpeg's printf-style pattern reads it literally.
  EXPECT_EQ(escape_pattern("100% a%b%%"), "100%% a%%b%%%%");
}

TEST(JobNames, ALongStemIsCutSoEveryNameFitsAndKeepsItsNumber) {
  // 243 bytes, as a picture or clip name of 247 with its extension; and a stem of
  // two-byte letters, which is never cut inside one.
  std::string letters;
  // 126 two-byte letters make a 252-byte stem.
  for (int i = 0; i < 126; ++i) letters += "\xC3\xA9";
  for (const std::string& stem : {std::string(243, 's'), letters}) {
    SCOPED_TRACE(stem.size());
    std::vector<std::string> names;
    // 10000 and max_animation_frames are wider than four digits; the stem has to be cut short
    // enough for the widest number too.
    for (const std::uint32_t n : {1u, 2u, 9999u, 10000u, max_animation_frames}) {
      names.push_back(anim_frame_name(stem, n));
      names.push_back(video_frame_name(stem, n));
    }
    names.push_back(anim_movie_name(stem));
    std::vector<doc::Doc> docs;
    docs.emplace_back(quorvane_core::params::State{}, stem + ".png");
    names.push_back(composite_output_list(docs, 0, {}).front().name);
    // A video frame's own composite keeps the frame's number.
    docs.emplace_back(quorvane_core::params::State{}, video_frame_name(stem, 12));
    const std::string frame_composite =
        composite_output_list(docs, 1, {}, video_frame_kept(docs[1].file_stem())).front().name;
    EXPECT_TRUE(frame_composite.ends_with("_0012_composite.png")) << frame_composite;
    names.push_back(frame_composite);
    for (const std::string& name : names) {
      // Each name must fit the limit, stay valid UTF-8 (no cut inside a letter) and start with the
      // stem's first 200 bytes.
      EXPECT_LE(name.size(), files::kMaxNameBytes) << name;
      EXPECT_TRUE(quorvane_core::unicode::valid_utf8(name)) << name;
      EXPECT_TRUE(name.starts_with(stem.substr(0, 200))) << name;
    }
    // Every frame of one animation has the same stem, the one of the film and of the
    // pattern ffmpeg reads the frames with.
    const std::string first = anim_frame_name(stem, 1);
    // The base is frame 1's name minus its fixed suffix. The last frame, the film and the input
    // pattern must all share it.
    const std::string base = first.substr(0, first.size() - std::string_view("_anim_0001.png").size());
    EXPECT_EQ(anim_frame_name(stem, max_animation_frames), base + "_anim_" +
                                                              std::to_string(max_animation_frames) + ".png");
    EXPECT_EQ(anim_movie_name(stem), base + "_anim.mp4");
    const std::vector<std::string> args = ffmpeg_movie_args("/out", stem, 24.0f, 1);
    // Argument 8 is the input pattern that follows "-i".
    EXPECT_EQ(args[8], "/out/" + base + "_anim_%04d.png");
  }
}

TEST(JobNames, AnAnimationNumberedOrInAShortNamedFolderKeepsOneSequence) {
  const std::string stem(250, 's');
  struct Case {
    const char* name;
    AnimNaming naming;
    std::string frame, film, pattern;
  };
  // AnimNaming holds the byte limit and a number, 0 for none, that is appended after the frame
  // number and to the film. At limit 143 the stem is cut to 127, and 3 bytes shorter when "_12"
  // must fit.
  const Case cases[] = {
      {"numbered", {255, 2}, "demo_anim_0007_2.png", "demo_anim_2.mp4", "/out/demo_anim_%04d_2.png"},
      {"a folder of 143-byte names", {143, 0}, stem.substr(0, 127) + "_anim_0007.png",
       stem.substr(0, 127) + "_anim.mp4", "/out/" + stem.substr(0, 127) + "_anim_%04d.png"},
      {"both, with a two-digit number", {143, 12}, stem.substr(0, 124) + "_anim_0007_12.png",
       stem.substr(0, 124) + "_anim_12.mp4", "/out/" + stem.substr(0, 124) + "_anim_%04d_12.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view from = c.frame.starts_with("demo") ? std::string_view("demo") : std::string_view(stem);
    EXPECT_EQ(anim_frame_name(from, 7, c.naming), c.frame);
    EXPECT_LE(anim_frame_name(from, max_animation_frames, c.naming).size(), c.naming.limit);
    EXPECT_EQ(anim_movie_name(from, c.naming), c.film);
    const std::vector<std::string> args = ffmpeg_movie_args("/out", from, 24.0f, 7, c.naming);
    EXPECT_EQ(args[8], c.pattern);
    EXPECT_EQ(args.back(), "/out/" + c.film);
    // The number a frame's name bears, and none for other names.
    EXPECT_EQ(anim_frame_number(c.frame, from, c.naming), std::optional<std::uint32_t>(7));
    EXPECT_EQ(anim_frame_number(anim_frame_name(from, 12345, c.naming), from, c.naming),
              std::optional<std::uint32_t>(12345));
    EXPECT_EQ(anim_frame_number(c.film, from, c.naming), std::nullopt);
    EXPECT_EQ(anim_frame_number(anim_frame_name(from, 7, {c.naming.limit, 3}), from, c.naming), std::nullopt);
    // Under whichever naming.
    EXPECT_EQ(anim_frame_of(c.frame, from, c.naming.limit), (AnimFrame{c.naming, 7}));
    EXPECT_EQ(anim_frame_of(anim_frame_name(from, 7, {c.naming.limit, 3}), from, c.naming.limit),
              (AnimFrame{{c.naming.limit, 3}, 7}));
    EXPECT_EQ(anim_frame_of(c.film, from, c.naming.limit), std::nullopt);
  }
  // These are refused: three-digit padding, frame zero, a non-digit, another extension, an empty
  // number and a name with no animation part.
  for (const char* other : {"demo_anim_007.png", "demo_anim_0000.png", "demo_anim_x001.png", "demo_anim_0001.jpg",
                            "demo_anim_.png", "demo.png"}) {
    EXPECT_EQ(anim_frame_number(other, "demo"), std::nullopt) << other;
    EXPECT_EQ(anim_frame_of(other, "demo", 255), std::nullopt) << other;
  }
  // A suffix of 1, a padded suffix, two suffixes, an empty suffix or a film-style name ending in
  // .png are refused.
  for (const char* other : {"demo_anim_0001_1.png", "demo_anim_0001_02.png", "demo_anim_0001_2_2.png",
                            "demo_anim_0001_.png", "demo_anim_2.png"}) {
    EXPECT_EQ(anim_frame_of(other, "demo", 255), std::nullopt) << other;
  }
}

TEST(JobNames, AVideoFramesNumberIsWhatItsFilesKeep) {
  // The kept part is the underscore plus the digits: "_0012" is 5 bytes and "_12345" is 6.
  EXPECT_EQ(video_frame_kept("clip_0012"), 5u);
  EXPECT_EQ(video_frame_kept("my_clip_12345"), 6u);
  // The frame's name is made and cut as every output's: the stem gives way to the
  // number, and the file names made from it cut the stem to fit themselves.
  EXPECT_EQ(video_frame_name("clip\tname", 1), "clip_name_0001.png");
  const std::string frame = video_frame_name(std::string(300, 'c'), 9);
  // 246 + "_0009.png" = 255 bytes: the stem gives way and the number stays.
  EXPECT_EQ(frame, std::string(246, 'c') + "_0009.png");
  const std::string_view frame_stem = std::string_view(frame).substr(0, frame.size() - 4);
  EXPECT_EQ(video_frame_kept(frame_stem), 5u);
  quorvane_core::params::ImgParams img;
  img.mode = "k";
  const auto plates = exports::png_plates(exports::Plates{2, 1, {{0, 255}}}, {img, frame_stem, {}, 5});
  ASSERT_TRUE(plates.ok()) << plates.error();
  ASSERT_EQ(plates->size(), 1u);
  // The plate name cuts the stem again, to 240, but the 5 kept bytes survive: 240 + 15 = 255.
  EXPECT_EQ(plates->front().name, std::string(240, 'c') + "_0009_trame.png");
}

TEST(JobNames, SkippedPicturesAreNamedUpToAFew) {
  const std::vector<std::string> three{"a.png", "b é.jpg", "c.tif"};
  // The second argument is the total count. When it exceeds the names given, " …" is appended.
  EXPECT_EQ(skipped_names_text(three, 3), "a.png, b é.jpg, c.tif");
  EXPECT_EQ(skipped_names_text(three, 40), "a.png, b é.jpg, c.tif …");
  EXPECT_EQ(skipped_names_text(std::span(three).first(1), 1), "a.png");
  EXPECT_EQ(skipped_names_text({}, 0), "");
}

TEST(FfmpegMovieArgs, AbsolutePathsEscapedPatternAndFrameCount) {
  const std::vector<std::string> want{"-y",
                                      "-v",
                                      "error",
                                      "-framerate",
                                      "12.5",
                                      "-start_number",
                                      "1",
                                      "-i",
                                      "/out/50%%/st%%em_anim_%04d.png",
                                      "-vf",
                                      "scale=trunc(iw/2)*2:trunc(ih/2)*2",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-frames:v",
                                      "24",
                                      "/out/50%/st%em_anim.mp4"};
  // Only the input pattern doubles '%', in both the folder and the stem; the output film path is
  // taken as it is. The scale filter rounds each side down to an even size, which yuv420p needs.
  EXPECT_EQ(ffmpeg_movie_args("/out/50%", "st%em", 12.5f, 24), want);
}

}  // namespace
}  // namespace quorvane::shell
