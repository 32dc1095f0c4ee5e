// Raw frame records, WAV files and the cursor's blink phase.
#include "outputs.h"

#include <cstring>

namespace {

void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void raw_record(uint64_t time, const VgaState& vga, uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(time >> (8 * i));
    out[8] = vga_mode_byte(vga);
    out[9] = out[10] = out[11] = 0;
    std::memcpy(out + 12, vga.memory, 64000);
    std::memcpy(out + 12 + 64000, vga.dac, 768);
    std::memcpy(out + 12 + 64000 + 768, vga.text, 4000);
}

bool write_wav(std::FILE* file, const std::vector<int16_t>& samples, int rate) {
    const uint64_t data_bytes = 2 * static_cast<uint64_t>(samples.size());
    if (data_bytes > 0xFFFFFFFFull - 36) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(44 + data_bytes);
    const uint8_t riff[4] = {'R', 'I', 'F', 'F'}, wave[8] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    bytes.insert(bytes.end(), riff, riff + 4);
    put_le(bytes, 36 + data_bytes, 4);
    bytes.insert(bytes.end(), wave, wave + 8);
    put_le(bytes, 16, 4);  // fmt chunk size
    put_le(bytes, 1, 2);   // PCM
    put_le(bytes, 2, 2);   // channels
    put_le(bytes, static_cast<uint64_t>(rate), 4);
    put_le(bytes, static_cast<uint64_t>(rate) * 4, 4);  // bytes a second
    put_le(bytes, 4, 2);                                // bytes a sample frame
    put_le(bytes, 16, 2);                               // bits
    const uint8_t data[4] = {'d', 'a', 't', 'a'};
    bytes.insert(bytes.end(), data, data + 4);
    put_le(bytes, data_bytes, 4);
    for (int16_t s : samples) put_le(bytes, static_cast<uint16_t>(s), 2);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

bool cursor_phase_on(uint64_t time) {
    // Refresh r starts at r * 800 * 449 / 25,175,000 s.
    const unsigned __int128 refreshes =
        static_cast<unsigned __int128>(time) * 25'175'000 / (800ull * 449 * 1'000'000'000);
    return (refreshes / 16) % 2 == 0;
}
