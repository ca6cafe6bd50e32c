#pragma once
// The full-screen passes. Each kind is described once, in `pass_table`: its name, its
// fragment program, the texture units that program reads and the C++ record of its
// uniform block. A record mirrors its program's std140 block byte for byte, so it is
// handed to `Gpu::run_pass` as it is. A kind whose row names `NoProgram` is not built
// yet: no pass of that kind runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvane::gpu {

// The full-screen passes, in their numeric order.
// A rectangle of a texture's texels: columns x .. x + w - 1 of rows y .. y + h - 1,
// rows counted from row 0 of the texture as a pass's fragments count them.
struct TexelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const TexelRect&) const = default;
};

enum class PassKind : std::uint8_t { Sim, Resample, Blur, Tone, Half, Clean, Morph, Display };
inline constexpr std::size_t pass_kind_count = 8;

// The four samplers; which one a pass reads a view through is its caller's choice.
enum class Sampler : std::uint8_t { NearestClamp, LinearClamp, NearestRepeat, LinearRepeat };

// A (view, sampler) pair read by a pass: GLSL samplers combine both, so each kind has
// a fixed table of pairs, one per texture unit, in unit order.
struct Binding {
  std::uint8_t view = 0;                  // index into the views of `run_pass`
  std::optional<std::uint8_t> sampler;    // index into its samplers; none for texel loads
};

// Texture unit reading view `view` through sampler `sampler` of the pass.
constexpr Binding unit(std::uint8_t view, std::uint8_t sampler) { return {view, sampler}; }
// Texture unit reading view `view` with exact texel loads, through no sampler.
constexpr Binding texel_load(std::uint8_t view) { return {view, std::nullopt}; }

// Views and samplers a kind takes, and the texture units its program reads them at.
struct PassLayout {
  std::uint8_t views = 0;
  std::uint8_t samplers = 0;
  std::span<const Binding> units;
};

// The uniform block of every pass holds at most this many bytes.
inline constexpr std::size_t uniform_capacity = 512;

// ---------------------------------------------------------------------------
// Uniform records

// One step of Gray-Scott reaction-diffusion on a torus; the state texture holds u in
// red and v in green.
struct SimUniform {
  std::array<float, 2> size{};  // grid width and height
  float f = 0.0f;               // feed rate
  float k = 0.0f;               // kill rate
  float du = 1.0f;              // diffusion rate of u
  float dv = 0.5f;              // diffusion rate of v
  float p0 = 0.0f;
  float p1 = 0.0f;
};
static_assert(sizeof(SimUniform) == 32);
static_assert(offsetof(SimUniform, f) == 8 && offsetof(SimUniform, dv) == 20);

// Source image to output size: a box of samples x samples bilinear reads per pixel.
struct ResampleUniform {
  std::array<float, 2> size{};  // output width and height
  std::array<float, 2> src{};   // source size (informative; the program does not read it)
  std::int32_t gray = 0;        // 1: write Rec. 709 luminance in every colour channel
  std::int32_t samples = 1;     // clamp(ceil(source width / output width), 1, 8)
  std::int32_t p0 = 0;
  std::int32_t p1 = 0;
};
static_assert(sizeof(ResampleUniform) == 32);
static_assert(offsetof(ResampleUniform, gray) == 16 && offsetof(ResampleUniform, samples) == 20);

// One direction of a normalised Gaussian over taps -r .. r.
struct BlurUniform {
  std::array<float, 2> size{};
  std::array<float, 2> dir{1.0f, 0.0f};  // (1, 0) horizontal, (0, 1) vertical
  float sigma = 1.0f;                    // in pixels
  std::int32_t r = 0;                    // radius in pixels
  std::int32_t thresh = 0;               // 1: every component becomes 0 or 1 (>= 0.5)
  std::int32_t p0 = 0;
};
static_assert(sizeof(BlurUniform) == 32);
static_assert(offsetof(BlurUniform, sigma) == 16 && offsetof(BlurUniform, thresh) == 24);

// Flips each bitmap component that fewer than n + 1 pixels of its (2n + 1) square share.
struct CleanUniform {
  std::array<float, 2> size{};
  std::int32_t n = 0;
  std::int32_t p0 = 0;
};
static_assert(sizeof(CleanUniform) == 16 && offsetof(CleanUniform, n) == 8);

