#pragma once
// The parameter model: plain value records with complete defaults that every
// other part of the program takes as input. Nothing here clamps; each consumer
// clamps what it uses.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

  // Plates, underbase included (never more than four).
  unsigned n_plates_total() const;
  // One name per plate, for file names, layers, captions and labels.
  std::vector<std::string> plate_names() const;
  // One RGB colour (0..1, not linearised) per ink plate; none for the underbase.
  std::vector<std::array<float, 3>> ink_colors() const;
  // Screen angle in degrees per plate index; indices without a plate hold 0.
  std::array<float, 4> plate_angles() const;
  // The warp stages in the order the render applies them.
  std::vector<std::string> warp_order_clean() const;
  // Stores `value` in the field named by an animation target id; other ids do nothing.
  void anim_set(const std::string& id, float value);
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

// The eased progress of curve `kind` (an easing id, rounded; 3 for ids outside
// 0..7) at t, clamped to 0..1 first: 0 linear, 1 cubic in, 2 cubic out,
// 3 cubic in-out, 4 back out, 5 elastic out, 6 bounce out, 7 six steps.
float ease(float kind, float t);

// The easing id of an easing name ("linear" ... "steps", exact text); 3 for any other name.
float ease_id(std::string_view name);

}  // namespace quorvane_core::params

// JSON form of the pattern records: keys in declaration order.
#include "core/json/record.h"

namespace quorvane_core::params {

// Deterministic debug text of the error-diffusion settings, part of the render's
// cache key: DitherParams { algo: "fs", serpentine: true, strength: 1.0 }
std::string debug_text(const dither::DitherParams& p);

}  // namespace quorvane_core::params

namespace quorvane_core::json {

template <>
struct Record<lines::LinesParams> {
  using R = lines::LinesParams;
  static constexpr std::string_view name = "LinesParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("preset", &R::preset), field("period", &R::period),     field("wavAmp", &R::wavAmp),
      field("wavScale", &R::wavScale), field("irregular", &R::irregular), field("cross", &R::cross),
      field("crossDir", &R::crossDir), field("crossRatio", &R::crossRatio)};
};

template <>
struct Record<spirals::SpiralParams> {
  using R = spirals::SpiralParams;
  static constexpr std::string_view name = "SpiralParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("preset", &R::preset),         field("arms", &R::arms),   field("armsRandom", &R::armsRandom),
      field("wrap", &R::wrap),             field("wrapRandom", &R::wrapRandom), field("dir", &R::dir),
      field("align", &R::align),           field("spacing", &R::spacing),       field("radius", &R::radius)};
};

template <>
struct Record<rocker::RockerParams> {
  using R = rocker::RockerParams;
  static constexpr std::string_view name = "RockerParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("preset", &R::preset), field("passes", &R::passes), field("pitch", &R::pitch),
      field("bite", &R::bite),     field("width", &R::width),   field("elong", &R::elong),
      field("jitter", &R::jitter), field("depthVar", &R::depthVar)};
};

template <>
struct Record<flow::FlowParams> {
  using R = flow::FlowParams;
  static constexpr std::string_view name = "FlowParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("sep", &R::sep),     field("smooth", &R::smooth),         field("blur", &R::blur),
      field("cross", &R::cross), field("crossRatio", &R::crossRatio), field("maxLen", &R::maxLen),
      field("cohPow", &R::cohPow)};
};

template <>
struct Record<am::AmParams> {
  using R = am::AmParams;
  static constexpr std::string_view name = "AmParams";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("shape", &R::shape), field("cell", &R::cell), field("aspect", &R::aspect)};
};

template <>
struct Record<dither::DitherParams> {
  using R = dither::DitherParams;
  static constexpr std::string_view name = "DitherParams";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("algo", &R::algo), field("serpentine", &R::serpentine), field("strength", &R::strength)};
};

template <>
struct Record<bluenoise::BlueParams> {
  using R = bluenoise::BlueParams;
  static constexpr std::string_view name = "BlueParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("sigma", &R::sigma)};
};

template <>
struct Record<bluenoise::CustomParams> {
  using R = bluenoise::CustomParams;
  static constexpr std::string_view name = "CustomParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("equalize", &R::equalize)};
};

template <>
struct Record<params::PatParams> {
  using R = params::PatParams;
  static constexpr std::string_view name = "PatParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("mode", &R::mode),
      field("w", &R::w),
      field("h", &R::h),
      field("seed", &R::seed),
      field("preset", &R::preset),
      field("F", &R::F),
      field("K", &R::K),
      field("Dv", &R::Dv),
      field("size", &R::size),
      field("time", &R::time),
      field("seeds", &R::seeds),
      field("noise", &R::noise),
      field("sp", &R::sp),
      field("ln", &R::ln),
      field("bc", &R::bc),
      field("fl", &R::fl),
      field("am", &R::am),
      field("ed", &R::ed),
      field("bn", &R::bn),
      field("cu", &R::cu),
      field("linkWH", &R::linkWH),
      field("dotSpacing", &R::dotSpacing),
      field("dotStrength", &R::dotStrength),
      field("dotArea", &R::dotArea),
      field("seedsOn", &R::seedsOn),
      field("voidsOn", &R::voidsOn),
      field("invertPat", &R::invertPat),
      field("interp", &R::interp),
      field("_preset", &R::_preset, omit_absent)};
};

