/*
 * Tests the shell's two-language text table and its lookups. builtin_text_table supplies rows of
 * key, French and English text. I18n resolves a key with t, or with t_args to fill numbered
 * placeholders, in the language held in its lang field. parse_text_table reads the tab-separated
 * text form of such a table. The last test scans the app sources for literal keys passed to t,
 * t_args or reason and requires each one to have a row.
 */
#include "app/shell/i18n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

// One expected pair of texts for a key, compared byte for byte, so curly apostrophes, ellipses and
// accents must match exactly.
struct Quoted {
  const char* key;
  const char* fr;
  const char* en;
};

// Splits on '\n' with getline, so a trailing newline adds no final empty line and empty text gives
// no lines, while an empty line in the middle is kept.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in{std::string(text)};
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// 685 rows but only 684 distinct keys, because "flowNote" appears on two rows; flow_lines_note_key
// is not a row key, yet BothFlowNotesAreReachable shows each flowNote text comes back under its
// own key.
TEST(TextTable, HoldsEveryRowWithBothTexts) {
  const std::vector<TextRow> rows = builtin_text_table();
  EXPECT_EQ(rows.size(), 685u);
  std::set<std::string> keys;
  for (const TextRow& row : rows) {
    // Names the row's key in any failure inside this loop, since 685 rows would otherwise be hard
    // to tell apart.
    SCOPED_TRACE(row.key);
    keys.insert(row.key);
    EXPECT_FALSE(row.fr.empty());
    EXPECT_FALSE(row.en.empty());
  }
  EXPECT_EQ(keys.size(), 684u);
  // This duplicate accounts for the whole one-key gap between the row count and the key count; any
  // other repeated key would also lower keys.size() and fail the check above.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TextRow& r) { return r.key == "flowNote"; }), 2);
  // Pinning the first and last keys catches rows being reordered, or rows added or dropped at
  // either end.
  EXPECT_EQ(rows.front().key, "tagline");
  EXPECT_EQ(rows.back().key, "errRead");
  EXPECT_FALSE(keys.contains(std::string(flow_lines_note_key)));
}

