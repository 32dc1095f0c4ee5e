// The show's clock as the tune is laid out against it: when the play call, the scenes, the flash
// and the end fall in the virtual host.
#pragma once

#include <array>
#include <cstdint>

// Machine times in ns of the play call, the ten scene starts, the moment the flame title's flash
// is at full white, and the end of the show without a key.
constexpr int kShowScenes = 10;
struct ShowClock {
    std::uint64_t play_call = 0;
    std::array<std::uint64_t, kShowScenes> scene_starts{};
    std::uint64_t flash = 0;
    std::uint64_t end = 0;
};

// The show's times in the virtual host with sound and without a key, as `intro-render --scenes`
// lists them; a test holds them to what the show does.
const ShowClock& show_clock();
