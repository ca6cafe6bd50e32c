#version 450 core
// Tone: the resampled source image to ink densities, one per channel (red = plate 0
// ... alpha = plate 3). Per pixel: the warps choose where the source is read, then
// automatic levels, sharpening, brightness, contrast and gamma, the tone curve,
// inversion, separation into inks with the dot-gain correction, the white underbase
// and, on echo passes, the blend of the previous pass.
// Positions are normalised image coordinates, y down (memory row order).
// Variants: the program is also compiled with defines that leave out what a document
// does not use (NO_MIRROR, NO_POLAR, NO_CELLS, NO_SLICES, NO_FLOW: a warp stage that is
// off; NO_ECHO: a first pass; NO_SHARP, NO_CURVE, NO_UNDER; MODE_K, MODE_CMYK,
// MODE_LUT, MODE_BANDS: the one ink mode used). Each left-out part would have left the
// result unchanged, so every variant gives the general program's result.
layout(std140, binding = 0) uniform U {
  vec2 size;
  float bright;
  float contrast;
  float gamma;
  float sharp;
  float shadow;
  float high;
  float gcr;
  float lut_n;
  float under_lo;
  float under_hi;
  int mode;      // 0 one ink, 1 four colours, 2 separation table, 3 tone bands
  int invert;
  int curve_on;
  int under_ch;  // channel of the white underbase, or -1
  float auto_lo;
  float auto_scale;
  float auto_gamma;
  float _p;
  vec4 band_a;
  vec4 band_b;
  vec4 slice;   // amplitude (-1: off), band size in pixels, wave centre, wave width
  vec4 slice2;  // seed, direction, law, wave zoom
  vec4 cell;    // columns (0: off), rows, 1 for whole-image content, seed
  vec4 cell2;   // staircase x, staircase y, share, jitter
  vec4 cell3;   // zoom, squeeze, skew, edge
  vec4 anim;    // progress, stagger, order, easing id
  vec4 geom;    // mirror code, kaleidoscope segments, angle in radians, polar code
  vec4 geom2;   // centre x, centre y, polar twist, polar zoom
  vec4 flow;    // amplitude (0: off), noise cell in pixels, seed, phase
  vec4 flow2;   // swirl
  vec4 echo;    // 1 on echo passes, zoom, rotation in radians, decay
  vec4 echo2;   // offset x, offset y, blend mode
  vec4 order;   // warp stage codes, first four
  vec4 order2;  // fifth warp stage code
} u;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D blur_t;
layout(binding = 2) uniform sampler2D lut;
layout(binding = 3) uniform sampler2D curve_t;
layout(binding = 4) uniform sampler2D prev;
layout(location = 0) out vec4 o;

const float TAU = 6.2831853;

float aspect() { return u.size.x / max(u.size.y, 1.0); }

// atan(y, x) is undefined at the origin; the centre of a fold or of the polar
// mapping reads angle 0.
float angle_of(vec2 p) { return (p.x == 0.0 && p.y == 0.0) ? 0.0 : atan(p.y, p.x); }

// smoothstep with the edges in any order: equal or crossed edges are a hard step
// at lo, the same on every driver.
float smooth_edge(float lo, float hi, float x) {
  if (lo >= hi) return x >= lo ? 1.0 : 0.0;
  return smoothstep(lo, hi, x);
}

// ---- warps ----

float hash1(float n) { return fract(sin(n * 127.1 + 311.7) * 43758.5453); }
float hash2(vec2 p) { return fract(sin(p.x * 127.1 + p.y * 311.7) * 43758.5453); }

float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 s = f * f * (3.0 - 2.0 * f);
  float a = hash2(i);
  float b = hash2(i + vec2(1.0, 0.0));
  float c = hash2(i + vec2(0.0, 1.0));
  float d = hash2(i + vec2(1.0, 1.0));
  return mix(mix(a, b, s.x), mix(c, d, s.x), s.y);
}

float fbm(vec2 p) {
  return 0.57 * vnoise(p) + 0.29 * vnoise(2.03 * p + vec2(5.2, 1.3)) + 0.14 * vnoise(4.11 * p + vec2(9.7, 3.1));
}

