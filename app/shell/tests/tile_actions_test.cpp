/*
 * Tests turning pictures into user tiles, saving tiles as greyscale PNGs and the shell actions
 * that save and load them. tile_from_image converts RGBA pixels to luminance cells, shrinking to
 * tile_side_limit. tile_png writes a tile, and decoding its output through tile_from_image must
 * give back the same byte levels. The LibraryActions tests drive SaveTile and LoadTile through
 * scripted file dialog answers and check the document, the mode and the toast.
 */
#include "app/shell/tile_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/io/files.h"
#include "app/io/image.h"
#include "app/shell/tests/app_fixture.h"
#include "app/tests/read_back.h"

namespace quorvane::shell {
namespace {

using quorvane_core::params::State;

TEST(TileFromImage, LuminanceOfEachPixelWithAlphaIgnored) {
  // 3 x 2, one marked corner: red, green, blue over white, black and a transparent grey.
  const image::Rgba picture{3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,  //
                                   255, 255, 255, 255, 0, 0, 0, 255, 51, 51, 51, 0}};
  // 16384 stands for a large GPU side, so no shrinking happens for this small picture.
  const doc::UserTile tile = tile_from_image(picture, "corner.png", tile_side_limit(16384));
  EXPECT_EQ(tile.name, "corner.png");
  ASSERT_EQ(tile.w, 3u);
  ASSERT_EQ(tile.h, 2u);
  // Rec. 709 luminance weights pick out each primary alone. White gives 1, black 0, and grey 51
  // gives 51/255 = 0.2 even at alpha 0.
  const float want[] = {0.2126f, 0.7152f, 0.0722f, 1.0f, 0.0f, 0.2f};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(tile.cells[i], want[i], 1e-6f) << i;
}

TEST(TileFromImage, PicturesLargerThanAProjectTileOrTheGpuAreScaledDownToFit) {
  // The two cases show the limit capped at 4096 for a large GPU and following the GPU side when it
  // is smaller.
  EXPECT_EQ(tile_side_limit(16384), 4096u);
  EXPECT_EQ(tile_side_limit(2048), 2048u);
  struct Case {
    std::uint32_t w, h, limit, want_w, want_h;
  };
  // The long side is scaled to the limit and the short side follows, truncated. 10 * 4096 / 5000 =
  // 8.19 gives 8, 10 * 2048 / 5000 = 4.1 gives 4, and a picture already at the limit is kept.
  const Case cases[] = {{5000, 10, 4096, 4096, 8}, {10, 5000, 2048, 4, 2048}, {4096, 30, 4096, 4096, 30}};
  for (const Case& c : cases) {
    const image::Rgba grey{c.w, c.h, std::vector<std::uint8_t>(std::size_t{c.w} * c.h * 4, 102)};
    const doc::UserTile tile = tile_from_image(grey, "", c.limit);
    EXPECT_EQ(tile.w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(tile.h, c.want_h) << c.w << "x" << c.h;
    ASSERT_EQ(tile.cells.size(), std::size_t{tile.w} * tile.h);
    // Grey 102 is 102/255 = 0.4, so the level survives resampling.
    EXPECT_NEAR(tile.cells.back(), 0.4f, 1e-6f);
  }
}

TEST(SavedTile, GreyPngThatLoadsBackAsTheSameTile) {
  EXPECT_EQ(tile_file_name("rd", 1, 256, 256), "motif_rd_1_256x256.png");
  EXPECT_EQ(tile_file_name("bn", 987654, 64, 32), "motif_bn_987654_64x32.png");

  quorvane_core::Tile tile;
  tile.w = 3;
  tile.h = 2;
  // Values are clamped to 0..1 before conversion to bytes.
  tile.data = {0.0f, 0.5f, 1.0f, -0.2f, 1.7f, 0.1f};  // out-of-range values are limited
  const std::vector<std::uint8_t> png = tile_png(tile);
  // Colour type 0 (grey), depth 8, and no physical size chunk.
  ASSERT_GT(png.size(), 26u);
  // In a PNG, bytes 24 and 25 are the bit depth and colour type of the IHDR chunk, after the
  // 8-byte signature and 16 bytes of chunk header, width and height.
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 0);
  EXPECT_EQ(std::string(png.begin(), png.end()).find("pHYs"), std::string::npos);

  const auto decoded = image::decode_image_rgba(png);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const doc::UserTile back = tile_from_image(*decoded, "motif.png", tile_side_limit(16384));
  ASSERT_EQ(back.w, 3u);
  ASSERT_EQ(back.h, 2u);
  // Values are clamped and rounded to the nearest byte: 0.5 gives 128, -0.2 gives 0, 1.7 gives 255
  // and 0.1 gives 25.5, which rounds to 26.
  const std::uint8_t bytes[] = {0, 128, 255, 0, 255, 26};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(back.cells[i], bytes[i] / 255.0f, 1e-6f) << i;
}


TEST_F(LibraryActions, TilesLoadAsCustomPatternsAndSaveAsGreyPngs) {
  // Nothing to save before a tile is installed: no dialog opens.
  app->active_doc().main_tile.reset();
  // SaveTile with no main tile returns before any dialog, so no platform call is recorded.
  run(AppAction::SaveTile{});
  EXPECT_TRUE(platform.calls.empty());

  auto tile = std::make_shared<quorvane_core::Tile>();
  tile->w = 3;
  tile->h = 2;
  tile->data = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f};
  app->active_doc().main_tile =
      doc::MainTile{.mode = "rd", .status = "", .tex = {}, .tile = tile, .field = {}, .is_flow = false};
  state().pat.mode = "rd";
  state().pat.seed = 1;
  const std::filesystem::path saved = dir.path() / "saved.png";
  platform.save_answers.push_back(saved);
  run(AppAction::SaveTile{});
  ASSERT_FALSE(platform.calls.empty());
  EXPECT_EQ(platform.calls.back().kind, "save");
  // The suggested name comes from mode rd, seed 1 and the 3 x 2 size.
  EXPECT_EQ(platform.calls.back().text, "motif_rd_1_3x2.png");
  EXPECT_EQ(toast_text(), "Saved");
  const auto png = files::read_file(saved, test::kReadBack);
  ASSERT_TRUE(png.ok());
  // The file holds exactly the bytes tile_png produces for the same tile.
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->end()), tile_png(*tile));

  // Loading it back installs it as the custom tile and switches to the custom mode.
  state().pat.mode = "am";
  platform.open_answers.push_back({saved});
  run(AppAction::LoadTile{});
  const auto& custom = app->active_doc().custom_tile;
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->name, "saved.png");
  EXPECT_EQ(custom->w, 3u);
  EXPECT_EQ(custom->h, 2u);
  // 0.75 was stored as byte 191 (191.25 rounded), so it loads back as 191/255.
  EXPECT_NEAR(custom->cells[3], 191.0f / 255.0f, 1e-6f);
  EXPECT_EQ(state().pat.mode, "cu");

  // A file that does not decode leaves the document alone and tells why.
  const State before = state();
  platform.open_answers.push_back({write("bad.png", "not a picture")});
  run(AppAction::LoadTile{});
  EXPECT_TRUE(toast_is_error());
  EXPECT_EQ(state(), before);
  // A failed load keeps the earlier custom tile as well as the state.
  EXPECT_EQ(app->active_doc().custom_tile->name, "saved.png");
}

TEST_F(LibraryActions, TilePreviewStyle) {
  run(AppAction::SetTilePreview{"mosaic"});
  EXPECT_EQ(app->tile_preview.kind, "mosaic");
}

}  // namespace
}  // namespace quorvane::shell
