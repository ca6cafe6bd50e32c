#include "app/ui/field_clipboard.h"

#include <imgui.h>

namespace quorvane::ui {

using State = shell::ClipboardText::State;

void FieldClipboard::install(ImGuiIO& io) {
  io.ClipboardUserData = this;
  io.GetClipboardTextFn = &FieldClipboard::paste;
  io.SetClipboardTextFn = &FieldClipboard::copy;
}

const char* FieldClipboard::paste(void* data) {
  auto& self = *static_cast<FieldClipboard*>(data);
  const shell::ClipboardText known = self.platform_.clipboard_text();
  self.pasted_.clear();
  if (known.state == State::Known) {
    if (known.text) self.pasted_ = *known.text;
  } else if (known.state == State::Silent) {
    self.silent_ = true;
  } else if (!self.waiting_until_) {
    self.waiting_until_ = self.platform_.now() + shell::clipboard_patience;
  }
  return self.pasted_.c_str();
}

void FieldClipboard::copy(void* data, const char* text) {
  // A copy the desktop refused leaves the clipboard as it was; the field has no word for it.
  static_cast<void>(static_cast<FieldClipboard*>(data)->platform_.set_clipboard_text(text));
}

bool FieldClipboard::step(ImGuiIO& io) {
  if (silent_) {
    silent_ = false;
    return true;
  }
  if (!waiting_until_) return false;
  const shell::ClipboardText known = platform_.clipboard_text();
  if (known.state == State::Known) {
    waiting_until_.reset();
    if (known.text && io.WantTextInput) io.AddInputCharactersUTF8(known.text->c_str());
    return false;
  }
  if (known.state == State::Asking && platform_.now() < *waiting_until_) return false;
  waiting_until_.reset();
  return true;
}

}  // namespace quorvane::ui