// Spot-checks labels, status words, placeholder texts and dotted keys ("pp.", "factoryNames.") in
// both languages. "lang" holds the other language's code: French text "EN", English text "FR".
TEST(TextTable, QuotedRowsAreExact) {
  const Quoted quoted[] = {
      {"mFile", "Fichier", "File"},
      {"mEdit", "Édition", "Edit"},
      {"mPattern", "Motif", "Pattern"},
      {"mImage", "Image", "Image"},
      {"mView", "Affichage", "View"},
      {"mWindow", "Fenêtre", "Window"},
      {"mHelp", "Aide", "Help"},
      {"open", "Ouvrir…", "Open…"},
      {"recent", "Récents", "Recent"},
      {"recentNone", "Aucun fichier récent", "No recent file"},
      {"demo", "Image de démo", "Demo image"},
      {"docNew", "Nouveau document", "New document"},
      {"savePng", "Enregistrer PNG 1 bit", "Save 1-bit PNG"},
      {"saveComposite", "PNG composite", "Composite PNG"},
      {"saveSvg", "Enregistrer SVG (vecteur)", "Save SVG (vector)"},
      {"saveSvgComposite", "SVG composite", "Composite SVG"},
      {"savePdf", "PDF plaques", "PDF plates"},
      {"copy", "Copier l’image", "Copy image"},
      {"saveProject", "Enregistrer le projet", "Save project"},
      {"loadProject", "Charger un projet…", "Load project…"},
      {"quit", "Quitter", "Quit"},
      {"undo", "Annuler", "Undo"},
      {"redo", "Rétablir", "Redo"},
      {"paste", "Coller", "Paste"},
      {"generate", "Générer", "Generate"},
      {"newSeed", "Nouvelle graine aléatoire", "New random seed"},
      {"presetsSec", "Préréglages", "Presets"},
      {"loadTile", "Charger une image comme motif…", "Load an image as pattern…"},
      {"saveTile", "Enregistrer le motif (PNG)", "Save pattern (PNG)"},
      {"resetPat", "Réinitialiser le motif", "Reset pattern"},
      {"resetFilters", "Réinitialiser les filtres", "Reset filters"},
      {"resetImg", "Réinitialiser l’image", "Reset image"},
      {"viewBitmap", "Trame", "Halftone"},
      {"viewTone", "Gris", "Gray"},
      {"viewOrig", "Original", "Original"},
      {"fit", "Ajuster", "Fit"},
      {"oneToOne", "1:1", "1:1"},
      {"printSize", "Taille réelle", "Print size"},
      {"zoomIn", "Zoom avant", "Zoom in"},
      {"zoomOut", "Zoom arrière", "Zoom out"},
      {"rulers", "Règles (cm)", "Rulers (cm)"},
      {"minimap", "Mini-carte", "Minimap"},
      {"theme", "Thème clair / sombre", "Light / dark theme"},
      {"panelPattern", "Panneau Motif", "Pattern panel"},
      {"panelImage", "Panneau Image", "Image panel"},
      {"resetLayout", "Réinitialiser la disposition", "Reset layout"},
      {"mGuide", "Prise en main", "Getting started"},
      {"shortcutsTitle", "Raccourcis clavier", "Keyboard shortcuts"},
      {"site", "Site Quorvane", "Quorvane website"},
      {"aboutTitle", "À propos de Quorvane", "About Quorvane"},
      {"stReady", "Prêt", "Ready"},
      {"stRender", "rendu", "render"},
      {"stMem", "mémoire GPU", "GPU memory"},
      {"stImage", "image", "image"},
      {"stOutput", "sortie", "output"},
      {"stPattern", "motif", "pattern"},
      {"stZoom", "zoom", "zoom"},
      {"computing", "Calcul du motif…", "Computing pattern…"},
      {"generating", "Croissance du motif… {0} %", "Growing pattern… {0} %"},
      {"building", "Construction de la trame…", "Building screen…"},
      {"rendering", "Rendu…", "Rendering…"},
      {"exporting", "Export…", "Exporting…"},
      {"importedN", "{0} préréglage(s) importé(s)", "{0} preset(s) imported"},
      {"batchDone", "{0} image(s) traitée(s)", "{0} image(s) processed"},
      {"batchFilesSel", "{0} fichier(s) sélectionné(s)", "{0} file(s) selected"},
      {"tooBig", "Taille de sortie limitée à {0} Mpx (réglable dans Taille de sortie › Limite).", "Output size limited to {0} Mpx (adjustable in Output size › Limit)."},
      {"tooBigTex", "Côté limité à {0} px par le GPU.", "Side limited to {0} px by the GPU."},
      {"tooLarge", "Image réduite à {0} px (limite GPU).", "Image downscaled to {0} px (GPU limit)."},
      {"videoFrames", "{0} image(s) extraite(s)", "{0} frame(s) extracted"},
      {"errWrite", "Écriture impossible : {0}", "Cannot write: {0}"},
      {"errRead", "Lecture impossible : {0}", "Cannot read: {0}"},
      {"saved", "Enregistré", "Saved"},
      {"loaded", "Projet chargé", "Project loaded"},
      {"copied", "Image copiée dans le presse-papiers", "Image copied to clipboard"},
      {"copyFail", "Copie impossible", "Clipboard copy failed"},
      {"clipboardSilent", "Le programme qui détient le presse-papiers n’a pas répondu : rien n’a été collé.", "The program holding the clipboard did not answer: nothing was pasted."},
      {"errLoad", "Impossible de lire ce fichier image (formats acceptés : PNG, JPG, WebP, GIF, BMP, TIFF).", "Cannot read this image file (accepted: PNG, JPG, WebP, GIF, BMP, TIFF)."},
      {"errProject", "Fichier de projet invalide.", "Invalid project file."},
      {"animMp4Fail", "Les images sont enregistrées, mais ffmpeg n’a pas pu assembler le MP4.", "Frames are saved, but ffmpeg could not assemble the MP4."},
      {"edTooBig", "Diffusion d’erreur limitée à 8 Mpx : réduisez l’échelle de sortie.", "Error diffusion limited to 8 Mpx: reduce the output scale."},
      {"flowTooBig", "Mode contours limité à 8 Mpx : réduisez l’échelle de sortie.", "Contour mode limited to 8 Mpx: reduce the output scale."},
      {"svgTooBig", "SVG limité à 24 Mpx : réduisez l’échelle de sortie.", "SVG limited to 24 Mpx: reduce the output scale."},
      {"openImage", "Ouvrir une image", "Open an image"},
      {"saveAs", "Enregistrer sous…", "Save as…"},
      {"chooseFolder", "Choisir un dossier", "Choose a folder"},
      {"docUntitled", "Sans titre", "Untitled"},
      {"presetDefaultName", "Préréglage", "Preset"},
      {"lang", "EN", "FR"},
      // This platform's graphics requirement and package tool in place of the other's.
      {"gpuMissing", "Aucun GPU compatible n’a été trouvé (OpenGL 4.5). Mettez à jour le pilote graphique.",
       "No compatible GPU was found (OpenGL 4.5). Update the graphics driver."},
      {"errGpu", "Aucun GPU compatible (OpenGL 4.5) n’a été trouvé.", "No compatible GPU (OpenGL 4.5) was found."},
      {"pp.am_round", "Points ronds (classique)", "Round dots (classic)"},
      {"factoryNames.riso_night", "Riso · bleu nuit & sunflower", "Riso · night blue & sunflower"},
  };
  // Each I18n is built once for the whole loop; t takes the key as a plain C string here.
  const I18n fr(Lang::Fr);
  const I18n en(Lang::En);
  for (const Quoted& q : quoted) {
    SCOPED_TRACE(q.key);
    EXPECT_EQ(fr.t(q.key), q.fr);
    EXPECT_EQ(en.t(q.key), q.en);
  }
}

