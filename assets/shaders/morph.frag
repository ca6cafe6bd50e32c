#version 450 core
// Per channel, dilation (r > 0) or erosion (r < 0) of the bitmap on a disc of
// radius |r|; channels with r = 0 pass through.
layout(std140, binding = 0) uniform U {
  vec2 size;
  vec2 _p0;
  ivec4 r;
} u;
layout(binding = 0) uniform sampler2D bit;
layout(location = 0) out vec4 o;

void main() {
  vec2 pos = gl_FragCoord.xy;
  vec4 c = textureLod(bit, pos / u.size, 0.0);
  ivec4 ar = abs(u.r);
  int big = max(max(ar.x, ar.y), max(ar.z, ar.w));
  vec4 r2 = vec4(u.r * u.r);
  vec4 mx = c;
  vec4 mn = c;
  for (int y = -big; y <= big; y++) {
    for (int x = -big; x <= big; x++) {
      vec4 s = textureLod(bit, (pos + vec2(x, y)) / u.size, 0.0);
      bvec4 inside = lessThanEqual(vec4(float(x * x + y * y)), r2);
      mx = max(mx, mix(vec4(0.0), s, inside));
      mn = min(mn, mix(vec4(1.0), s, inside));
    }
  }
  o = mix(mix(c, mn, lessThan(u.r, ivec4(0))), mx, greaterThan(u.r, ivec4(0)));
}