// The easing curves of animation, by id: 0 linear, 1 cubic in, 2 cubic out,
// 3 (and any other) cubic in-out, 4 back out, 5 elastic out, 6 bounce out, 7 six steps.
float ease(float id, float t0) {
  float t = clamp(t0, 0.0, 1.0);
  int k = int(id + 0.5);
  if (k == 0) return t;
  if (k == 1) return t * t * t;
  if (k == 2) {
    float s = 1.0 - t;
    return 1.0 - s * s * s;
  }
  if (k == 4) {
    const float c1 = 1.70158;
    float v = t - 1.0;
    return 1.0 + (c1 + 1.0) * (v * v * v) + c1 * (v * v);
  }
  if (k == 5) {
    if (t <= 0.0 || t >= 1.0) return t;
    return exp2(-10.0 * t) * sin((10.0 * t - 0.75) * 2.0943951) + 1.0;
  }
  if (k == 6) {
    const float n = 7.5625;
    const float d = 2.75;
    if (t < 1.0 / d) return n * (t * t);
    if (t < 2.0 / d) {
      float v = t - 1.5 / d;
      return n * (v * v) + 0.75;
    }
    if (t < 2.5 / d) {
      float v = t - 2.25 / d;
      return n * (v * v) + 0.9375;
    }
    float v = t - 2.625 / d;
    return n * (v * v) + 0.984375;
  }
  if (k == 7) return min(floor(6.0 * t), 5.0) / 5.0;
  if (t < 0.5) return 4.0 * (t * t * t);
  float p = 2.0 - 2.0 * t;
  return 1.0 - p * p * p / 2.0;
}

// Rank in 0..1 of element idx of count: by index, at random, or by distance from pos.
float order_of(float idx, float count, float pos, float seed) {
  int o = int(u.anim.z + 0.5);
  if (o == 0) return clamp(idx / max(count - 1.0, 1.0), 0.0, 1.0);
  if (o == 2) return fract(sin(idx * 91.7 + seed * 13.1) * 43758.5453);
  return clamp(abs((idx + 0.5) / max(count, 1.0) - pos) * 2.0, 0.0, 1.0);
}

// Eased progress of an element of the given rank: later ranks start later.
float stagger(float order) {
  float s = clamp(u.anim.y, 0.0, 1.0);
  return ease(u.anim.w, u.anim.x * (1.0 + s) - s * order);
}

vec2 mirror(vec2 uv0) {
  int mm = int(u.geom.x + 0.5);
  if (mm <= 0) return uv0;
  vec2 c = u.geom2.xy;
  vec2 k = vec2(aspect(), 1.0);
  vec2 p = (uv0 - c) * k;
  float ca = cos(u.geom.z);
  float sa = sin(u.geom.z);
  vec2 q = vec2(ca * p.x + sa * p.y, -sa * p.x + ca * p.y);
  if (mm == 1) {
    q.x = abs(q.x);
  } else if (mm == 2) {
    q.y = abs(q.y);
  } else if (mm == 3) {
    q = abs(q);
  } else {
    float seg = TAU / max(u.geom.y, 2.0);
    float a = angle_of(q);
    a = a - seg * floor(a / seg);
    a = abs(a - seg / 2.0);
    q = vec2(cos(a), sin(a)) * length(q);
  }
  p = vec2(ca * q.x - sa * q.y, sa * q.x + ca * q.y);
  if (mm == 4) {
    // Mirrored repetition folds the kaleidoscope into the frame, leaving no paper gaps.
    vec2 m = 1.0 - abs(fract((c + p / k) / 2.0) * 2.0 - 1.0);
    p = (m - c) * k;
  }
  return c + p / k;
}

vec2 polar(vec2 uv0) {
  int pm = int(u.geom.w + 0.5);
  vec2 c = u.geom2.xy;
  vec2 k = vec2(aspect(), 1.0);
  if (pm == 1) {
    // The angle reads across the image, the distance from the centre down it.
    vec2 p = (uv0 - c) * k;
    float r = length(p);
    float a = angle_of(p);
    return vec2(fract(a / TAU + 0.5 + u.geom2.z * r), clamp(2.0 * r / u.geom2.w, 0.0, 1.0));
  }
  if (pm == 2) {
    float a = (uv0.x - 0.5) * TAU + u.geom2.z * uv0.y * TAU;
    float r = uv0.y * 0.5 * u.geom2.w;
    return c + vec2(cos(a), sin(a)) * r / k;
  }
  return uv0;
}

