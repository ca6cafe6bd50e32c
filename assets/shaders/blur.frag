#version 450 core
// One direction of a normalised Gaussian; optionally thresholded at 0.5 so that a
// blurred bitmap comes out as a bitmap with rounded corners.
layout(std140, binding = 0) uniform U {
  vec2 size;
  vec2 dir;
  float sigma;
  int r;
  int thresh;
  int _p0;
} u;
layout(binding = 0) uniform sampler2D src;
layout(location = 0) out vec4 o;

void main() {
  vec2 uv = gl_FragCoord.xy / u.size;
  vec2 st = u.dir / u.size;
  vec4 acc = vec4(0.0);
  float ws = 0.0;
  for (int i = -u.r; i <= u.r; i++) {
    float w = exp(-float(i * i) / (2.0 * u.sigma * u.sigma));
    acc += w * textureLod(src, uv + float(i) * st, 0.0);
    ws += w;
  }
  acc /= ws;
  if (u.thresh == 1) acc = step(vec4(0.5), acc);
  o = acc;
}
