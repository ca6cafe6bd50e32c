#pragma once
// Deferred user actions. Drawing code changes only the active document's parameters
// and view; everything else a menu, button, shortcut or script asks for is appended to
// the application's queue as an `AppAction` and carried out after the frame's layout,
// in the order asked, so an action never sees a half-drawn frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

#include "app/doc/doc.h"

namespace quorvane::shell {

using doc::ViewMode;

// The modal window shown over the interface.
enum class ModalKind : std::uint8_t { None, About, Shortcuts, Guide, SavePreset };

// One deferred action: a kind, with no payload, a number, a text, or a text and a flag.
struct AppAction {
  struct Open { bool operator==(const Open&) const = default; };
  struct OpenPath { std::string path; bool operator==(const OpenPath&) const = default; };
  struct Demo { bool operator==(const Demo&) const = default; };
  struct NewTab { bool operator==(const NewTab&) const = default; };
  struct CloseTab { std::uint64_t index = 0; bool operator==(const CloseTab&) const = default; };
  struct SelectTab { std::uint64_t index = 0; bool operator==(const SelectTab&) const = default; };
  struct Quit { bool operator==(const Quit&) const = default; };
  struct SavePlatesPng { bool operator==(const SavePlatesPng&) const = default; };
  struct SaveCompositePng { bool operator==(const SaveCompositePng&) const = default; };
  struct SaveSvg { bool operator==(const SaveSvg&) const = default; };
  struct SaveSvgComposite { bool operator==(const SaveSvgComposite&) const = default; };
  struct SavePdf { bool operator==(const SavePdf&) const = default; };
  struct CopyComposite { bool operator==(const CopyComposite&) const = default; };
  struct SaveProject { bool operator==(const SaveProject&) const = default; };
  struct LoadProject { bool operator==(const LoadProject&) const = default; };
  struct Undo { bool operator==(const Undo&) const = default; };
  struct Redo { bool operator==(const Redo&) const = default; };
  struct ToggleTheme { bool operator==(const ToggleTheme&) const = default; };
  struct ToggleLang { bool operator==(const ToggleLang&) const = default; };
  struct Fit { bool operator==(const Fit&) const = default; };
  struct Zoom { float factor = 1.0f; bool operator==(const Zoom&) const = default; };
  struct ZoomOne { bool operator==(const ZoomOne&) const = default; };
  struct PrintSize { bool operator==(const PrintSize&) const = default; };
  struct SetView { ViewMode mode = ViewMode::Halftone; bool operator==(const SetView&) const = default; };
  struct ShowModal { ModalKind kind = ModalKind::None; bool operator==(const ShowModal&) const = default; };
  struct Generate { bool operator==(const Generate&) const = default; };
  struct Reseed { bool operator==(const Reseed&) const = default; };
  struct ApplyFactoryPreset {
    std::string key;
    bool pattern_only = false;
    bool operator==(const ApplyFactoryPreset&) const = default;
  };
  struct ApplyUserPreset {
    std::string id;
    bool pattern_only = false;
    bool operator==(const ApplyUserPreset&) const = default;
  };
  struct SaveUserPreset { bool operator==(const SaveUserPreset&) const = default; };
  struct DeleteUserPreset { std::string id; bool operator==(const DeleteUserPreset&) const = default; };
  struct UpdateUserPreset { std::string id; bool operator==(const UpdateUserPreset&) const = default; };
  struct ImportCollection { bool operator==(const ImportCollection&) const = default; };
  struct ExportCollection { bool operator==(const ExportCollection&) const = default; };
  struct ResetPattern { bool operator==(const ResetPattern&) const = default; };
  struct ResetImage { bool operator==(const ResetImage&) const = default; };
  struct LoadTile { bool operator==(const LoadTile&) const = default; };
  struct SaveTile { bool operator==(const SaveTile&) const = default; };
  struct ChooseBatchFiles { bool operator==(const ChooseBatchFiles&) const = default; };
  struct RunBatch { bool operator==(const RunBatch&) const = default; };
  struct TogglePlay { bool operator==(const TogglePlay&) const = default; };
  struct ExportAnimation { bool operator==(const ExportAnimation&) const = default; };
  struct OpenUrl { std::string url; bool operator==(const OpenUrl&) const = default; };
  struct ToggleLeftPanel { bool operator==(const ToggleLeftPanel&) const = default; };
  struct ToggleRightPanel { bool operator==(const ToggleRightPanel&) const = default; };
  struct ResetLayout { bool operator==(const ResetLayout&) const = default; };
  struct ToggleRulers { bool operator==(const ToggleRulers&) const = default; };
  struct ToggleMinimap { bool operator==(const ToggleMinimap&) const = default; };
  struct OpenVideo { bool operator==(const OpenVideo&) const = default; };
  struct RunVideo { bool operator==(const RunVideo&) const = default; };
  struct SetTilePreview { std::string style; bool operator==(const SetTilePreview&) const = default; };  // "ramp", "mosaic"
  struct Paste { bool operator==(const Paste&) const = default; };
  struct ShowPresets { bool operator==(const ShowPresets&) const = default; };
  struct ResetFilters { bool operator==(const ResetFilters&) const = default; };