// Per channel, dilation (r > 0) or erosion (r < 0) of the bitmap on a disc of radius |r|.
struct MorphUniform {
  std::array<float, 2> size{};
  std::array<float, 2> p0{};
  std::array<std::int32_t, 4> r{};
};
static_assert(sizeof(MorphUniform) == 32 && offsetof(MorphUniform, r) == 16);

// Screening of the four density channels against their threshold tiles, with an
// optional second pattern B switched in by zones.
struct HalfUniform {
  std::array<float, 2> size{};  // render width and height
  std::array<float, 2> sz0{1.0f, 1.0f};  // tile sizes of channels 0 to 3, in texels
  std::array<float, 2> sz1{1.0f, 1.0f};
  std::array<float, 2> sz2{1.0f, 1.0f};
  std::array<float, 2> sz3{1.0f, 1.0f};
  std::int32_t plates = 4;  // 1: one channel in total, written as (bit, 0, 0, 1)
  std::int32_t flip_y = 0;  // bit i: channel i reads its tile upside down (tile rows top-down)
  std::array<float, 4> scale{1.0f, 1.0f, 1.0f, 1.0f};  // output pixels per tile texel
  std::array<float, 4> ang{};                          // radians
  std::array<float, 4> offx{};                         // tile texels
  std::array<float, 4> offy{};
  std::array<std::int32_t, 4> interp{};  // 1: linear tile sampling
  std::array<float, 2> szb{1.0f, 1.0f};  // pattern B's tile size
  std::int32_t zone_mode = 0;            // `half_zone_code`; 0: no zones
  std::int32_t z = 0;
  std::array<float, 4> zone{};   // ratio, soft, seed, max(size, 1)
  std::array<float, 4> zone2{};  // centre x, centre y, pattern B's scale, 1 for linear B
  std::array<std::int32_t, 4> zflags{};  // vertical, inverted, 0, 0
  std::array<float, 4> zone3{};          // wave width, 0, 0, 0
};
static_assert(sizeof(HalfUniform) == 208);
static_assert(offsetof(HalfUniform, plates) == 40 && offsetof(HalfUniform, scale) == 48);
static_assert(offsetof(HalfUniform, interp) == 112 && offsetof(HalfUniform, szb) == 128);
static_assert(offsetof(HalfUniform, zone_mode) == 136 && offsetof(HalfUniform, zone) == 144);
static_assert(offsetof(HalfUniform, zone2) == 160 && offsetof(HalfUniform, zflags) == 176);
static_assert(offsetof(HalfUniform, zone3) == 192);

