#include "app/ui/field_clipboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace quorvane::ui {

using shell::ClipboardKind;
using shell::ClipboardWait;

namespace {

// Whether the toolkit's field with `flags` takes the pasted character `c`, turned as it
// turns it (to upper case, a decimal comma to a point): its own filter, which a paste
// runs through, as it stands.
bool field_takes(unsigned int& c, ImGuiInputTextFlags flags) {
  if (c < 0x20) return (c == '\n' && (flags & ImGuiInputTextFlags_Multiline) != 0) ||
                       (c == '\t' && (flags & ImGuiInputTextFlags_AllowTabInput) != 0);
  if (c > IM_UNICODE_CODEPOINT_MAX) return false;
  const auto point = static_cast<unsigned int>(GImGui->PlatformLocaleDecimalPoint);
  // A number field takes a decimal comma or point alike, as the point it shows, as it
  // does typed ones (widgets::numeric_field_body).
  if ((flags & ImGuiInputTextFlags_CharsScientific) != 0 && (c == ',' || c == '.')) c = point;
  const bool arithmetic = (c >= '0' && c <= '9') || c == point || c == '-' || c == '+' || c == '*' || c == '/';
  if ((flags & ImGuiInputTextFlags_CharsDecimal) != 0 && !arithmetic) return false;
  if ((flags & ImGuiInputTextFlags_CharsScientific) != 0 && !arithmetic && c != 'e' && c != 'E') return false;
  if ((flags & ImGuiInputTextFlags_CharsHexadecimal) != 0 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                                              (c >= 'A' && c <= 'F')))
    return false;
  if ((flags & ImGuiInputTextFlags_CharsUppercase) != 0 && c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if ((flags & ImGuiInputTextFlags_CharsNoBlank) != 0 && ImCharIsBlankW(c)) return false;
  return true;
}

// The bytes the field being edited has room for once a paste has replaced its
// selection; unbounded for a field that grows its own buffer.
std::size_t room_of_field() {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
  if (state == nullptr || (state->Flags & ImGuiInputTextFlags_CallbackResize) != 0)
    return std::numeric_limits<std::size_t>::max();
  const int from = std::min(state->Stb.select_start, state->Stb.select_end);
  const int to = std::max(state->Stb.select_start, state->Stb.select_end);
  const int selected = ImTextCountUtf8BytesFromStr(state->TextW.Data + from, state->TextW.Data + to);
  return static_cast<std::size_t>(std::max(state->BufCapacityA - 1 - (state->CurLenA - selected), 0));
}

// What the field being edited takes of `text` pasted `presses` times in a row: the
// characters its filter lets through, up to its room. The toolkit fails a paste longer
// than the room whole, after it has deleted the selection; and it filters the whole of
// what it is handed. The text is walked once, and no further than the room fills: a
// paste costs what the field holds, however large the text or the count of presses.
std::string fitting(std::string_view text, std::size_t presses) {
  const std::size_t room = room_of_field();
  const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
  const ImGuiInputTextFlags flags = state != nullptr ? state->Flags : ImGuiInputTextFlags_None;
  std::string out;
  const char* at = text.data();
  const char* const end = at + text.size();
  bool full = false;
  while (at < end && !full) {
    unsigned int c = 0;
    at += ImTextCharFromUtf8(&c, at, end);
    // The toolkit reads the text up to its first NUL.
    if (c == 0) break;
    if (!field_takes(c, flags)) continue;
    char utf8[5];
    const std::size_t n = std::strlen(ImTextCharToUtf8(utf8, c));
    full = out.size() + n > room;
    if (!full) out.append(utf8, n);
  }
  // Pasted n times in a row is the text n times, as far as the room goes.
  const std::string once = out;
  for (std::size_t i = 1; i < presses && !full && !once.empty(); ++i) {
    std::size_t take = std::min(once.size(), room - out.size());
    // Whole characters only.
    while (take < once.size() && take > 0 && (static_cast<unsigned char>(once[take]) & 0xC0u) == 0x80u) --take;
    full = take < once.size();
    out.append(once, 0, take);
  }
  return out;
}

}  // namespace

void FieldClipboard::install(ImGuiIO& io) {
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = &FieldClipboard::paste;
  io.SetClipboardTextFn = &FieldClipboard::copy;
}

// Called by the field that has the keyboard, on the paste shortcut.
const char* FieldClipboard::paste(void* data) {
  auto& self = *static_cast<FieldClipboard*>(data);
  self.pasted_.clear();
  if (self.answer_) {
    self.pasted_ = fitting(*self.answer_, self.presses_);
    self.answer_.reset();
    return self.pasted_.c_str();
  }
  // Another Ctrl+V in the field while the owner is asked neither asks again nor puts
  // the end off, but pastes once more when the answer comes; one in another field asks
  // for that field.
  if (self.waiting_ && self.waiting_->field == ImGui::GetActiveID() && self.waiting_->document == self.document_) {
    ++self.waiting_->presses;
    return self.pasted_.c_str();
  }
  self.platform_.request_clipboard(ClipboardKind::Text);
  if (std::optional<quorvane_core::Result<std::string>> answer = self.platform_.take_clipboard_text()) {
    if (answer->ok()) {
      self.pasted_ = fitting(**answer, 1);
    } else if (quorvane_core::ran_out_of_memory(answer->failure())) {
      self.no_memory_ = true;  // said by the next frame
    }
    return self.pasted_.c_str();
  }
  self.waiting_ = Waiting{ImGui::GetActiveID(), self.document_, {self.platform_.now()}};
  return self.pasted_.c_str();
}

void FieldClipboard::copy(void* data, const char* text) {
  // A copy the desktop refused leaves the clipboard as it was; the field has no word for it.
  static_cast<void>(static_cast<FieldClipboard*>(data)->platform_.set_clipboard_text(text));
}

FieldClipboard::Step FieldClipboard::step(std::uint64_t document) {
  document_ = document;
  // A replayed paste that found no field leaves nothing behind for a later one, and a
  // large text is not kept.
  answer_.reset();
  pasted_ = std::string();
  if (std::exchange(no_memory_, false)) return {.given_up = ClipboardWait::NoMemory};
  if (!waiting_) return {};
  if (ImGui::GetActiveID() != waiting_->field || document != waiting_->document) {
    // The user has left the field, or the field shows another document (a tab opened
    // by a drop or a picture's paste): the answer is for nowhere.
    platform_.drop_clipboard_request(ClipboardKind::Text);
    waiting_.reset();
    return {};
  }
  if (std::optional<quorvane_core::Result<std::string>> answer = platform_.take_clipboard_text()) {
    const std::size_t presses = waiting_->presses;
    waiting_.reset();
    // No text on the clipboard: nothing to paste. A text that found no memory is said.
    if (!answer->ok()) {
      if (quorvane_core::ran_out_of_memory(answer->failure())) return {.given_up = ClipboardWait::NoMemory};
      return {};
    }
    answer_ = std::move(**answer);
    presses_ = presses;
    return {.paste = true};
  }
  const ClipboardWait wait = waiting_->wait.at(platform_.now(), platform_.clipboard_heard(ClipboardKind::Text));
  if (wait == ClipboardWait::Waiting) return {};
  platform_.drop_clipboard_request(ClipboardKind::Text);
  waiting_.reset();
  return {.given_up = wait};
}

std::optional<std::chrono::steady_clock::time_point> FieldClipboard::deadline() const {
  if (!waiting_) return std::nullopt;
  return waiting_->wait.deadline(platform_.clipboard_heard(ClipboardKind::Text));
}

}  // namespace quorvane::ui
