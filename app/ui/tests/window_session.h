#pragma once
// What a test program that opens real windows tells the leak checker of sanitizer
// builds. Include it in one file of the program; the program needs QUORVANE_DRI_DIR.
#include <dlfcn.h>

// GLib, GTK and D-Bus keep some allocations for the whole life of a process that
// initialised them; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libdbus-1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\n";
}

namespace quorvane::ui {
namespace {

// GLFW ends EGL when the window closes, and Mesa then unloads its driver, leaving
// what the driver allocated unreachable for the leak checker of sanitizer builds;
// keeping the driver mapped keeps those blocks referenced. (Every Mesa driver name is
// the same file, so one pins them all.)
const void* const keep_mesa_driver = ::dlopen(QUORVANE_DRI_DIR "/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

}  // namespace
}  // namespace quorvane::ui
