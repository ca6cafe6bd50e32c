/*
 * Converts bytes to and from standard base64 text with the + and / alphabet and '=' padding.
 * encode packs each three bytes into four six-bit indices into kAlphabet. decode uses sextet as
 * the inverse lookup and rejects any malformed input rather than repairing it.
 */
#include "core/base64.h"

namespace quorvane_core::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four characters for each started group of three bytes, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes are zero-filled into a final group: the single byte 0x4D gives
  // indices 19 and 16, "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Unpadded text is refused; an empty string decodes to an empty vector.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // pad is 1 for a final "=" and 2 for "==". A lone '=' in third place leaves pad 0 and then
    // fails sextet, so '=' is accepted only at the end of the last group.
    const int pad = (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=');
    if (pad > 0 && !last) return std::nullopt;
    int s[4];
    // Any character outside the alphabet, whitespace included, rejects the whole text.
    for (int k = 0; k < 4 - pad; ++k) {
      s[k] = sextet(text[i + k]);
      if (s[k] < 0) return std::nullopt;
    }
    if (pad == 0) {
      const std::uint32_t v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    } else if (pad == 1) {
      if (s[2] & 3) return std::nullopt;  // bits beyond the last byte must be zero
      const std::uint32_t v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6);
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      // With two pads, only twelve bits carry data, so the low four bits of s[1] must be zero.
      // "TR==" is therefore rejected while "TQ==" decodes to 0x4D.
      if (s[1] & 15) return std::nullopt;
      const std::uint32_t v = (s[0] << 18) | (s[1] << 12);
      out.push_back(static_cast<std::uint8_t>(v >> 16));
    }
  }
  return out;
}

}  // namespace quorvane_core::base64
