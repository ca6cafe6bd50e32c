#pragma once
// The inks and paper card of the Image tab: the ink mode, the paper, the single ink or
// the spot inks with their screen angles, or the CMYK black generation and plate
// angles; the white underbase; and which plate the preview shows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::ImgParams;

// A colour with a fixed name (not translated).
struct NamedColour {
  std::string_view hex;  // "#RRGGBB", upper case
  std::string_view name;
};

// The papers of the paper combo, in combo order.
inline constexpr std::array<NamedColour, 9> paper_swatches{{
    {"#FFFFFF", "Blanc"},
    {"#F5F0E6", "Naturel"},
    {"#F3E9D2", "Crème"},
    {"#C8A878", "Kraft"},
    {"#BDBDBD", "Gris"},
    {"#F2C9D0", "Rose"},
    {"#CFE0F0", "Bleu pâle"},
    {"#F7EFB5", "Jaune pâle"},
    {"#141414", "Noir"},
}};

// The named spot inks of a spot-ink row's combo, in combo order.
inline constexpr std::array<NamedColour, 32> spot_ink_palette{{
    {"#000000", "Black"},
    {"#0078BF", "Blue"},
    {"#3D5588", "Federal Blue"},
    {"#3255A4", "Medium Blue"},
    {"#62A8E5", "Cornflower"},
    {"#4982CF", "Sky Blue"},
    {"#5EC8E5", "Aqua"},
    {"#00838A", "Teal"},
    {"#009DA5", "Light Teal"},
    {"#82D8D5", "Mint"},
    {"#2F6165", "Lagoon"},
    {"#00A95C", "Green"},
    {"#67B346", "Kelly Green"},
    {"#407060", "Hunter Green"},
    {"#FFE800", "Yellow"},
    {"#FFE900", "Fluorescent Yellow"},
    {"#FFB511", "Sunflower"},
    {"#FF6C2F", "Orange"},
    {"#FF7477", "Fluorescent Orange"},
    {"#FFAE3B", "Melon"},
    {"#F15060", "Bright Red"},
    {"#F65058", "Scarlet"},
    {"#D2515E", "Marine Red"},
    {"#FF48B0", "Fluorescent Pink"},
    {"#914E72", "Burgundy"},
    {"#765BA7", "Purple"},
    {"#E6B5C9", "Light Mauve"},
    {"#925F52", "Brown"},
    {"#88898A", "Light Gray"},
    {"#00A0E9", "Cyan (process)"},
    {"#E4007F", "Magenta (process)"},
    {"#FFF100", "Yellow (process)"},
}};

// At most this many spot inks show as rows; a file may hold more.
inline constexpr std::size_t max_spot_rows = 4;

// The ink the add button appends.
quorvane_core::params::Ink added_spot_ink();

// Combo entries of named colours: the hex as value, the name as label.
std::vector<widgets::ComboOption> colour_options(std::span<const NamedColour> colours);

// A typed ink colour in upper case when it is 7 bytes long and the six after the first
// are hexadecimal digits (the first is not checked); nothing otherwise.
std::optional<std::string> typed_ink_hex(std::string_view text);

// The plate view a combo value stands for: the text read as a signed decimal integer,
// -1 when it does not read as one.
std::int32_t plate_view_value(std::string_view text);

// The plate view entries: "-1" for the composite, then each plate's index and name.
std::vector<widgets::ComboOption> plate_view_options(const shell::I18n& texts, const ImgParams& img);

// Whether the white underbase controls show: a mode other than "k" and "cmyk" with
// fewer than four inks.
bool underbase_shown(const ImgParams& img);

// What the card edits.
struct InksView {
  const shell::I18n* texts = nullptr;  // never null
  ImgParams* img = nullptr;            // the active document's, edited in place; never null
};

// The card's body. True when a setting the render uses changed; the plate view changes
// only the preview and is not reported.
bool inks_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const InksView& view);

}  // namespace quorvane::panels
