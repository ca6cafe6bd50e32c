#version 450 core
// One Gray-Scott step on a torus: u in red, v in green, read with exact texel loads
// so the 32-bit state is never filtered. The same update as the CPU simulation, in the
// same order of operations.
layout(std140, binding = 0) uniform U {
  vec2 size;
  float f;
  float k;
  float du;
  float dv;
  float _p0;
  float _p1;
} u;
layout(binding = 0) uniform sampler2D state;
layout(location = 0) out vec4 o;

vec2 at(ivec2 p, ivec2 d, ivec2 n) {
  return texelFetch(state, (p + d + n) % n, 0).rg;
}

void main() {
  ivec2 n = ivec2(u.size);
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec2 c = at(p, ivec2(0, 0), n);
  vec2 l = at(p, ivec2(-1, 0), n);
  vec2 r = at(p, ivec2(1, 0), n);
  vec2 up = at(p, ivec2(0, -1), n);
  vec2 dn = at(p, ivec2(0, 1), n);
  vec2 ul = at(p, ivec2(-1, -1), n);
  vec2 ur = at(p, ivec2(1, -1), n);
  vec2 dl = at(p, ivec2(-1, 1), n);
  vec2 dr = at(p, ivec2(1, 1), n);
  vec2 lap = 0.2 * (((l + r) + up) + dn) + 0.05 * (((ul + ur) + dl) + dr) - c;
  float uc = c.x;
  float vc = c.y;
  float rr = uc * (vc * vc);
  float un = ((uc + u.du * lap.x) - rr) + u.f * (1.0 - uc);
  float vn = ((vc + u.dv * lap.y) + rr) - (u.f + u.k) * vc;
  o = vec4(clamp(un, 0.0, 1.0), clamp(vn, 0.0, 1.0), 0.0, 1.0);
}
