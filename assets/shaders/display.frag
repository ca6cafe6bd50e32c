#version 450 core
// What the preview and the composite show: the screened bitmap as inks printed on
// paper (mixed in linear light, with paper grain, uneven ink and misregistration when
// the press is simulated), one plate alone, the tone densities or the source image,
// at any zoom and pan, with box supersampling when zoomed out.
layout(std140, binding = 0) uniform U {
  vec2 canvas;
  vec2 img;
  vec2 pan;
  float zoom;
  int samples;
  int kind;
  int plate_view;
  int n_inks;
  int under_ch;
  int srgb_out;
  int _p0;
  int _p1;
  int _p2;
  vec4 bg;
  vec4 paper;
  vec4 ink0;
  vec4 ink1;
  vec4 ink2;
  vec4 ink3;
  vec4 press;
  vec4 off12;
  vec4 off3;
} u;
layout(binding = 0) uniform sampler2D tex;
layout(location = 0) out vec4 o;

vec3 lin(vec3 c) {
  return pow(max(c, vec3(0.0)), vec3(2.2));
}

// The exact inverse of the encoding an sRGB target applies: a colour given as sRGB
// bytes lands on those bytes again (gamma 2.2 would darken the darkest ones to black).
vec3 srgb_to_linear(vec3 c) {
  c = clamp(c, vec3(0.0), vec3(1.0));
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

float hash(vec2 p) {
  return fract(sin(p.x * 127.1 + p.y * 311.7 + u.press.z * 17.0) * 43758.5453);
}

// Smooth value noise in [-0.5, 0.5] with features of about `scale` image pixels.
float grain(vec2 q, float scale) {
  vec2 p = q / scale;
  vec2 i = floor(p);
  vec2 f = p - i;
  vec2 w = f * f * (3.0 - 2.0 * f);
  float a = hash(i);
  float b = hash(i + vec2(1.0, 0.0));
  float c = hash(i + vec2(0.0, 1.0));
  float d = hash(i + vec2(1.0, 1.0));
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y) - 0.5;
}

bool all_plates() {
  return u.kind == 0 && u.plate_view < 0;
}

vec4 sample_at(vec2 uv, vec2 q) {
  vec4 s = textureLod(tex, uv, 0.0);
  if (all_plates()) {
    // misregistration: plates 2 to 4 are read from shifted positions
    if (u.n_inks > 1) s.g = textureLod(tex, clamp(uv + u.off12.xy / u.img, 0.0, 1.0), 0.0).g;
    if (u.n_inks > 2) s.b = textureLod(tex, clamp(uv + u.off12.zw / u.img, 0.0, 1.0), 0.0).b;
    if (u.n_inks > 3) s.a = textureLod(tex, clamp(uv + u.off3.xy / u.img, 0.0, 1.0), 0.0).a;
    // uneven ink: solids lighten in patches
    if (u.press.y > 0.0) s *= 1.0 - u.press.y * max(0.0, grain(q, 6.0) + 0.2);
  }
  return s;
}

// Linear colour of one sample (a single plate stays as black on white).
vec3 shade(vec4 s) {
  if (u.kind == 1) return lin(s.rgb);
  if (u.kind == 2) return lin(vec3(1.0 - s.r));
  if (u.plate_view >= 0) {
    float v = u.plate_view == 0 ? s.r : u.plate_view == 1 ? s.g : u.plate_view == 2 ? s.b : s.a;
    return vec3(1.0 - v);
  }
  vec3 c = lin(u.paper.rgb);
  if (u.under_ch >= 0) {
    float w = u.under_ch == 1 ? s.g : u.under_ch == 2 ? s.b : s.a;
    c = mix(c, vec3(1.0), w);
  }
  c *= 1.0 - s.r * (1.0 - lin(u.ink0.rgb));
  if (u.n_inks > 1) c *= 1.0 - s.g * (1.0 - lin(u.ink1.rgb));
  if (u.n_inks > 2) c *= 1.0 - s.b * (1.0 - lin(u.ink2.rgb));
  if (u.n_inks > 3) c *= 1.0 - s.a * (1.0 - lin(u.ink3.rgb));
  return c;
}

void main() {
  vec2 ip = (gl_FragCoord.xy - u.pan) / u.zoom;
  if (any(lessThan(ip, vec2(0.0))) || any(greaterThanEqual(ip, u.img))) {
    o = vec4(u.srgb_out == 1 ? srgb_to_linear(u.bg.rgb) : u.bg.rgb, 1.0);
    return;
  }
  int n = max(u.samples, 1);
  float step_px = 1.0 / u.zoom / float(n);
  vec2 origin = ip - 0.5 / u.zoom;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      vec2 q = origin + (vec2(i, j) + 0.5) * step_px;
      vec2 uv = clamp(q, vec2(0.0), u.img - 0.001) / u.img;
      vec3 c = shade(sample_at(uv, q));
      if (all_plates() && u.press.x > 0.0) c *= 1.0 + u.press.x * (0.7 * grain(q, 1.5) + 0.5 * grain(q, 12.0));
      sum += c;
    }
  }
  vec3 col = sum / float(n * n);
  // a strong grain setting can push a sample below black; pow needs a base of 0 or more
  col = max(col, vec3(0.0));
  // The composite stores col^(1/2.2); an sRGB target is handed the linear value of those
  // same bytes, so the preview shows the colours the export writes (col itself would be
  // encoded with the sRGB curve, several levels darker in the shadows).
  vec3 encoded = pow(col, vec3(1.0 / 2.2));
  o = vec4(u.srgb_out == 1 ? srgb_to_linear(encoded) : encoded, 1.0);
}
