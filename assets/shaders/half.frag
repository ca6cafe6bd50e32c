#version 450 core
// Screening: each channel's density against its threshold tile, placed by the
// channel's angle, scale and offset; ink (1) where the density is strictly greater.
// Zones switch pixels to pattern B, with a transition dithered by per-pixel noise.
// Variants: also compiled with defines that leave out what a document does not use
// (NO_ZONES: zones off; NEAREST_ONLY: no tile read linearly; ONE_CHANNEL: one plate in
// all), each giving the general program's result.
layout(std140, binding = 0) uniform U {
  vec2 size;
  vec2 sz0;
  vec2 sz1;
  vec2 sz2;
  vec2 sz3;
  int plates;
  int flip_y;
  vec4 scale;
  vec4 ang;
  vec4 offx;
  vec4 offy;
  ivec4 interp;
  vec2 szb;
  int zone_mode;
  int _z;
  vec4 zone;
  vec4 zone2;
  ivec4 zflags;
  vec4 zone3;
} u;
// Texture units: density; tiles 0 to 3 nearest; tiles 0 to 3 linear; pattern B
// nearest and linear. Tiles repeat without end, the density clamps.
layout(binding = 0) uniform sampler2D tone;
layout(binding = 1) uniform sampler2D pat_n0;
layout(binding = 2) uniform sampler2D pat_n1;
layout(binding = 3) uniform sampler2D pat_n2;
layout(binding = 4) uniform sampler2D pat_n3;
layout(binding = 5) uniform sampler2D pat_l0;
layout(binding = 6) uniform sampler2D pat_l1;
layout(binding = 7) uniform sampler2D pat_l2;
layout(binding = 8) uniform sampler2D pat_l3;
layout(binding = 9) uniform sampler2D patb_n;
layout(binding = 10) uniform sampler2D patb_l;
layout(location = 0) out vec4 o;

vec2 tile_size(int i) {
  return i == 0 ? u.sz0 : i == 1 ? u.sz1 : i == 2 ? u.sz2 : u.sz3;
}

// Channel i's rotation of the centred position p, before scaling.
vec2 turn(int i, vec2 p) {
  float a = u.ang[i];
  float c = cos(a);
  float s = sin(a);
  return vec2(c * p.x - s * p.y, s * p.x + c * p.y);
}

vec2 coords(int i, vec2 p) {
  vec2 q = turn(i, p) / u.scale[i] + vec2(u.offx[i], u.offy[i]);
  vec2 t = q / tile_size(i);
  // a tile stored top row first, laid on the output unturned: y runs downward in it
  if (((u.flip_y >> i) & 1) == 1) t.y = -t.y;
  return t;
}

// Explicit level 0: some reads sit in per-pixel branches, where derivatives are undefined.
float sample_tile(sampler2D nearest, sampler2D linear, bool lin, vec2 uv) {
#ifdef NEAREST_ONLY
  return textureLod(nearest, uv, 0.0).r;
#else
  return lin ? textureLod(linear, uv, 0.0).r : textureLod(nearest, uv, 0.0).r;
#endif
}

float thr(int i, vec2 p) {
  vec2 uv = coords(i, p);
  bool lin = u.interp[i] == 1;
  if (i == 0) return sample_tile(pat_n0, pat_l0, lin, uv);
  if (i == 1) return sample_tile(pat_n1, pat_l1, lin, uv);
  if (i == 2) return sample_tile(pat_n2, pat_l2, lin, uv);
  return sample_tile(pat_n3, pat_l3, lin, uv);
}

float thr_b(int i, vec2 p) {
  vec2 q = turn(i, p) / u.zone2.z + vec2(u.offx[i], u.offy[i]);
  return sample_tile(patb_n, patb_l, u.zone2.w > 0.5, q / u.szb);
}

float zhash(vec2 p) {
  return fract(sin(p.x * 127.1 + p.y * 311.7) * 43758.5453);
}

// Share of pattern B at pixel pos: 0 is A, 1 is B.
float zone_mix(vec2 pos, vec4 dens) {
  vec2 uv = pos / u.size;
  float along = uv.y;
  float len = u.size.y;
  if (u.zflags.x == 1) {
    along = uv.x;
    len = u.size.x;
  }
  float ratio = u.zone.x;
  float soft = max(u.zone.y, 0.001);
  float m = 0.0;
  if (u.zone_mode == 1) {
    float idx = floor(along * len / u.zone.w);
    m = zhash(vec2(idx, 7.0 * u.zone.z)) <= ratio ? 1.0 : 0.0;
  } else if (u.zone_mode == 2) {
    float ph = fract(along * len / (2.0 * u.zone.w));
    m = ph <= ratio ? 1.0 : 0.0;
  } else if (u.zone_mode == 3) {
    m = smoothstep(ratio - soft, ratio + soft, max(max(dens.x, dens.y), max(dens.z, dens.w)));
  } else if (u.zone_mode == 4) {
    m = smoothstep(ratio - soft, ratio + soft, along);
  } else if (u.zone_mode == 5) {
    vec2 c = u.zone2.xy;
    m = smoothstep(ratio - soft, ratio + soft, length((uv - c) * vec2(u.size.x / max(u.size.y, 1.0), 1.0)));
  } else if (u.zone_mode == 6) {
    float half_w = max(u.zone3.x, 0.01) / 2.0;
    m = 1.0 - smoothstep(half_w - soft, half_w + soft, abs(along - ratio));
  }
  if (u.zflags.y == 1) m = 1.0 - m;
  return m;
}

void main() {
  vec2 pos = gl_FragCoord.xy;
  // centred on the output, y upward, in output pixels
  vec2 p = vec2(pos.x - u.size.x / 2.0, u.size.y / 2.0 - pos.y);
  vec4 d = textureLod(tone, pos / u.size, 0.0);
#ifdef ONE_CHANNEL
  // the other channels are written as (0, 0, 1) whatever their thresholds
  vec4 th = vec4(thr(0, p), 0.0, 0.0, 0.0);
#else
  vec4 th = vec4(thr(0, p), thr(1, p), thr(2, p), thr(3, p));
#endif
#ifndef NO_ZONES
  if (u.zone_mode > 0) {
    float m = zone_mix(pos, d);
    if (zhash(floor(pos) + vec2(0.37, 0.11)) < m) {
#ifdef ONE_CHANNEL
      th = vec4(thr_b(0, p), 0.0, 0.0, 0.0);
#else
      th = vec4(thr_b(0, p), thr_b(1, p), thr_b(2, p), thr_b(3, p));
#endif
    }
  }
#endif
  vec4 b = vec4(greaterThan(d, th));
  if (u.plates == 1) b = vec4(b.x, 0.0, 0.0, 1.0);
  o = b;
}
