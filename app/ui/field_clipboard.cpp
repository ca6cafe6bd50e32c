#include "app/ui/field_clipboard.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <utility>

namespace quorvane::ui {

using shell::ClipboardKind;
using shell::ClipboardWait;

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
    self.pasted_ = *std::exchange(self.answer_, std::nullopt);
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
    if (answer->ok()) self.pasted_ = std::move(**answer);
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
    // No text on the clipboard: nothing to paste.
    if (!answer->ok()) return {};
    // Pasted n times in a row is the text n times, pasted once.
    std::string text;
    text.reserve((**answer).size() * presses);
    for (std::size_t i = 0; i < presses; ++i) text += **answer;
    answer_ = std::move(text);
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
