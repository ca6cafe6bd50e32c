#pragma once
// The plates of a document's ink mode: how many there are, what each is
// called, which colour it prints in and at which screen angle; and the order
// in which the render applies the warp stages.
//
// Plates are numbered from 0: first the ink plates of the ink mode ("cmyk":
// C, M, Y, K; "k": one; any other mode: one per spot ink, the first four, at
// least one), then the white underbase when it applies. Never more than four.
// Pure functions of the record; any thread.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/params.h"

namespace quorvane_core::params {

// Plates, underbase included.
unsigned n_plates_total(const ImgParams& img);

// Ink plates before the underbase: "cmyk" 4, "k" 1, any other mode its spot inks
// limited to 1..4 (a spot document without inks still has one plate).
unsigned ink_plate_count(const ImgParams& img);

// The index of the white underbase plate, right after the ink plates, when it applies:
// it is asked for and has a free plate, so never in "cmyk" nor beside four spot inks
// (the whole ink list counts).
std::optional<unsigned> underbase_index(const ImgParams& img);

// One name per plate, for file names, layers, captions and labels.
std::vector<std::string> plate_names(const ImgParams& img);

// One RGB colour (0..1, not linearised) per ink plate; none for the underbase.
std::vector<std::array<float, 3>> ink_colors(const ImgParams& img);

// Screen angle in degrees per plate index; indices without a plate hold 0.
std::array<float, 4> plate_angles(const ImgParams& img);

// The warp stages ("mirror", "polar", "cells", "slices", "flow") in the order
// the render applies them.
std::vector<std::string> warp_order_clean(const ImgParams& img);

}  // namespace quorvane_core::params
