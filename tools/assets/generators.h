// The generators behind make-assets: each writes its files into a folder.
#pragma once

#include <cstdint>
#include <string>

#include "files/whole_file.h"

// velk.spr, ruvo.spr, ruvoin.spr, pal.spr and text.spr; with preview, PNGs beside them.
// Each is written whole under a temporary name into the set, for the caller to commit.
// Returns false (after a one-line message on standard error) when a file cannot be written.
bool write_pictures(const std::string& folder, bool preview, WholeFileSet& files);

// The logo as a size x size RGBA PNG icon at path, transparent around the letters.
bool write_icon(const std::string& path, int32_t size);

// intro.mod; with preview, intro.wav beside it.
bool write_music(const std::string& folder, bool preview, WholeFileSet& files);

// The same, each set committed on success.
bool write_pictures(const std::string& folder, bool preview);
bool write_music(const std::string& folder, bool preview);

// Adds a file to the set; false after "make-assets: cannot write PATH: reason".
bool add_or_complain(WholeFileSet& files, const std::string& path, const std::vector<uint8_t>& bytes);
// Commits the set; false after the same kind of message.
bool commit_or_complain(WholeFileSet& files);
