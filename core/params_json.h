/*
 * Describes each parameter record to the JSON layer by specializing json::Record with a type name,
 * a default flag and a tuple of field entries, each pairing a key with a member pointer. A nested
 * record is specialized before any record that holds it: the generator settings before PatParams,
 * then PatParams and Ink before ImgParams, AnimTrack before BatchParams, and State last. patched
 * builds on these tables. It writes a record to a JSON tree, merges a patch into that tree with
 * merge_json, and reads the result back as the same type. The reader therefore checks every
 * patched value.
 */
#pragma once
// JSON form of the parameter records: the field table of every record, keys in
// declaration order; JSON merging and patching; the debug text of the dither
// settings.
#include <string>

#include "core/json/record.h"
#include "core/params.h"
#include "core/result.h"

namespace quorvane_core::params {

// Deterministic debug text of the error-diffusion settings, part of the render's
// cache key: DitherParams { algo: "fs", serpentine: true, strength: 1.0 }
std::string debug_text(const dither::DitherParams& p);

}  // namespace quorvane_core::params

namespace quorvane_core::json {

// Line-screen settings, stored under the "ln" key of PatParams.
template <>
struct Record<lines::LinesParams> {
  using R = lines::LinesParams;
  // name holds the record's type name as text, without its namespace.
  static constexpr std::string_view name = "LinesParams";
  // Every specialization in this file sets has_default to true.
  static constexpr bool has_default = true;
  // Each key string equals the member it points to, so the member period is stored under "period".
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
  // Spiral settings under "sp": nine keys, with randomness kept in separate armsRandom and
  // wrapRandom entries beside arms and wrap.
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
  // Rocker settings under the "bc" key of PatParams.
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
  // The keys "cross" and "crossRatio" also appear in LinesParams; each record has its own table,
  // so the shared names do not clash.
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
  // AM cell settings under "am": three keys.
  static constexpr auto fields =
      std::tuple{field("shape", &R::shape), field("cell", &R::cell), field("aspect", &R::aspect)};
};

template <>
struct Record<dither::DitherParams> {
  using R = dither::DitherParams;
  static constexpr std::string_view name = "DitherParams";
  static constexpr bool has_default = true;
  // debug_text prints these same three members in the same order. A member added here does not
  // reach that cache-key text unless debug_text also writes it.
  static constexpr auto fields =
      std::tuple{field("algo", &R::algo), field("serpentine", &R::serpentine), field("strength", &R::strength)};
};

template <>
struct Record<bluenoise::BlueParams> {
  using R = bluenoise::BlueParams;
  static constexpr std::string_view name = "BlueParams";
  static constexpr bool has_default = true;
  // A single-key record; its JSON form is an object holding only "sigma".
  static constexpr auto fields = std::tuple{field("sigma", &R::sigma)};
};

template <>
struct Record<bluenoise::CustomParams> {
  using R = bluenoise::CustomParams;
  static constexpr std::string_view name = "CustomParams";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("equalize", &R::equalize)};
};

// Comes after all eight generator records, because the sp to cu entries below name them.
template <>
struct Record<params::PatParams> {
  using R = params::PatParams;
  static constexpr std::string_view name = "PatParams";
  static constexpr bool has_default = true;
  // _preset is the only field given omit_absent; zonePat and the platePat entries in ImgParams are
  // optional too but carry no such flag.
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

// Inks sit in the inks list of ImgParams. A patch to that list replaces it whole, so the patch
// must carry every ink it keeps.
template <>
struct Record<params::Ink> {
  using R = params::Ink;
  static constexpr std::string_view name = "Ink";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{field("name", &R::name), field("hex", &R::hex), field("angle", &R::angle)};
};

// Follows PatParams and Ink, since zonePat, platePat and inks are made of those records.
template <>
struct Record<params::ImgParams> {
  using R = params::ImgParams;
  static constexpr std::string_view name = "ImgParams";
  static constexpr bool has_default = true;
  // 108 keys, one per ImgParams member. A patch value for a list field such as warpOrder, curve or
  // inks replaces the stored list whole rather than merging into it.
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

// One timeline track. animTracks is a list, so patching it swaps the whole track list.
template <>
struct Record<params::AnimTrack> {
  using R = params::AnimTrack;
  static constexpr std::string_view name = "AnimTrack";
  static constexpr bool has_default = true;
  static constexpr auto fields =
      std::tuple{field("key", &R::key), field("label", &R::label), field("from", &R::from), field("to", &R::to)};
};

// Batch, video and timeline settings; AnimTrack is specialized just above.
template <>
struct Record<params::BatchParams> {
  using R = params::BatchParams;
  static constexpr std::string_view name = "BatchParams";
  static constexpr bool has_default = true;
  // angles here is a text, unlike the four-number angles of ImgParams; the same key holds a
  // different type in each record.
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

// The top-level document record; its three member records all have tables above.
template <>
struct Record<params::State> {
  using R = params::State;
  static constexpr std::string_view name = "State";
  static constexpr bool has_default = true;
  // A stored document is one object with exactly the keys "pat", "img" and "batch".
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
  // The full tree of the record is the merge base, so a patch {"img":{"lpi":20}} on a State
  // changes only img.lpi and leaves pat and batch as written.
  json::Value tree = json::to_value(record);
  // Nested objects merge key by key, while lists are replaced: a patch that gives img.inks one ink
  // leaves exactly one ink.
  merge_json(tree, patch);
  // Type checks happen only here, so a patch {"w":"x"} on a PatParams merges without complaint and
  // fails on the read-back.
  return json::from_value<R>(tree);
}

}  // namespace quorvane_core::params
