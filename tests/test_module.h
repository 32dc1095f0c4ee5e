// Test support: a small 4-channel "M.K." module written by the test itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// One pattern, played once (song length 1), with a looped square-ish sample on
// channel 0 and a short one-shot on channel 1.
inline std::vector<uint8_t> tiny_module() {
    std::vector<uint8_t> m(1084, 0);
    std::memcpy(m.data(), "test tune", 9);
    auto sample = [&](int i, uint16_t words, uint16_t loop_start, uint16_t loop_words) {
        uint8_t* s = m.data() + 20 + 30 * i;
        std::memcpy(s, "smp", 3);
        s[22] = static_cast<uint8_t>(words >> 8);
        s[23] = static_cast<uint8_t>(words);
        s[24] = 0;   // finetune
        s[25] = 64;  // volume
        s[26] = static_cast<uint8_t>(loop_start >> 8);
        s[27] = static_cast<uint8_t>(loop_start);
        s[28] = static_cast<uint8_t>(loop_words >> 8);
        s[29] = static_cast<uint8_t>(loop_words);
    };
    sample(0, 32, 0, 32);  // 64 bytes, looped
    sample(1, 256, 0, 1);  // 512 bytes, one-shot
    for (int i = 2; i < 31; ++i) sample(i, 0, 0, 1);
    m[950] = 1;    // song length
    m[951] = 127;  // restart byte
    m[952] = 0;    // order 0: pattern 0
    std::memcpy(m.data() + 1080, "M.K.", 4);
    std::vector<uint8_t> pattern(1024, 0);
    auto cell = [&](int row, int channel, int smp, uint16_t period, uint8_t effect, uint8_t param) {
        uint8_t* c = pattern.data() + 16 * row + 4 * channel;
        c[0] = static_cast<uint8_t>((smp & 0xF0) | (period >> 8));
        c[1] = static_cast<uint8_t>(period);
        c[2] = static_cast<uint8_t>(((smp & 0x0F) << 4) | effect);
        c[3] = param;
    };
    for (int row = 0; row < 64; row += 8) {
        cell(row, 0, 1, 428, 0, 0);  // C-2
        cell(row + 4, 1, 2, 214, 0, 0);
    }
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < 64; ++i) m.push_back(static_cast<uint8_t>(i < 2 ? 0 : (i % 16 < 8 ? 0x50 : 0xB0)));
    for (int i = 0; i < 512; ++i) m.push_back(static_cast<uint8_t>(i < 2 ? 0 : ((i * 37) & 0x7F) - 64));
    return m;
}