template <>
struct Record<params::Ink> {
  using R = params::Ink;
  static constexpr std::string_view name = "Ink";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("name", &R::name), field("hex", &R::hex), field("angle", &R::angle)};
};

template <>
struct Record<params::ImgParams> {
  using R = params::ImgParams;
  static constexpr std::string_view name = "ImgParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("mode", &R::mode),
      field("angle", &R::angle),
      field("lpi", &R::lpi),
      field("dpi", &R::dpi),
      field("scale", &R::scale),
      field("bright", &R::bright),
      field("contrast", &R::contrast),
      field("gamma", &R::gamma),
      field("sharpen", &R::sharpen),
      field("sharpR", &R::sharpR),
      field("clean", &R::clean),
      field("round", &R::round),
      field("shadows", &R::shadows),
      field("highlights", &R::highlights),
      field("invert", &R::invert),
      field("autoTone", &R::autoTone),
      field("sep", &R::sep),
      field("warpOrder", &R::warpOrder),
      field("mirrorMode", &R::mirrorMode),
      field("kaleidoN", &R::kaleidoN),
      field("geomAngle", &R::geomAngle),
      field("geomCx", &R::geomCx),
      field("geomCy", &R::geomCy),
      field("polarMode", &R::polarMode),
      field("polarTwist", &R::polarTwist),
      field("polarZoom", &R::polarZoom),
      field("flowOn", &R::flowOn),
      field("flowAmp", &R::flowAmp),
      field("flowScale", &R::flowScale),
      field("flowSeed", &R::flowSeed),
      field("flowPhase", &R::flowPhase),
      field("flowSwirl", &R::flowSwirl),
      field("echoOn", &R::echoOn),
      field("echoN", &R::echoN),
      field("echoZoom", &R::echoZoom),
      field("echoRot", &R::echoRot),
      field("echoDx", &R::echoDx),
      field("echoDy", &R::echoDy),
      field("echoDecay", &R::echoDecay),
      field("echoMode", &R::echoMode),
      field("slitOn", &R::slitOn),
      field("slitSpan", &R::slitSpan),
      field("slitDir", &R::slitDir),
      field("slitInvert", &R::slitInvert),
      field("cells", &R::cells),
      field("cellCols", &R::cellCols),
      field("cellRows", &R::cellRows),
      field("cellContent", &R::cellContent),
      field("cellShiftX", &R::cellShiftX),
      field("cellShiftY", &R::cellShiftY),
      field("cellShare", &R::cellShare),
      field("cellJitter", &R::cellJitter),
      field("cellZoom", &R::cellZoom),
      field("cellSqueeze", &R::cellSqueeze),
      field("cellSkew", &R::cellSkew),
      field("cellSeed", &R::cellSeed),
      field("cellEdge", &R::cellEdge),
      field("slices", &R::slices),
      field("sliceZoom", &R::sliceZoom),
      field("sliceAmp", &R::sliceAmp),
      field("sliceSize", &R::sliceSize),
      field("slicePos", &R::slicePos),
      field("sliceWidth", &R::sliceWidth),
      field("sliceSeed", &R::sliceSeed),
      field("sliceDir", &R::sliceDir),
      field("sliceLaw", &R::sliceLaw),
      field("pressOn", &R::pressOn),
      field("misreg", &R::misreg),
      field("grain", &R::grain),
      field("pressSeed", &R::pressSeed),
      field("zoneMode", &R::zoneMode),
      field("zonePat", &R::zonePat),
      field("zoneRatio", &R::zoneRatio),
      field("zoneSoft", &R::zoneSoft),
      field("zoneSeed", &R::zoneSeed),
      field("zoneDir", &R::zoneDir),
      field("zoneSize", &R::zoneSize),
      field("zoneCx", &R::zoneCx),
      field("zoneCy", &R::zoneCy),
      field("zoneInvert", &R::zoneInvert),
      field("zoneWidth", &R::zoneWidth),
      field("zoneZoom", &R::zoneZoom),
      field("gcr", &R::gcr),
      field("angles", &R::angles),
      field("plateView", &R::plateView),
      field("offX", &R::offX),
      field("offY", &R::offY),
      field("svgEps", &R::svgEps),
      field("svgSmooth", &R::svgSmooth),
      field("svgOut", &R::svgOut),
      field("maxMpx", &R::maxMpx),
      field("scaleMode", &R::scaleMode),
      field("refW", &R::refW),
      field("batchOut", &R::batchOut),
      field("platePat", &R::platePat),
      field("marks", &R::marks),
      field("press", &R::press),
      field("paper", &R::paper),
      field("inkK", &R::inkK),
      field("choke", &R::choke),
      field("under", &R::under),
      field("underChoke", &R::underChoke),
      field("underAngle", &R::underAngle),
      field("underLo", &R::underLo),
      field("underHi", &R::underHi),
      field("curve", &R::curve),
      field("curveOn", &R::curveOn),
      field("inks", &R::inks)};
};

