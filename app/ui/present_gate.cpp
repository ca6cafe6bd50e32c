/*
 * Decides whether a finished Dear ImGui frame must be drawn by turning everything its renderer
 * reads into bytes and comparing them with the bytes of the frame last drawn. describe writes the
 * surroundings, the display geometry and, for each draw list, its vertices, indices and every
 * command's clip, texture, offsets and count. PresentGate::needs_drawing keeps two byte buffers
 * and swaps them, so the drawn frame's bytes are kept without copying.
 */
#include "app/ui/present_gate.h"

#include <imgui.h>

#include <cstring>
#include <type_traits>

namespace quorvane::ui {
namespace {

// Appends the raw bytes of `value`'s object representation; the static_assert rejects types for
// which that copy is not defined.
template <class T>
void put(std::vector<std::byte>& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// The count is written first, so two lists whose bytes happen to join up the same way but split
// differently still compare unequal.
template <class T>
void put_all(std::vector<std::byte>& out, const ImVector<T>& values) {
  static_assert(std::is_trivially_copyable_v<T>);
  put(out, values.Size);
  // Data is not read for an empty vector.
  if (values.Size == 0) return;
  const auto* bytes = reinterpret_cast<const std::byte*>(values.Data);
  out.insert(out.end(), bytes, bytes + sizeof(T) * static_cast<std::size_t>(values.Size));
}

// Everything of `data` the renderer reads, as bytes; false when a command calls back
// into code whose effect cannot be compared.
bool describe(const ImDrawData& data, const FrameSurroundings& around, std::vector<std::byte>& out) {
  out.clear();
  put(out, around.framebuffer_w);
  put(out, around.framebuffer_h);
  put(out, around.gpu_activity);
  put(out, around.clear_rgba);
  put(out, data.Valid);
  put(out, data.DisplayPos);
  put(out, data.DisplaySize);
  put(out, data.FramebufferScale);
  put(out, data.CmdListsCount);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    put_all(out, list.VtxBuffer);
    put_all(out, list.IdxBuffer);
    put(out, list.CmdBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // ImDrawCallback_ResetRenderState is the only callback a comparable frame may carry.
      if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) return false;
      put(out, cmd.ClipRect);
      put(out, cmd.TextureId);
      put(out, cmd.VtxOffset);
      put(out, cmd.IdxOffset);
      put(out, cmd.ElemCount);
      // Records whether this command holds the reset callback, since its pointer is not written.
      put(out, cmd.UserCallback != nullptr);
    }
  }
  return true;
}

}  // namespace

bool PresentGate::needs_drawing(const ImDrawData& data, const FrameSurroundings& around) {
  const bool comparable = describe(data, around, next_);
  // A frame is skipped only if a comparable frame was drawn before, this one is comparable and not
  // forced, and their bytes match.
  const bool same = any_ && comparable && !around.forced && next_ == shown_;
  if (same) return false;
  // The new bytes become shown_; next_ keeps the old buffer, which describe clears and refills on
  // the next call.
  shown_.swap(next_);
  // A frame that cannot be compared is never taken for the one on screen.
  any_ = comparable;
  return true;
}

}  // namespace quorvane::ui