// One of the two "flowNote" rows answers to flow_lines_note_key and the other to "flowNote"
// itself, in both languages; only the opening words are compared.
TEST(TextTable, BothFlowNotesAreReachable) {
  const I18n en(Lang::En);
  EXPECT_TRUE(en.t(flow_lines_note_key).starts_with("Lines follow the image contours"));
  EXPECT_TRUE(en.t("flowNote").starts_with("The image slides along a smooth noise field before screening"));
  const I18n fr(Lang::Fr);
  EXPECT_TRUE(fr.t(flow_lines_note_key).starts_with("Les lignes suivent"));
  EXPECT_TRUE(fr.t("flowNote").starts_with("L’image glisse"));
}

// The shortcut list is one text whose lines have the form "keys|description". French spells the
// modifier and space keys "Maj" and "Espace", while both languages keep "Ctrl".
TEST(TextTable, ShortcutHintsKeepCtrl) {
  const I18n en(Lang::En);
  EXPECT_EQ(en.t("dropHint"), "Drop an image here, open a file or paste it (Ctrl+V)");
  const std::vector<std::string> en_lines = lines_of(en.t("shortcuts"));
  const std::vector<std::string> fr_lines = lines_of(I18n(Lang::Fr).t("shortcuts"));
  ASSERT_EQ(en_lines.size(), 14u);
  ASSERT_EQ(fr_lines.size(), 14u);
  EXPECT_EQ(en_lines[1], "Ctrl+Shift+Z|redo");
  EXPECT_EQ(fr_lines[1], "Ctrl+Maj+Z|rétablir");
  EXPECT_EQ(en_lines[13], "Space|toggle halftone / original");
  EXPECT_EQ(fr_lines[13], "Espace|bascule trame / original");
  for (const auto& line : en_lines) EXPECT_NE(line.find('|'), std::string::npos) << line;
  for (const auto& line : fr_lines) EXPECT_NE(line.find('|'), std::string::npos) << line;
}

