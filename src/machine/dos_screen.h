// The DOS screen the show starts from: a listing of the data files under the prompt.
#pragma once

#include <string>

#include "machine/machine.h"

// Fills the text screen with a DIR-style listing of the show's data files found in
// folder (regular files only), the prompt line "C:\INTRO>intro", and puts the cursor
// on the line below.
void build_dos_screen(VgaState& vga, const std::string& folder);
