// The generators behind make-assets: each writes its files into a folder.
#pragma once

#include <string>

// velk.spr, ruvo.spr, ruvoin.spr, pal.spr and text.spr; with preview, PNGs beside them.
// Returns false (after a one-line message on standard error) when a file cannot be written.
bool write_pictures(const std::string& folder, bool preview);

// intro.mod; with preview, intro.wav beside it.
bool write_music(const std::string& folder, bool preview);
