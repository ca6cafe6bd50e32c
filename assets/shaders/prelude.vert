#version 450 core
// Shared vertex program of every pass: one triangle covering the whole target,
// made from the vertex index alone (vertices (-1, -1), (3, -1), (-1, 3)).
void main() {
  int i = gl_VertexID;
  gl_Position = vec4(float(4 * (i & 1) - 1), float(2 * (i & 2) - 1), 0.0, 1.0);
}
