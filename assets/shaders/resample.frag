#version 450 core
// Source image to output size: a box of n x n bilinear samples over the footprint
// of each output pixel; Rec. 709 luminance in ink mode "k".
layout(std140, binding = 0) uniform U {
  vec2 size;
  vec2 src_size;
  int gray;
  int samples;
  int _p0;
  int _p1;
} u;
layout(binding = 0) uniform sampler2D src;
layout(location = 0) out vec4 o;

void main() {
  vec2 pos = gl_FragCoord.xy;
  int n = max(u.samples, 1);
  vec2 step_uv = 1.0 / (u.size * float(n));
  vec2 base = (pos - 0.5) / u.size;
  vec3 acc = vec3(0.0);
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) {
      acc += textureLod(src, base + (vec2(i, j) + 0.5) * step_uv, 0.0).rgb;
    }
  }
  vec3 c = acc / float(n * n);
  if (u.gray == 1) {
    float l = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    c = vec3(l);
  }
  o = vec4(c, 1.0);
}
