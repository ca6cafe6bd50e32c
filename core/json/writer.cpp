/*
 * Implements the streaming writer, whose placement of commas and indentation rests on a stack
 * holding one entry count per open container. Every value first calls element(), which writes the
 * separator and, when pretty, a newline with indentation. key() writes its own separator and then
 * sets after_key_, so the value that follows adds nothing before itself. close() pops the count
 * before indenting, so a closing bracket lines up with its parent. An empty container gets no
 * newline, which gives "{}" and "[]".
 */
#include "core/json/writer.h"

#include <charconv>

#include "core/json/value.h"

namespace quorvane_core::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t k = 0; k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    // Ordinary bytes, including UTF-8 bytes from 0x80 up, are not copied one at a time. Each run
    // up to the next byte needing an escape is appended in one piece.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void TextWriter::newline_indent() {
  out_ += '\n';
  out_.append(2 * counts_.size(), ' ');
}

void TextWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The post-increment tests the count before this entry, so only the first entry skips the comma.
  if (counts_.back()++ > 0) out_ += ',';
  if (pretty_) newline_indent();
}

void TextWriter::key(std::string_view k) {
  // Reads the top count, so an open object must exist when this is called.
  if (counts_.back()++ > 0) out_ += ',';
  if (pretty_) newline_indent();
  append_quoted(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::open(char c) {
  element();
  out_ += c;
  counts_.push_back(0);
}

void TextWriter::close(char c) {
  const bool had = counts_.back() > 0;
  counts_.pop_back();
  // Indentation uses the depth after the pop, so the bracket sits at its parent's level.
  if (pretty_ && had) newline_indent();
  out_ += c;
}

void TextWriter::f32(float f) {
  element();
  append_f32(out_, f);
}

void TextWriter::f64(double d) {
  element();
  append_f64(out_, d);
}

void TextWriter::u64(std::uint64_t u) {
  element();
  out_ += std::to_string(u);
}

void TextWriter::i64(std::int64_t i) {
  element();
  out_ += std::to_string(i);
}

void TextWriter::string(std::string_view s) {
  element();
  append_quoted(out_, s);
}

}  // namespace quorvane_core::json
