#pragma once
// The interface texts: every text the window shows is looked up by a short key in
// one built-in table that gives each key a French and an English text. A key
// without a row shows as itself; placeholders "{0}", "{1}", ... are filled by position.
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/io/store.h"
#include "core/result.h"

namespace quorvane::shell {

using store::Lang;

// One row of the table: the key and its two texts (UTF-8, may hold line breaks).
struct TextRow {
  std::string key;
  std::string fr;
  std::string en;
  bool operator==(const TextRow&) const = default;
};

// The rows of a table file, in file order. Each line is a key, a French and an English
// text separated by tabs, with "\n" for a line break and "\\" for a backslash; empty
// lines and lines starting with "#" are skipped. Fails naming the first bad line.
quorvane_core::Result<std::vector<TextRow>> parse_text_table(std::string_view file);

// The built-in table (assets/i18n/texts.tsv), parsed once per call, in table order.
std::vector<TextRow> builtin_text_table();

// The table has two rows keyed "flowNote": the note of the flow-lines pattern mode
// first, the note of the flow effect second. The second keeps the key; the first is
// kept under this key, which the flow-lines mode looks up.
inline constexpr std::string_view flow_lines_note_key = "flowLinesNote";

class I18n {
 public:
  // Both maps from the built-in table; `lang` is the current language.
  explicit I18n(Lang lang);
  // Both maps from `rows` (tests give their own).
  I18n(Lang lang, std::vector<TextRow> rows);

  // The key's text in the current language, else its English text, else the key
  // itself. The view lives as long as this object (or `key`, for a missing key).
  std::string_view t(std::string_view key) const;
  // `t(key)` with "{i}" replaced by args[i], for i = 0, 1, ... in turn over the whole
  // text (so a placeholder inside an earlier argument is filled too). Placeholders
  // without an argument stay; surplus arguments are ignored.
  std::string t_args(std::string_view key, std::span<const std::string_view> args) const;
  std::string t_args(std::string_view key, std::initializer_list<std::string_view> args) const {
    return t_args(key, std::span<const std::string_view>(args.begin(), args.size()));
  }

  // `text` with the reasons marked in it by modules that know no language
  // (`reasons::reason`) put into the current language.
  std::string in_words(std::string_view text) const;

  // The current language; the language toggle writes it.
  Lang lang = Lang::Fr;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Map = std::unordered_map<std::string_view, std::string_view, Hash, std::equal_to<>>;
  std::shared_ptr<const std::vector<TextRow>> rows_;  // the maps point into these texts
  Map fr_;
  Map en_;
};

}  // namespace quorvane::shell
