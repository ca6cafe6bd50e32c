#include "app/ui/controls.h"

#include <charconv>

namespace quorvane::panels {

std::vector<widgets::ComboOption> combo_labels(const shell::I18n& texts, std::span<const Choice> choices) {
  std::vector<widgets::ComboOption> out;
  out.reserve(choices.size());
  for (const Choice& ch : choices)
    out.push_back({std::string(ch.value), std::string(ch.looked_up ? texts.t(ch.label) : ch.label)});
  return out;
}

std::uint32_t count_from_choice(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars also takes a leading minus for signed types only; digits must fill the text
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return 1;
  return n;
}

}  // namespace quorvane::panels