  using Kind = std::variant<Open, OpenPath, Demo, NewTab, CloseTab, SelectTab, Quit, SavePlatesPng, SaveCompositePng,
                            SaveSvg, SaveSvgComposite, SavePdf, CopyComposite, SaveProject, LoadProject, Undo, Redo,
                            ToggleTheme, ToggleLang, Fit, Zoom, ZoomOne, PrintSize, SetView, ShowModal, Generate,
                            Reseed, ApplyFactoryPreset, ApplyUserPreset, SaveUserPreset, DeleteUserPreset,
                            UpdateUserPreset, ImportCollection, ExportCollection, ResetPattern, ResetImage, LoadTile,
                            SaveTile, ChooseBatchFiles, RunBatch, TogglePlay, ExportAnimation, OpenUrl,
                            ToggleLeftPanel, ToggleRightPanel, ResetLayout, ToggleRulers, ToggleMinimap, OpenVideo,
                            RunVideo, SetTilePreview, Paste, ShowPresets, ResetFilters>;

  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  AppAction(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: any kind converts to an action

  // The payload when this action is of kind `K`, else null.
  template <class K>
  const K* as() const {
    return std::get_if<K>(&kind);
  }

  Kind kind;
  bool operator==(const AppAction&) const = default;
};

static_assert(std::variant_size_v<AppAction::Kind> == 54);

// --- Owners ---------------------------------------------------------------------------
// Every kind belongs to exactly one family, and each family has one owner: the executor
// in the file named beside it, which handles each of its kinds with no fallback. A kind
// that no family lists, or that two list, does not compile; nor does a family whose
// executor misses one of its kinds.

// Opening, tabs, the clipboard's picture, history, generating and reseeding
// (document_actions.cpp).
using DocumentActions =
    std::variant<AppAction::Open, AppAction::OpenPath, AppAction::Demo, AppAction::NewTab, AppAction::CloseTab,
                 AppAction::SelectTab, AppAction::Paste, AppAction::LoadProject, AppAction::Undo, AppAction::Redo,
                 AppAction::Generate, AppAction::Reseed>;
// Saving and copying the render and the project (output_actions.cpp).
using OutputActions =
    std::variant<AppAction::SavePlatesPng, AppAction::SaveCompositePng, AppAction::SaveSvg,
                 AppAction::SaveSvgComposite, AppAction::SavePdf, AppAction::CopyComposite, AppAction::SaveProject>;
// The window, theme, language, canvas view, modal windows and web pages
// (view_actions.cpp).
using ViewActions =
    std::variant<AppAction::Quit, AppAction::ToggleTheme, AppAction::ToggleLang, AppAction::Fit, AppAction::Zoom,
                 AppAction::ZoomOne, AppAction::PrintSize, AppAction::SetView, AppAction::ShowModal,
                 AppAction::OpenUrl>;
// Presets, collections and the resets of parameter groups (preset_actions.cpp).
using PresetActions =
    std::variant<AppAction::ApplyFactoryPreset, AppAction::ApplyUserPreset, AppAction::SaveUserPreset,
                 AppAction::DeleteUserPreset, AppAction::UpdateUserPreset, AppAction::ImportCollection,
                 AppAction::ExportCollection, AppAction::ResetPattern, AppAction::ResetImage,
                 AppAction::ResetFilters>;
// Custom tiles and the tile preview (tile_actions.cpp).
using TileActions = std::variant<AppAction::LoadTile, AppAction::SaveTile, AppAction::SetTilePreview>;
// The side panels, rulers and minimap (layout_actions.cpp).
using LayoutActions =
    std::variant<AppAction::ToggleLeftPanel, AppAction::ToggleRightPanel, AppAction::ResetLayout,
                 AppAction::ToggleRulers, AppAction::ToggleMinimap, AppAction::ShowPresets>;
// The batch and animation exports and timeline playback (job_actions.cpp).
using JobActions =
    std::variant<AppAction::ChooseBatchFiles, AppAction::RunBatch, AppAction::ExportAnimation, AppAction::TogglePlay>;
// The video export (video_actions.cpp).
using VideoActions = std::variant<AppAction::OpenVideo, AppAction::RunVideo>;

using ActionFamilies = std::tuple<DocumentActions, OutputActions, ViewActions, PresetActions, TileActions,
                                  LayoutActions, JobActions, VideoActions>;

namespace owners {

template <class K, class Family>
struct lists : std::false_type {};
template <class K, class... Ks>
struct lists<K, std::variant<Ks...>> : std::bool_constant<(std::is_same_v<K, Ks> || ...)> {};

template <class K, class Families>
struct count;
template <class K, class... Fs>
struct count<K, std::tuple<Fs...>> : std::integral_constant<std::size_t, (std::size_t{lists<K, Fs>::value} + ...)> {};

template <class K, class Families>
struct first;
template <class K, class F, class... Fs>
struct first<K, std::tuple<F, Fs...>> {
  using type = std::conditional_t<lists<K, F>::value, F, typename first<K, std::tuple<Fs...>>::type>;
};
template <class K>
struct first<K, std::tuple<>> {
  using type = void;
};

}  // namespace owners

// The family that owns kind `K`.
template <class K>
struct OwnerOf {
  static constexpr std::size_t owners = owners::count<K, ActionFamilies>::value;
  static_assert(owners != 0, "an action kind without an owner: list it in one family of actions.h");
  static_assert(owners < 2, "an action kind with two owners: list it in one family of actions.h only");
  using type = typename owners::first<K, ActionFamilies>::type;
};

namespace owners {

template <class... Ks>
constexpr bool every_kind_owned(std::variant<Ks...>*) {
  return ((sizeof(OwnerOf<Ks>) != 0) && ...);
}
template <class... Fs>
constexpr std::size_t kinds_listed(std::tuple<Fs...>*) {
  return (std::variant_size_v<Fs> + ...);
}

}  // namespace owners

static_assert(owners::every_kind_owned(static_cast<AppAction::Kind*>(nullptr)));
// With each kind owned once, equal counts leave no family kind outside the queue's.
static_assert(owners::kinds_listed(static_cast<ActionFamilies*>(nullptr)) == std::variant_size_v<AppAction::Kind>,
              "the families list other kinds than the queue carries");

}  // namespace quorvane::shell
