/*
 * Builds the debug text of the error-diffusion settings, using a local float formatter that picks
 * fixed or exponent form by magnitude. It also merges a JSON patch into a JSON tree by recursing
 * through nested objects. Neither function keeps state.
 */
#include "core/params.h"

#include <charconv>
#include <cmath>

namespace quorvane_core::params {

namespace {

// A float as a debug text: shortest round-trip digits, at least one digit after
// the point, exponent form below 1e-4 and from 1e16 on.
std::string debug_float(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  const float a = std::fabs(f);
  char buf[64];
  // Zero takes the fixed branch, so 0.0f prints "0.0"; only nonzero magnitudes outside [1e-4,
  // 1e16) use exponent form.
  if (a != 0.0f && (a < 1e-4f || a >= 1e16f)) {
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string out(sci.substr(0, e + 1));
    std::string_view exp = sci.substr(e + 1);
    if (exp[0] == '+') exp.remove_prefix(1);
    const bool neg = exp[0] == '-';
    if (neg) exp.remove_prefix(1);
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    if (neg) out += '-';
    out += exp;
    return out;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // Whole values have no point in fixed shortest form: 3.0f prints "3" and gets ".0" appended.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

std::string debug_text(const dither::DitherParams& p) {
  return "DitherParams { algo: " + json::debug_quoted(p.algo) + ", serpentine: " + (p.serpentine ? "true" : "false") +
         ", strength: " + debug_float(p.strength) + " }";
}

}  // namespace quorvane_core::params

namespace quorvane_core::params {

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