// Tone processing of the resampled image into ink densities, after the image warps.
// The defaults are a neutral record: levels, contrast and gamma neutral, one ink, no
// underbase, every warp and the echo off, the warp stages in their natural order.
struct ToneUniform {
  std::array<float, 2> size{};  // render width and height
  float bright = 0.0f;          // added after contrast
  float contrast = 1.0f;        // slope about mid grey
  float gamma = 1.0f;           // at least 0.05
  float sharp = 0.0f;           // unsharp amount, 0 for none
  float shadow = 0.0f;          // dot gain in the shadows, fraction
  float high = 0.0f;            // dot gain in the highlights, fraction
  float gcr = 1.0f;             // grey-component replacement, fraction
  float lut_n = 24.0f;          // points per axis of the separation table
  float under_lo = 0.1f;        // lightness where the underbase starts
  float under_hi = 0.95f;       // and where it is full
  std::int32_t mode = 0;        // 0 one ink, 1 four colours, 2 separation table, 3 tone bands
  std::int32_t invert = 0;
  std::int32_t curve_on = 0;
  std::int32_t under_ch = -1;  // channel of the white underbase, -1 for none
  float auto_lo = 0.0f;        // automatic levels: black point, scale, gamma
  float auto_scale = 1.0f;
  float auto_gamma = 1.0f;
  float p0 = 0.0f;
  std::array<float, 4> band_a{};                         // lower band edges per ink
  std::array<float, 4> band_b{1.0f, 1.0f, 1.0f, 1.0f};  // upper band edges per ink
  std::array<float, 4> slice{-1.0f, 1.0f, 0.5f, 1.0f};  // amplitude (-1 off), band px, wave centre, width
  std::array<float, 4> slice2{0.0f, 0.0f, 0.0f, 1.0f};  // seed, direction, law, wave zoom
  std::array<float, 4> cell{};                          // columns (0 off), rows, whole-image content, seed
  std::array<float, 4> cell2{};                         // staircase x, y, share, jitter
  std::array<float, 4> cell3{1.0f, 1.0f, 0.0f, 0.0f};   // zoom, squeeze, skew, edge
  std::array<float, 4> anim{1.0f, 0.0f, 1.0f, 0.0f};    // progress, stagger, order, easing id
  std::array<float, 4> geom{0.0f, 2.0f, 0.0f, 0.0f};    // mirror code, segments, angle (rad), polar code
  std::array<float, 4> geom2{0.5f, 0.5f, 0.0f, 1.0f};   // centre x, y, polar twist, polar zoom
  std::array<float, 4> flow{0.0f, 2.0f, 0.0f, 0.0f};    // amplitude (0 off), cell px, seed, phase
  std::array<float, 4> flow2{};                         // swirl
  std::array<float, 4> echo{0.0f, 1.0f, 0.0f, 0.0f};    // 1 on echo passes, zoom, rotation (rad), decay
  std::array<float, 4> echo2{0.0f, 0.0f, 2.0f, 0.0f};   // offset x, y, blend mode
  std::array<float, 4> order{0.0f, 1.0f, 2.0f, 3.0f};   // warp stage codes 1 to 4
  std::array<float, 4> order2{4.0f, 0.0f, 0.0f, 0.0f};  // warp stage code 5
};
static_assert(sizeof(ToneUniform) == 336);
static_assert(offsetof(ToneUniform, bright) == 8 && offsetof(ToneUniform, under_hi) == 44);
static_assert(offsetof(ToneUniform, mode) == 48 && offsetof(ToneUniform, under_ch) == 60);
static_assert(offsetof(ToneUniform, auto_lo) == 64 && offsetof(ToneUniform, p0) == 76);
static_assert(offsetof(ToneUniform, band_a) == 80 && offsetof(ToneUniform, slice) == 112);
static_assert(offsetof(ToneUniform, cell) == 144 && offsetof(ToneUniform, anim) == 192);
static_assert(offsetof(ToneUniform, geom) == 208 && offsetof(ToneUniform, flow) == 240);
static_assert(offsetof(ToneUniform, echo) == 272 && offsetof(ToneUniform, echo2) == 288);
static_assert(offsetof(ToneUniform, order) == 304 && offsetof(ToneUniform, order2) == 320);

