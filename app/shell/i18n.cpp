/*
 * Parses the tab-separated table into rows and maps each key to French and English views into
 * those rows, which sit in shared storage that is never changed. Lookup falls back from the
 * current language to English to the key itself; t_args fills positional placeholders in the
 * looked-up text, and in_words lends t_args to reasons::in_words.
 */
#include "app/shell/i18n.h"

#include <string>

#include "app/io/reasons.h"
#include "app/shell/assets.h"
#include "core/fatal.h"

namespace quorvane::shell {
namespace {

using quorvane_core::Result;

// Undoes the two escapes of the file form; nothing for any other backslash.
std::optional<std::string> unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out.push_back(field[i]);
      continue;
    }
    // A lone backslash at the end has nothing to escape, so the whole field is rejected.
    if (i + 1 == field.size()) return std::nullopt;
    const char next = field[++i];
    if (next == 'n') out.push_back('\n');
    else if (next == '\\') out.push_back('\\');
    else return std::nullopt;
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a `to` that contains `from` (say "{0}" replaced
  // by "x{0}") is not rescanned and cannot loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<std::vector<TextRow>> parse_text_table(std::string_view file) {
  std::vector<TextRow> rows;
  std::size_t line_no = 0;
  while (!file.empty()) {
    // Skipped lines are counted too, so the number in an error matches the line in the file.
    ++line_no;
    const std::size_t end = file.find('\n');
    const std::string_view line = file.substr(0, end);
    // A final newline leaves an empty rest, so it adds no empty line.
    file = end == std::string_view::npos ? std::string_view{} : file.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    // Exactly two tabs and a non-empty key are required; either text may be empty, as in
    // "k\t\ten".
    if (t2 == std::string_view::npos || line.find('\t', t2 + 1) != std::string_view::npos || t1 == 0)
      return quorvane_core::fail("line " + std::to_string(line_no) + ": expected key, French and English");
    auto fr = unescape(line.substr(t1 + 1, t2 - t1 - 1));
    auto en = unescape(line.substr(t2 + 1));
    if (!fr || !en) return quorvane_core::fail("line " + std::to_string(line_no) + ": bad escape");
    rows.push_back({std::string(line.substr(0, t1)), std::move(*fr), std::move(*en)});
  }
  return rows;
}

std::vector<TextRow> builtin_text_table() {
  const auto bytes = assets::find("i18n/texts.tsv");
  if (!bytes) quorvane_core::fatal("table des textes");
  auto rows = parse_text_table(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!rows) quorvane_core::fatal("table des textes", rows.error());
  return std::move(*rows);
}

I18n::I18n(Lang lang) : I18n(lang, builtin_text_table()) {}

I18n::I18n(Lang lang_, std::vector<TextRow> rows)
    : lang(lang_), rows_(std::make_shared<const std::vector<TextRow>>(std::move(rows))) {
  for (const TextRow& row : *rows_) {
    std::string_view key = row.key;
    // A plain map would lose the first "flowNote"; it moves to its own key.
    if (key == "flowNote" && en_.contains(key)) {
      fr_[flow_lines_note_key] = fr_[key];
      en_[flow_lines_note_key] = en_[key];
    }
    fr_[key] = row.fr;
    en_[key] = row.en;
  }
}

std::string_view I18n::t(std::string_view key) const {
  const Map& current = lang == Lang::En ? en_ : fr_;
  if (const auto it = current.find(key); it != current.end()) return it->second;
  if (const auto it = en_.find(key); it != en_.end()) return it->second;
  return key;
}

std::string I18n::t_args(std::string_view key, std::span<const std::string_view> args) const {
  std::string text(t(key));
  // Each placeholder is replaced over the text built so far, so args {"a{1}", "b"} turn "{0}!"
  // into "a{1}!" and then "ab!".
  for (std::size_t i = 0; i < args.size(); ++i) replace_all(text, "{" + std::to_string(i) + "}", args[i]);
  return text;
}

std::string I18n::in_words(std::string_view text) const {
  return reasons::in_words(text, [this](std::string_view key, std::span<const std::string_view> args) {
    return t_args(key, args);
  });
}

}  // namespace quorvane::shell