vec2 cells(vec2 uv0) {
  if (u.cell.x < 1.0) return uv0;
  vec2 n = u.cell.xy;
  vec2 idx = floor(uv0 * n);
  vec2 f = fract(uv0 * n);
  float seed = u.cell.w;
  vec2 p = uv0;
  vec2 c = (idx + 0.5) / n;
  if (u.cell.z > 0.5) {
    p = f;
    c = vec2(0.5);
  }
  float touched = hash2(idx + vec2(3.1 * seed, 1.7 * seed)) <= u.cell2.z ? 1.0 : 0.0;
  float pr = stagger(order_of(idx.y * n.x + idx.x, n.x * n.y, 0.5, seed));
  float z = 1.0 + (u.cell3.x - 1.0) * hash2(idx + vec2(5.3 * seed, 2.0)) * touched * pr;
  p = c + (p - c) / z;
  p.y = c.y + (p.y - c.y) * u.cell3.y;
  p.x = p.x + u.cell3.z * pr * (f.y - 0.5) / (n.y * aspect());
  p = p + vec2(idx.y * u.cell2.x / n.x, idx.x * u.cell2.y / n.y) * pr;
  vec2 j = vec2(hash2(idx + vec2(seed, 9.0)), hash2(idx + vec2(7.0, seed))) * 2.0 - 1.0;
  p = p + j * (u.cell2.w * touched * pr) / n;
  int e = int(u.cell3.w + 0.5);
  if (e == 0) {
    p = clamp(p, 0.0005, 0.9995);
  } else if (e == 1) {
    p = fract(p);
  }
  return p;
}

// Falls from 1 at the wave centre to 0 at its width; 1 everywhere for widths of 1 or more.
float wave_weight(float along) {
  if (!(u.slice.w < 1.0)) return 1.0;
  return 1.0 - smoothstep(0.0, max(u.slice.w, 0.01), abs(along - u.slice.z));
}

vec2 wave_zoom(vec2 uv0) {
  if (u.slice2.w <= 1.001) return uv0;
  bool vertical = u.slice2.y > 0.5 && u.slice2.y < 1.5;
  float z = 1.0 + (u.slice2.w - 1.0) * wave_weight(vertical ? uv0.x : uv0.y);
  vec2 cb = vertical ? vec2(u.slice.z, 0.5) : vec2(0.5, u.slice.z);
  return cb + (uv0 - cb) / z;
}

// Bands follow the screen position uv0; their shift applies to the position uvin
// coming from the stages before.
vec2 slices_op(vec2 uvin, vec2 uv0) {
  vec2 uvw = wave_zoom(uvin);
  if (u.slice.x <= 0.0) return uvw;
  int dir = int(u.slice2.y + 0.5);
  int law = int(u.slice2.z + 0.5);
  float along = uv0.y;
  float len = u.size.y;
  float across = uv0.x;
  float len2 = u.size.x;
  if (dir == 1) {
    along = uv0.x;
    len = u.size.x;
    across = uv0.y;
    len2 = u.size.y;
  }
  float idx = floor(along * len / u.slice.y);
  float idx2 = dir == 2 ? floor(across * len2 / u.slice.y) : 0.0;
  float w = wave_weight(along);
  float h = hash1(idx + 57.0 * idx2 + 7.0 * u.slice2.x) * 2.0 - 1.0;
  if (law == 1) {
    h = clamp((along - u.slice.z) / max(u.slice.w, 0.02), -1.0, 1.0);
  } else if (law == 2) {
    h = 1.0 - 2.0 * float(int(idx + idx2) & 1);
  }
  float pr = stagger(order_of(idx, len / u.slice.y, u.slice.z, u.slice2.x));
  float off = h * u.slice.x * w * pr;
  if (dir == 1) return vec2(uvw.x, uvw.y + off);
  if (dir == 2) {
    float h2 = hash1(31.0 * idx2 + 3.0 * idx + 11.0 * u.slice2.x) * 2.0 - 1.0;
    return uvw + vec2(off, h2 * u.slice.x * w * pr);
  }
  return vec2(uvw.x + off, uvw.y);
}