// Inks on paper as the preview and the composite show them: the bitmap (kind 0),
// the source image (1) or the tone densities (2), at any zoom and pan, with box
// supersampling when zoomed out and an optional simulation of the press.
struct DisplayUniform {
  std::array<float, 2> canvas{};         // target size (the program does not read it)
  std::array<float, 2> img{1.0f, 1.0f};  // size of the texture shown
  std::array<float, 2> pan{};            // target position of the image's top-left corner
  float zoom = 1.0f;                     // target pixels per image pixel
  std::int32_t samples = 1;              // sub-samples per axis, 1 to 8
  std::int32_t kind = 0;                 // 0 bitmap, 1 source image, 2 tone densities
  std::int32_t plate_view = -1;          // -1 all plates, else the one plate shown
  std::int32_t n_inks = 1;
  std::int32_t under_ch = -1;  // channel of the white underbase, -1 for none
  std::int32_t srgb_out = 0;   // 1: the target encodes sRGB, so the program writes linear light
  std::int32_t p0 = 0;
  std::int32_t p1 = 0;
  std::int32_t p2 = 0;
  std::array<float, 4> bg{0.0f, 0.0f, 0.0f, 1.0f};     // sRGB
  std::array<float, 4> paper{1.0f, 1.0f, 1.0f, 1.0f};  // sRGB
  std::array<float, 4> ink0{0.0f, 0.0f, 0.0f, 1.0f};   // sRGB, per plate
  std::array<float, 4> ink1{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> ink2{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> ink3{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> press{};  // paper grain, uneven ink, seed, 0
  std::array<float, 4> off12{};  // misregistration of plates 2 and 3, output pixels
  std::array<float, 4> off3{};   // of plate 4 (x, y, 0, 0)
};
static_assert(sizeof(DisplayUniform) == 208);
static_assert(offsetof(DisplayUniform, img) == 8 && offsetof(DisplayUniform, zoom) == 24);
static_assert(offsetof(DisplayUniform, samples) == 28 && offsetof(DisplayUniform, kind) == 32);
static_assert(offsetof(DisplayUniform, under_ch) == 44 && offsetof(DisplayUniform, srgb_out) == 48);
static_assert(offsetof(DisplayUniform, bg) == 64 && offsetof(DisplayUniform, paper) == 80);
static_assert(offsetof(DisplayUniform, ink0) == 96 && offsetof(DisplayUniform, ink3) == 144);
static_assert(offsetof(DisplayUniform, press) == 160 && offsetof(DisplayUniform, off12) == 176);
static_assert(offsetof(DisplayUniform, off3) == 192);

// The record of a kind whose program is not built yet.
struct NoProgram {};

// ---------------------------------------------------------------------------
// The table of pass kinds

// One row of `pass_table`: everything fixed about a kind when its program is made.
template <class U, std::size_t N>
struct PassRow {
  using Uniform = U;  // the C++ mirror of the program's uniform block
  PassKind kind;
  std::string_view name;    // in labels and logs
  std::string_view shader;  // fragment program, relative to "assets/shaders"
  std::uint8_t views;
  std::uint8_t samplers;
  std::array<Binding, N> units;  // texture unit u reads units[u]
};

template <class U, class... Units>
constexpr PassRow<U, sizeof...(Units)> pass_row(PassKind kind, std::string_view name, std::string_view shader,
                                                std::uint8_t views, std::uint8_t samplers, Units... units) {
  return {kind, name, shader, views, samplers, {units...}};
}

// One row per kind, in `PassKind` order. Building a kind is a change of its row: its
// record in place of `NoProgram`, and its program under "assets/shaders".
inline constexpr std::tuple pass_table{
    pass_row<SimUniform>(PassKind::Sim, "Sim", "sim.frag", 1, 0, texel_load(0)),
    pass_row<ResampleUniform>(PassKind::Resample, "Resample", "resample.frag", 1, 1, unit(0, 0)),
    pass_row<BlurUniform>(PassKind::Blur, "Blur", "blur.frag", 1, 1, unit(0, 0)),
    pass_row<ToneUniform>(PassKind::Tone, "Tone", "tone.frag", 5, 1,  //
                          unit(0, 0), unit(1, 0), unit(2, 0), unit(3, 0), unit(4, 0)),
    pass_row<HalfUniform>(PassKind::Half, "Half", "half.frag", 6, 3,
                          unit(0, 2),                                      // tone, clamped
                          unit(1, 0), unit(2, 0), unit(3, 0), unit(4, 0),  // tiles, nearest
                          unit(1, 1), unit(2, 1), unit(3, 1), unit(4, 1),  // tiles, linear
                          unit(5, 0), unit(5, 1)),                         // pattern B
    pass_row<CleanUniform>(PassKind::Clean, "Clean", "clean.frag", 1, 1, unit(0, 0)),
    pass_row<MorphUniform>(PassKind::Morph, "Morph", "morph.frag", 1, 1, unit(0, 0)),
    pass_row<DisplayUniform>(PassKind::Display, "Display", "display.frag", 1, 1, unit(0, 0)),
};

// The uniform record of kind K.
template <PassKind K>
using PassUniform = typename std::tuple_element_t<static_cast<std::size_t>(K),
                                                  std::remove_const_t<decltype(pass_table)>>::Uniform;

// Kinds whose program is built: those a pass can run.
template <PassKind K>
concept BuiltPass = !std::is_same_v<PassUniform<K>, NoProgram>;

// What the pass runner needs of a kind at run time.
struct PassInfo {
  std::string_view name;
  std::string_view shader;
  PassLayout layout;
  std::size_t uniform_size = 0;  // bytes of the record; 0 for a kind not built
};

namespace detail {

template <class Row>
constexpr PassInfo pass_info_of(const Row& row) {
  using U = typename Row::Uniform;
  return {row.name, row.shader, PassLayout{row.views, row.samplers, row.units},
          std::is_same_v<U, NoProgram> ? 0 : sizeof(U)};
}

// A row names its own kind at its own place, its units only views and samplers the
// kind takes, and a record the GPU thread may copy as bytes into the uniform block.
template <class Row>
constexpr bool row_is_sound(const Row& row, std::size_t index) {
  using U = typename Row::Uniform;
  if (static_cast<std::size_t>(row.kind) != index || row.units.size() > 16) return false;
  for (const Binding& b : row.units) {
    if (b.view >= row.views || (b.sampler && *b.sampler >= row.samplers)) return false;
  }
  return std::is_same_v<U, NoProgram> ||
         (std::is_trivially_copyable_v<U> && std::is_standard_layout_v<U> && sizeof(U) <= uniform_capacity);
}

template <std::size_t... I>
constexpr bool table_is_sound(std::index_sequence<I...>) {
  return (row_is_sound(std::get<I>(pass_table), I) && ...);
}

}  // namespace detail

static_assert(std::tuple_size_v<std::remove_const_t<decltype(pass_table)>> == pass_kind_count);
static_assert(detail::table_is_sound(std::make_index_sequence<pass_kind_count>{}));

inline constexpr std::array<PassInfo, pass_kind_count> pass_infos =
    std::apply([](const auto&... row) { return std::array{detail::pass_info_of(row)...}; }, pass_table);

// The description of `kind`.
constexpr const PassInfo& pass_info(PassKind kind) { return pass_infos[static_cast<std::size_t>(kind)]; }

// "Sim", "Resample", ...: the name used in labels and logs.
constexpr std::string_view pass_name(PassKind kind) { return pass_info(kind).name; }

// The layout of `kind`: Sim 1 view and no sampler; Resample, Blur, Clean, Morph and
// Display 1 and 1; Tone 5 and 1; Half 6 and 3 (tone through sampler 2, tiles 0 to 3
// and pattern B through samplers 0 and 1).
constexpr const PassLayout& pass_layout(PassKind kind) { return pass_info(kind).layout; }

// ---------------------------------------------------------------------------
// Compiled variants

// The defines a kind's program may be compiled with: bit i of a variant defines the
// i-th name. Variant 0 is the general program; each define leaves out a part that the
// pass's record makes inert, so every variant of a record gives the same result.
inline constexpr std::array<std::string_view, 13> tone_defines = {
    "NO_MIRROR", "NO_POLAR", "NO_CELLS", "NO_SLICES", "NO_FLOW", "NO_ECHO",   "NO_SHARP",
    "NO_CURVE",  "NO_UNDER", "MODE_K",   "MODE_CMYK", "MODE_LUT", "MODE_BANDS"};
inline constexpr std::array<std::string_view, 3> half_defines = {"NO_ZONES", "NEAREST_ONLY", "ONE_CHANNEL"};

// The defines of `kind`'s variants; none for kinds compiled only in general.
std::span<const std::string_view> variant_defines(PassKind kind);

// The Tone variant for `u`: every warp stage that is off, the echo blend on a first
// pass, sharpening, curve and underbase when unused, and the one ink mode used.
std::uint32_t tone_variant(const ToneUniform& u);
// The Half variant for `u`: zones when off, linear reads when no tile is read linearly,
// the other channels when there is one plate in all.
std::uint32_t half_variant(const HalfUniform& u);

// The variant of a pass of `kind` with the record `uniform` (its bytes): the two above
// for Tone and Half, 0 for other kinds or a record of the wrong size.
std::uint32_t pass_variant(PassKind kind, std::span<const std::byte> uniform);

// Texels a pass of `kind` with the record `uniform` reads for each texel it writes,
// roughly: samples squared for Resample and Display, 2r + 1 taps for Blur, the square
// of Clean and Morph, else 1 (and 1 for a record of the wrong size). A measure of a
// pass's cost per texel that follows its record.
std::uint32_t pass_reads(PassKind kind, std::span<const std::byte> uniform);

// ---------------------------------------------------------------------------
// Settings of the passes

// Samples per axis for resampling `source_w` pixels to `output_w`: clamp(ceil(source_w /
// output_w), 1, 8); one when enlarging, at most 64 reads per pixel.
std::int32_t resample_samples(std::uint32_t source_w, std::uint32_t output_w);

// Blur radius for `sigma` pixels: min(ceil(3 sigma), max_r), at least 0.
std::int32_t blur_radius(float sigma, std::int32_t max_r);

// Zone code of a zone mode text: "slices" 1, "bands" 2, "tones" 3, "split" 4,
// "radial" 5, "wave" 6, anything else 0.
std::int32_t half_zone_code(std::string_view zone_mode);

}  // namespace quorvane::gpu
