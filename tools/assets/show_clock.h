// The show's clock as the tune is laid out against it: when the play call, the scenes, the flash,
// the finale's last word and the end fall in the virtual host.
#pragma once

#include <array>
#include <cstdint>

// Machine times in ns of the play call, the ten scene starts, the moment the flame title's flash
// is at full white, the first frame that shows the finale's last glyph, and the end of the show
// without a key.
constexpr int kShowScenes = 10;
struct ShowClock {
    std::uint64_t play_call = 0;
    std::array<std::uint64_t, kShowScenes> scene_starts{};
    std::uint64_t flash = 0;
    std::uint64_t last_glyph = 0;
    std::uint64_t end = 0;
};

// The finale paced by frames: each glyph but the last gets 30 frames and a key test, the last
// one 100 frames, the music fading in the last 80 of them.
constexpr int kFinaleGlyphFrames = 30;
constexpr int kFinaleClosingFrames = 100;
constexpr int kFinaleFadeFrames = 80;
std::uint64_t finale_frame_ns();

// The show's times in the virtual host with sound and without a key, as `intro-render --scenes`
// lists them; a test holds them to what the show does. The finale's times follow the number of
// glyphs make-assets draws.
const ShowClock& show_clock();
// The same for a glyph sheet of `glyphs` glyphs (1 or more).
ShowClock show_clock_for(int glyphs);
