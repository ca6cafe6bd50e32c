#pragma once
// The parameter model: plain value records with complete defaults that every
// other part of the program takes as input. Nothing here clamps; each consumer
// clamps what it uses. Their JSON form is in params_json.h, the plate list in
// plates.h, easing and animation targets in easing.h, the project file in
// project.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/am.h"
#include "core/bluenoise.h"
#include "core/dither.h"
#include "core/flow.h"
#include "core/lines.h"
#include "core/rocker.h"
#include "core/spirals.h"

namespace quorvane_core::params {

// The pattern generator's settings: which generator builds the threshold tile,
// the tile's size, the seed, every generator's settings and the dot structure.
struct PatParams {
  std::string mode = "rd";  // "rd", "ln", "sp", "bc", "fl", "am", "ed", "bn", "cu"
  std::uint32_t w = 256;
  std::uint32_t h = 256;
  std::int64_t seed = 1;  // generators use its low 32 bits
  std::string preset = "worms";
  float F = 0.046f;
  float K = 0.065f;
  float Dv = 0.5f;
  float size = 0.5f;
  float time = 8.0f;  // thousands of simulation steps
  float seeds = 1.0f;
  float noise = 0.0f;
  spirals::SpiralParams sp;
  lines::LinesParams ln;
  rocker::RockerParams bc;
  flow::FlowParams fl;
  am::AmParams am;
  dither::DitherParams ed;
  bluenoise::BlueParams bn;
  bluenoise::CustomParams cu;
  bool linkWH = true;
  float dotSpacing = 5.0f;  // output pixels
  float dotStrength = 0.5f;
  std::uint32_t dotArea = 4;  // output pixels
  bool seedsOn = true;
  bool voidsOn = true;
  bool invertPat = false;
  std::string interp = "nearest";
  std::optional<std::string> _preset;  // plate preset that produced this record
  bool operator==(const PatParams&) const = default;
};

// One spot ink.
struct Ink {
  std::string name = "Black";
  std::string hex = "#000000";
  float angle = 45.0f;  // screen angle in degrees
  bool operator==(const Ink&) const = default;
};

// A document's image, plate, effect and output settings (108 JSON keys, in this order).
struct ImgParams {
  std::string mode = "k";
  float angle = 0.0f;
  float lpi = 10.0f;
  float dpi = 300.0f;
  float scale = 100.0f;
  float bright = 0.0f;
  float contrast = 0.0f;
  float gamma = 1.0f;
  float sharpen = 0.0f;
  float sharpR = 1.5f;
  float clean = 0.0f;
  float round = 0.0f;
  float shadows = 0.0f;
  float highlights = 0.0f;
  bool invert = false;
  bool autoTone = false;
  std::string sep = "auto";
  std::vector<std::string> warpOrder = {"mirror", "polar", "cells", "slices", "flow"};
  std::string mirrorMode = "off";
  float kaleidoN = 6.0f;
  float geomAngle = 0.0f;
  float geomCx = 0.5f;
  float geomCy = 0.5f;
  std::string polarMode = "off";
  float polarTwist = 0.0f;
  float polarZoom = 1.0f;
  bool flowOn = false;
  float flowAmp = 4.0f;
  float flowScale = 120.0f;
  float flowSeed = 1.0f;
  float flowPhase = 0.0f;
  float flowSwirl = 0.0f;
  bool echoOn = false;
  float echoN = 8.0f;
  float echoZoom = 0.9f;
  float echoRot = 4.0f;
  float echoDx = 0.0f;
  float echoDy = 0.0f;
  float echoDecay = 0.85f;
  std::string echoMode = "nest";
  bool slitOn = false;
  float slitSpan = 24.0f;
  std::string slitDir = "v";
  bool slitInvert = false;
  bool cells = false;
  float cellCols = 1.0f;
  float cellRows = 12.0f;
  std::string cellContent = "tile";
  float cellShiftX = 0.0f;
  float cellShiftY = 0.0f;
  float cellShare = 0.5f;
  float cellJitter = 0.0f;
  float cellZoom = 1.0f;
  float cellSqueeze = 1.0f;
  float cellSkew = 0.0f;
  float cellSeed = 1.0f;
  std::string cellEdge = "stretch";
  bool slices = false;
  float sliceZoom = 1.0f;
  float sliceAmp = 12.0f;
  float sliceSize = 24.0f;
  float slicePos = 0.5f;
  float sliceWidth = 0.4f;
  float sliceSeed = 1.0f;
  std::string sliceDir = "h";
  std::string sliceLaw = "random";
  bool pressOn = true;
  float misreg = 0.0f;
  float grain = 0.0f;
  float pressSeed = 1.0f;
  std::string zoneMode = "off";
  std::optional<PatParams> zonePat;
  float zoneRatio = 0.5f;
  float zoneSoft = 0.08f;
  float zoneSeed = 1.0f;
  std::string zoneDir = "h";
  float zoneSize = 40.0f;
  float zoneCx = 0.5f;
  float zoneCy = 0.5f;
  bool zoneInvert = false;
  float zoneWidth = 0.3f;
  float zoneZoom = 1.0f;
  float gcr = 100.0f;
  std::array<float, 4> angles = {15.0f, 75.0f, 0.0f, 45.0f};
  std::int32_t plateView = -1;
  float offX = 0.0f;
  float offY = 0.0f;
  float svgEps = 0.6f;
  bool svgSmooth = true;
  std::string svgOut = "files";
  float maxMpx = 48.0f;
  std::string scaleMode = "abs";
  float refW = 1200.0f;
  std::string batchOut = "plates";
  std::vector<std::optional<PatParams>> platePat = std::vector<std::optional<PatParams>>(4);
  bool marks = false;
  std::string press = "custom";
  std::string paper = "#FFFFFF";
  std::string inkK = "#000000";
  float choke = 0.0f;
  bool under = false;
  float underChoke = 2.0f;
  float underAngle = 22.5f;
  float underLo = 0.1f;
  float underHi = 0.95f;
  std::vector<std::array<float, 2>> curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  bool curveOn = false;
  std::vector<Ink> inks = {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}};
  bool operator==(const ImgParams&) const = default;
};

// One animated image setting of the timeline.
struct AnimTrack {
  std::string key;  // an animation target id
  std::string label;
  float from = 0.0f;
  float to = 0.0f;
  bool operator==(const AnimTrack&) const = default;
};

// Batch, video and timeline settings.
struct BatchParams {
  float inc = 0.0f;
  std::string angles;
  float fps = 12.0f;
  float start = 0.0f;
  float end = 0.0f;
  std::uint32_t maxFrames = 300;
  std::string animTarget = "wave";
  float animDur = 3.0f;
  float animFps = 24.0f;
  bool animPingpong = true;
  float animFrom = 0.0f;
  float animTo = 1.0f;
  std::string animEase = "inout";
  float animHold = 0.15f;
  float animStagger = 0.0f;
  std::string animOrder = "center";
  std::vector<AnimTrack> animTracks;
  bool operator==(const BatchParams&) const = default;
};

// The complete parameter set of one document.
struct State {
  PatParams pat;
  ImgParams img;
  BatchParams batch;
  bool operator==(const State&) const = default;
};

}  // namespace quorvane_core::params
