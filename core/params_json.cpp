#include "core/params_json.h"

#include <cmath>

namespace quorvane_core::params {

namespace {

// A float as a debug text: shortest round-trip digits, at least one digit after
// the point, exponent form below 1e-4 and from 1e16 on.
std::string debug_float(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  return json::format_f32_within(f, -4, 16);
}

}  // namespace

std::string debug_text(const dither::DitherParams& p) {
  return "DitherParams { algo: " + json::debug_quoted(p.algo) + ", serpentine: " + (p.serpentine ? "true" : "false") +
         ", strength: " + debug_float(p.strength) + " }";
}

void merge_json(json::Value& target, const json::Value& patch) {
  if (!target.is_object() || !patch.is_object()) {
    target = patch;
    return;
  }
  json::Object& obj = target.as_object();
  for (const auto& [key, value] : patch.as_object()) {
    json::Value& entry = obj[key];
    if (value.is_object()) {
      if (!entry.is_object()) entry = json::Value(json::Object{});
      merge_json(entry, value);
    } else {
      entry = value;
    }
  }
}

}  // namespace quorvane_core::params
