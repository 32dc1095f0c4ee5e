// The off-screen frame every scene draws into: the layout of mode 13h's screen.
#pragma once

#include <array>
#include <cstdint>

using FrameBuffer = std::array<uint8_t, 64000>;