vec2 flow_warp(vec2 uv0) {
  if (u.flow.x <= 0.0) return uv0;
  vec2 q = uv0 * u.size / u.flow.y + vec2(17.3, 5.9) * u.flow.z + vec2(3.0, 1.3) * u.flow.w;
  vec2 d = vec2(fbm(q), fbm(q + vec2(19.1, 7.7))) * 2.0 - 1.0;
  if (u.flow2.x > 0.0) {
    float a = u.flow2.x * TAU * fbm(0.5 * q + vec2(3.3, 8.8));
    d = vec2(cos(a) * d.x - sin(a) * d.y, sin(a) * d.x + cos(a) * d.y);
  }
  // The amplitude is a fraction of the width: the same pixel distance in x and y.
  return uv0 + d * u.flow.x * vec2(1.0, aspect());
}

int op_at(int k) {
  float v = k == 0 ? u.order.x : k == 1 ? u.order.y : k == 2 ? u.order.z : k == 3 ? u.order.w : u.order2.x;
  return int(v + 0.5);
}

// One stage other than flow; codes without a stage leave the position.
vec2 stage(int op, vec2 uv, vec2 uv0) {
#ifndef NO_MIRROR
  if (op == 0) return mirror(uv);
#endif
#ifndef NO_POLAR
  if (op == 1) return polar(uv);
#endif
#ifndef NO_CELLS
  if (op == 2) return cells(uv);
#endif
#ifndef NO_SLICES
  if (op == 3) return slices_op(uv, uv0);
#endif
  return uv;
}

// The stages in the order of the record, which lists each stage once. Flow, the
// costliest, runs outside the loops at its own place: a software rasteriser runs both
// sides of every if on every pixel, so inside the loops flow's noise would be
// evaluated at every place instead of once.
vec2 warp(vec2 uv0) {
#if defined(NO_MIRROR) && defined(NO_POLAR) && defined(NO_CELLS) && defined(NO_SLICES) && defined(NO_FLOW)
  return uv0;
#else
  int flow_at = 5;
  for (int k = 4; k >= 0; k--) {
    if (op_at(k) == 4) flow_at = k;
  }
  vec2 uv = uv0;
  for (int k = 0; k < flow_at; k++) uv = stage(op_at(k), uv, uv0);
#ifndef NO_FLOW
  if (flow_at < 5) uv = flow_warp(uv);
#endif
  for (int k = flow_at + 1; k < 5; k++) uv = stage(op_at(k), uv, uv0);
  return uv;
#endif
}

// ---- tone ----

vec3 levels(vec3 c) { return pow(clamp((c - u.auto_lo) * u.auto_scale, 0.0, 1.0), vec3(1.0 / u.auto_gamma)); }

// Table of lut_n^3 colours, n^2 x n texels: column b * n + r, row g. Linear sampling
// interpolates red and green inside a slice; blue is mixed between two slices.
vec4 lut_lookup(vec3 c) {
  float n = u.lut_n;
  vec3 p = clamp(c, 0.0, 1.0) * (n - 1.0);
  float s = floor(p.b);
  float f = p.b - s;
  float s2 = min(s + 1.0, n - 1.0);
  vec2 uv1 = vec2((s * n + p.r + 0.5) / (n * n), (p.g + 0.5) / n);
  vec2 uv2 = vec2((s2 * n + p.r + 0.5) / (n * n), (p.g + 0.5) / n);
  return mix(textureLod(lut, uv1, 0.0), textureLod(lut, uv2, 0.0), f);
}

// Dot-gain correction of a paper fraction (or a lightness in one-ink mode).
float curve(float t0) {
  float t = t0;
  if (u.shadow > 0.0) t = max(0.0, t - u.shadow) / (1.0 - u.shadow);
  if (u.high < 0.0) t = min(1.0, t / (1.0 + u.high));
  float lo = u.shadow < 0.0 ? -u.shadow : 0.0;
  float hi = u.high > 0.0 ? 1.0 - u.high : 1.0;
  return lo + t * (hi - lo);
}

float density(float coverage) { return clamp(1.0 - curve(1.0 - coverage), 0.0, 1.0); }