template <>
struct Record<params::AnimTrack> {
  using R = params::AnimTrack;
  static constexpr std::string_view name = "AnimTrack";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("key", &R::key), field("label", &R::label), field("from", &R::from), field("to", &R::to)};
};

template <>
struct Record<params::BatchParams> {
  using R = params::BatchParams;
  static constexpr std::string_view name = "BatchParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("inc", &R::inc),
      field("angles", &R::angles),
      field("fps", &R::fps),
      field("start", &R::start),
      field("end", &R::end),
      field("maxFrames", &R::maxFrames),
      field("animTarget", &R::animTarget),
      field("animDur", &R::animDur),
      field("animFps", &R::animFps),
      field("animPingpong", &R::animPingpong),
      field("animFrom", &R::animFrom),
      field("animTo", &R::animTo),
      field("animEase", &R::animEase),
      field("animHold", &R::animHold),
      field("animStagger", &R::animStagger),
      field("animOrder", &R::animOrder),
      field("animTracks", &R::animTracks)};
};

template <>
struct Record<params::State> {
  using R = params::State;
  static constexpr std::string_view name = "State";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("pat", &R::pat), field("img", &R::img), field("batch", &R::batch)};
};

}  // namespace quorvane_core::json

namespace quorvane_core::params {

// Merges `patch` into `target` key by key: objects merge recursively; any other
// patch value (null and arrays included) replaces the target's entry whole; when
// either side is not an object the target becomes a copy of the patch. Nothing is removed.
void merge_json(json::Value& target, const json::Value& patch);

// `record` with `patch` applied through its JSON form: every field the patch
// names takes the patch's value, all others keep the record's. Fails with the
// reader's text when the merged tree does not read back (wrong type, out of
// range, or a non-finite f32 in `record`, which is written as null).
template <class R>
Result<R> patched(const R& record, const json::Value& patch) {
  json::Value tree = json::to_value(record);
  merge_json(tree, patch);
  return json::from_value<R>(tree);
}

}  // namespace quorvane_core::params

namespace quorvane_core::params {

// A user-made threshold tile as stored in a project file: one byte per cell,
// rows top to bottom, in padded standard base64.
struct CustomTile {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string data;
  std::string name;
  bool operator==(const CustomTile&) const = default;
};

// One document's parameters, and its user-made tile when it has one.
struct Project {
  std::string app = "quorvane";
  std::uint32_t version = 2;
  PatParams pat;
  ImgParams img;
  BatchParams batch;
  std::optional<CustomTile> customTile;  // left out of the file when absent
  bool operator==(const Project&) const = default;
};

// Largest side of a custom tile read from a file.
inline constexpr std::uint32_t max_custom_tile_side = 4096;

// The tile of `values` (row-major, w * h, nominally 0..1): each value becomes
// the byte round(v * 255), limited to 0..255. Precondition: values.size() == w * h.
CustomTile make_custom_tile(std::span<const float> values, std::uint32_t w, std::uint32_t h, std::string name);

// The cell values byte / 255 of a tile; fails with a French text when a side is
// 0 or above `max_custom_tile_side`, the data is not canonical base64, or it
// does not hold exactly w * h bytes.
Result<std::vector<float>> custom_tile_values(const CustomTile& tile);

// Reads a project file's text (byte-order marks already removed). Fails with
// the reader's text, when "app" is not one of the accepted writers
// ("quorvane", "kestrilon", "dorvish"; a missing "app" counts as "quorvane"),
// or when its custom tile does not decode to its stated size.
Result<Project> read_project(std::string_view text);

}  // namespace quorvane_core::params

namespace quorvane_core::json {

template <>
struct Record<params::CustomTile> {
  using R = params::CustomTile;
  static constexpr std::string_view name = "CustomTile";
  static constexpr bool has_default = false;
  static constexpr auto fields =
      std::tuple{field("w", &R::w), field("h", &R::h), field("data", &R::data), field("name", &R::name)};
};

template <>
struct Record<params::Project> {
  using R = params::Project;
  static constexpr std::string_view name = "Project";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("app", &R::app),     field("version", &R::version), field("pat", &R::pat),
                 field("img", &R::img),     field("batch", &R::batch),
                 field("customTile", &R::customTile, omit_absent)};
};

}  // namespace quorvane_core::json
