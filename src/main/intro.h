// run_intro: the start-up console, the scene order and the shutdown.
#pragma once

#include <cstdint>

int run_intro();

// 256 passes over the 2,000 character bytes: each one that is neither 0 nor a space
// goes one code down.
void dissolve_text_screen();

// Puts every global of the show (palette, pictures, scene tables) back to its start
// value, so that one process can run the show more than once.
void reset_show();

// The scenes in running order, as run_intro marks their starts (TraceKind::SceneStart,
// offset = the index here).
constexpr int kSceneCount = 10;
extern const char* const kSceneNames[kSceneCount];

// The handles printed after " \xFE Coding   : " and " \xFE Graphics : ".
extern const char* const kCoders;
extern const char* const kArtists;