float luminance(vec3 c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

vec4 sample_curve(vec3 c) {
  return vec4(textureLod(curve_t, vec2(c.r, 0.5), 0.0).r, textureLod(curve_t, vec2(c.g, 0.5), 0.0).r,
              textureLod(curve_t, vec2(c.b, 0.5), 0.0).r, 0.0);
}

vec4 one_ink(vec3 c) { return vec4(1.0 - curve(c.r), 0.0, 0.0, 0.0); }

vec4 tone_bands(vec3 c) {
  float d = 1.0 - luminance(c);
  return vec4(density(smooth_edge(u.band_a.x, u.band_b.x, d)), density(smooth_edge(u.band_a.y, u.band_b.y, d)),
              density(smooth_edge(u.band_a.z, u.band_b.z, d)), density(smooth_edge(u.band_a.w, u.band_b.w, d)));
}

vec4 separation_table(vec3 c) {
  vec4 cov = lut_lookup(c);
  return vec4(density(cov.x), density(cov.y), density(cov.z), density(cov.w));
}

vec4 four_colours(vec3 c) {
  vec3 cmy = 1.0 - c;
  float black = min(cmy.r, min(cmy.g, cmy.b)) * u.gcr;
  vec3 rest = clamp((cmy - black) / max(0.0001, 1.0 - black), 0.0, 1.0);
  return vec4(density(rest.r), density(rest.g), density(rest.b), density(black));
}

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec2 uv = warp(pos / u.size);
  // Outside the image the paper stays bare; a NaN position counts as outside.
  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
  vec3 c = inside ? levels(textureLod(src, uv, 0.0).rgb) : vec3(1.0);
#ifndef NO_SHARP
  if (u.sharp > 0.0) {
    vec3 b = levels(textureLod(blur_t, uv, 0.0).rgb);
    c = c + u.sharp * (c - b);
  }
#endif
  c = (c - 0.5) * u.contrast + 0.5 + u.bright;
  c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / u.gamma));
#ifndef NO_CURVE
  if (u.curve_on == 1) c = sample_curve(c).rgb;
#endif
  if (u.invert == 1) c = 1.0 - c;

  vec4 r;
#if defined(MODE_K)
  r = one_ink(c);
#elif defined(MODE_CMYK)
  r = four_colours(c);
#elif defined(MODE_LUT)
  r = separation_table(c);
#elif defined(MODE_BANDS)
  r = tone_bands(c);
#else
  if (u.mode == 0) {
    r = one_ink(c);
  } else if (u.mode == 3) {
    r = tone_bands(c);
  } else if (u.mode == 2) {
    r = separation_table(c);
  } else {
    r = four_colours(c);
  }
#endif

#ifndef NO_UNDER
  if (u.under_ch >= 0) {
    // Bright areas get white underneath.
    float w = smooth_edge(u.under_lo, u.under_hi, u.mode == 0 ? c.r : luminance(c));
    if (u.under_ch == 1) r.g = w;
    else if (u.under_ch == 2) r.b = w;
    else if (u.under_ch == 3) r.a = w;
  }
#endif

#ifndef NO_ECHO
  if (u.echo.x > 0.5) {
    // The previous pass, scaled by the echo zoom about the centre, moved and turned.
    float asp = aspect();
    vec2 centre = u.geom2.xy;
    vec2 p0 = (pos / u.size - centre - u.echo2.xy) * vec2(asp, 1.0) / u.echo.y;
    float ca = cos(u.echo.z);
    float sa = sin(u.echo.z);
    vec2 p1 = vec2(ca * p0.x + sa * p0.y, -sa * p0.x + ca * p0.y);
    vec2 q = centre + p1 / vec2(asp, 1.0);
    bool q_inside = all(greaterThanEqual(q, vec2(0.0))) && all(lessThanEqual(q, vec2(1.0)));
    int em = int(u.echo2.z + 0.5);
    if (em == 2) {
      if (q_inside) r = mix(r, textureLod(prev, q, 0.0), u.echo.w);
    } else {
      vec4 pv = q_inside ? textureLod(prev, q, 0.0) * u.echo.w : vec4(0.0);
      if (em == 1) {
        // precise: a fused multiply-add here would round differently in each variant
        precise vec4 added = 1.0 - (1.0 - r) * (1.0 - pv);
        r = added;
      } else if (em == 0) {
        r = max(r, pv);
      }
    }
  }
#endif
  o = r;
}
