#pragma once
// Streaming JSON text writer, compact or pretty (two-space indent, "{}" and "[]"
// for empty containers, no final newline). Callers emit keys and values in order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::json {

class TextWriter {
 public:
  explicit TextWriter(bool pretty) : pretty_(pretty) { out_.reserve(1024); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Starts one entry of the open object; the value follows.
  void key(std::string_view k);

  void null() { element(); out_ += "null"; }
  void boolean(bool b) { element(); out_ += b ? "true" : "false"; }
  void f32(float f);
  void f64(double d);
  void u64(std::uint64_t u);
  void i64(std::int64_t i);
  void string(std::string_view s);

  std::string take() { return std::move(out_); }

 private:
  // Called before every value: separators and indentation inside arrays.
  void element();
  void open(char c);
  void close(char c);
  void newline_indent();

  std::string out_;
  bool pretty_;
  // Per open container: entries written so far.
  std::vector<std::uint32_t> counts_;
  bool after_key_ = false;
};

class Value;
// Writes a value tree at the writer's current place.
void write_value(TextWriter& w, const Value& v);

// Appends `s` as a quoted JSON string with the escapes of the file formats.
void append_quoted(std::string& out, std::string_view s);

}  // namespace quorvane_core::json