// lines_of keeps the blank fifth line, so the guide must be exactly "1. " to "4. " steps, one
// empty line, then a non-empty closing paragraph.
TEST(TextTable, GuideHasFourStepsThenAClosingParagraph) {
  for (const Lang lang : {Lang::Fr, Lang::En}) {
    const std::vector<std::string> lines = lines_of(I18n(lang).t("guide"));
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(lines[i].starts_with(std::to_string(i + 1) + ". ")) << lines[i];
    EXPECT_TRUE(lines[4].empty());
    EXPECT_FALSE(lines[5].empty());
  }
}

// lang is a public field that t reads on every call, so switching it changes later lookups on the
// same object. An unknown key comes back unchanged in either language.
TEST(I18nLookup, FollowsTheCurrentLanguageAndFallsBackToTheKey) {
  I18n i18n(Lang::Fr);
  EXPECT_EQ(i18n.t("mFile"), "Fichier");
  EXPECT_EQ(i18n.t("lang"), "EN");
  i18n.lang = Lang::En;
  EXPECT_EQ(i18n.t("mFile"), "File");
  EXPECT_EQ(i18n.t("lang"), "FR");
  for (const Lang lang : {Lang::Fr, Lang::En}) {
    i18n.lang = lang;
    EXPECT_EQ(i18n.t("videoTitle"), "videoTitle");
    EXPECT_EQ(i18n.t("factoryNames.nothing"), "factoryNames.nothing");
    EXPECT_EQ(i18n.t("MFILE"), "MFILE");  // keys are case-sensitive
  }
}

