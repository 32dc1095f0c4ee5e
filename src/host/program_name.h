// The name a program runs as: its executable's file name (velk-intro installed, intro in the build tree).
#pragma once

#include <string>

// Called first thing in main(): the executable's file name (executable_path), else argv0's last
// part, else fallback.
void set_program_name(const char* argv0, const char* fallback);

// The name set_program_name chose; before it is called, "intro".
const char* program_name();

// The renderer installed beside this program: the name itself when it ends in "-render", else
// the name with "-render" after it ("velk-intro" -> "velk-intro-render").
std::string renderer_name();

// Writes a text to standard output (--help, --version): 0, or 1 after "NAME: cannot write the
// standard output: reason" on standard error when it did not all get there.
int print_text(const std::string& text);

// The program's name from an executable's path and argv0; exported for the tests.
std::string choose_program_name(const std::string& exe_path, const char* argv0, const char* fallback);
