// The DOS screen the show starts from: a listing of the data files under the prompt.
#pragma once

#include <string>

#include "machine/machine.h"

// Fills the text screen with the listing DIR prints of C:\INTRO: the volume's label and serial
// number, "." and "..", INTRO.EXE and the show's data files found in folder (regular files
// only) with their sizes, dates and times, the totals and the bytes free; under it the prompt
// line "C:\INTRO>intro", and the cursor on the line below. Only the data files' sizes vary.
void build_dos_screen(VgaState& vga, const std::string& folder);