TEST(I18nLookup, FillsPlaceholdersInSequence) {
  // Built from the three rows given here, so placeholder handling is checked on texts made for it.
  // "odd" holds near-misses such as "{10}" and "{ 0}".
  const I18n i18n(Lang::En, {{"two", "{0} et {1}", "{0} and {1}"},
                             {"odd", "-", "{a} { 0} {0 } {10} {1}{0}"},
                             {"twice", "-", "{0}/{0}"}});
  struct Case {
    const char* name;
    const char* key;
    std::vector<std::string_view> args;
    std::string want;
  };
  // Placeholders are filled in index order, each on the result of the previous step. For args
  // {"{1}", "x"}: "{0} and {1}" becomes "{1} and {1}", then "x and x". For {"a", "{0}"}, the "{0}"
  // left by step 1 is never revisited. "{10}" survives because only the exact "{1}" matches.
  const Case cases[] = {
      {"no arguments", "two", {}, "{0} and {1}"},
      {"both", "two", {"A", "B"}, "A and B"},
      {"a later placeholder inside an earlier argument", "two", {"{1}", "x"}, "x and x"},
      {"an earlier placeholder inside a later argument stays", "two", {"a", "{0}"}, "a and {0}"},
      {"surplus arguments", "two", {"A", "B", "C"}, "A and B"},
      {"missing argument", "two", {"A"}, "A and {1}"},
      {"only exact placeholders", "odd", {"Z", "Y"}, "{a} { 0} {0 } {10} YZ"},
      {"every occurrence", "twice", {"7"}, "7/7"},
      {"a missing key is the text", "videoTitle", {"x"}, "videoTitle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector's elements are viewed as a span, so the same call covers zero, one or several
    // arguments.
    EXPECT_EQ(i18n.t_args(c.key, std::span<const std::string_view>(c.args)), c.want);
  }
  // The same filling applied to rows of the built-in table.
  EXPECT_EQ(I18n(Lang::En).t_args("importedN", {"3"}), "3 preset(s) imported");
  EXPECT_EQ(I18n(Lang::Fr).t_args("generating", {"42"}), "Croissance du motif… 42 %");
}

// Lines starting with '#' and empty lines are skipped. A row is key, French and English separated
// by tabs. "\n" and "\\" are decoded. Errors cite the 1-based line number of the first bad line.
TEST(TextTableFile, ParsesEscapesAndNamesTheBadLine) {
  const auto rows = parse_text_table("# comment\n\nk\tun\\ndeux\tone\\\\two\n");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  // The escaped text from the line above decodes to "un" newline "deux" and to "one", one
  // backslash, "two".
  EXPECT_EQ((*rows)[0], (TextRow{"k", "un\ndeux", "one\\two"}));

  struct Bad {
    const char* text;
    const char* error;
  };
  // Rejected cases: a later line with two fields, four fields, an empty key, an unknown escape
  // "\t", and a backslash at the end of a line.
  for (const Bad& bad : {Bad{"a\tb\tc\nd\te\n", "line 2: expected key, French and English"},
                         Bad{"a\tb\tc\td\n", "line 1: expected key, French and English"},
                         Bad{"\tb\tc\n", "line 1: expected key, French and English"},
                         Bad{"a\tb\\t\tc\n", "line 1: bad escape"},
                         Bad{"a\tb\tc\\\n", "line 1: bad escape"}}) {
    const auto r = parse_text_table(bad.text);
    ASSERT_FALSE(r.ok()) << bad.text;
    EXPECT_EQ(r.error(), bad.error);
  }
}

// Every key the program passes to t or t_args, or gives as a reason to be put into words
// later, has a row, except those the interface deliberately leaves without one (they
// show as themselves).
TEST(TextTable, EveryKeyTheProgramLooksUpExists) {
  // Keys the interface uses without a row; like "videoTitle" in the lookup test, they display as
  // their own names.
  const std::set<std::string> left_missing = {"videoFile", "videoFps", "videoMax",   "videoStart",
                                              "videoEnd",  "videoRun", "videoTitle", "errVideo"};
  std::set<std::string> keys;
  for (const TextRow& row : builtin_text_table()) keys.insert(row.key);
  // Added to the set because the program can pass it to t even though no row carries it as a key.
  keys.insert(std::string(flow_lines_note_key));
  // A literal followed by "+" is the prefix of a family of keys ("pp." + preset).
  const std::regex call(R"re(\b(?:t|t_args|reason)\(\s*"([^"]+)"(\s*\+)?)re");
  // lower_bound gives the first key not less than the prefix. Keys sharing a prefix sort together
  // from there, so checking that one key is enough: "pp." finds "pp.am_round".
  const auto has_prefix = [&keys](const std::string& prefix) {
    const auto it = keys.lower_bound(prefix);
    return it != keys.end() && it->starts_with(prefix);
  };
  // QUORVANE_SOURCE_DIR is a macro not defined in this file, so the build must supply it.
  const std::filesystem::path app = std::filesystem::path(QUORVANE_SOURCE_DIR) / "app";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app)) {
    const auto& path = entry.path();
    // Skips files directly under a folder named "tests", so keys that this file looks up on
    // purpose, such as "MFILE", are not reported.
    if (!entry.is_regular_file() || path.parent_path().filename() == "tests") continue;
    if (path.extension() != ".cpp" && path.extension() != ".h") continue;
    std::ifstream in(path);
    // Reads the whole file so the regex can scan it in one pass.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
      const std::string key = (*it)[1];
      // A prefix only needs some key that starts with it, because the rest of the key is built at
      // run time.
      if ((*it)[2].matched) {
        EXPECT_TRUE(has_prefix(key)) << key << "... in " << path;
        continue;
      }
      // Failures print the key and the file it was found in.
      EXPECT_TRUE(keys.contains(key) || left_missing.contains(key)) << key << " in " << path;
    }
  }
}

}  // namespace
}  // namespace quorvane::shell
