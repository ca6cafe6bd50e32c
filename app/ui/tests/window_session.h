#pragma once
// What a test program that opens real windows tells the leak checker of sanitizer
// builds. Include it in one file of the program; the program needs QUORVANE_DRI_DIR.
#include <dlfcn.h>

#include "app/tests/desktop_leaks.h"

namespace quorvane::ui {
namespace {

// GLFW ends EGL when the window closes, and Mesa then unloads its driver, leaving
// what the driver allocated unreachable for the leak checker of sanitizer builds;
// keeping the driver mapped keeps those blocks referenced. (Every Mesa driver name is
// the same file, so one pins them all.)
const void* const keep_mesa_driver = ::dlopen(QUORVANE_DRI_DIR "/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

}  // namespace
}  // namespace quorvane::ui
