#pragma once
// What a test program that talks to the desktop (GTK, its fonts, D-Bus) tells the leak
// checker of sanitizer builds. Include it in one file of the program.
//
// GLib, GTK, fontconfig and D-Bus keep some allocations for the whole life of a process
// that initialised them; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libdbus-1.so\n"
         "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\n";
}
