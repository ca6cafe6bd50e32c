#version 450 core
// Removes isolated pixels: a component flips when fewer than n + 1 pixels of the
// (2n + 1) square around it (itself included) share its value.
layout(std140, binding = 0) uniform U {
  vec2 size;
  int n;
  int _p0;
} u;
layout(binding = 0) uniform sampler2D bit;
layout(location = 0) out vec4 o;

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec4 c = textureLod(bit, pos / u.size, 0.0);
  vec4 cnt = vec4(0.0);
  for (int y = -u.n; y <= u.n; y++) {
    for (int x = -u.n; x <= u.n; x++) {
      vec4 s = textureLod(bit, (pos + vec2(x, y)) / u.size, 0.0);
      cnt += 1.0 - abs(s - c);
    }
  }
  bvec4 flip = lessThanEqual(cnt, vec4(float(u.n) + 0.5));
  o = mix(c, 1.0 - c, flip);
}
