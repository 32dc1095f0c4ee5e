// The stand-in PC's clock arithmetic, VGA state changes and keyboard buffer.
#include "machine/machine.h"

#include <cstring>

#include "machine/host.h"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kLineNum = 32'000'000;  // 800,000,000,000 / 25,175,000 reduced
constexpr uint64_t kLineDen = 1'007;
constexpr uint64_t kTickNum = 65'536'000'000'000;
constexpr uint64_t kTickDen = 1'193'182;

}  // namespace

uint64_t display_write_cost(uint64_t bytes) { return bytes * kDisplayByteCostNum / kDisplayByteCostDen; }

uint64_t scan_line_start(uint64_t line) { return static_cast<uint64_t>(u128(line) * kLineNum / kLineDen); }

uint64_t next_scan_line_start(uint64_t t) {
    // The smallest m with floor(m * num / den) > t, that is m * num >= (t + 1) * den.
    u128 need = u128(t + 1) * kLineDen;
    uint64_t m = static_cast<uint64_t>((need + kLineNum - 1) / kLineNum);
    return scan_line_start(m);
}

uint64_t tick_time(uint64_t k) { return static_cast<uint64_t>(u128(k) * kTickNum / kTickDen); }

uint64_t ticks_until(uint64_t t) {
    // The largest k with floor(k * num / den) <= t, that is k * num < (t + 1) * den. Every tick
    // read asks this; below four hours it needs no 128-bit division, which WebAssembly lacks.
    if (t < 10'000'000'000'000) return ((t + 1) * kTickDen - 1) / kTickNum;
    return static_cast<uint64_t>((u128(t + 1) * kTickDen - 1) / kTickNum);
}

namespace {

// Sequencer (index 2 map mask, 4 memory mode) and CRT controller (9 maximum scan line,
// 0x14 underline location, 0x17 mode control) as the BIOS leaves them.
void load_mode_registers(VgaState& vga, uint16_t mode) {
    std::memset(vga.sequencer, 0, sizeof vga.sequencer);
    std::memset(vga.crtc, 0, sizeof vga.crtc);
    if (mode == 0x13) {
        vga.sequencer[2] = 0x0F;
        vga.sequencer[4] = 0x0E;
        vga.crtc[0x09] = 0x41;
        vga.crtc[0x13] = 0x28;
        vga.crtc[0x14] = 0x40;
        vga.crtc[0x17] = 0xA3;
    } else {
        vga.sequencer[2] = 0x03;
        vga.sequencer[4] = 0x02;
        vga.crtc[0x09] = 0x4F;
        vga.crtc[0x13] = 0x28;
        vga.crtc[0x14] = 0x1F;
        vga.crtc[0x17] = 0xA3;
    }
}

uint8_t default_palette_bytes[768];

bool build_default_palette() {
    static const uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Nine hue wheels of 24 entries: three intensities, three saturations each.
    static const uint8_t levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                         {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                         {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Level indices (r, g, b) around the wheel: blue, magenta, red, yellow, green, cyan.
    static const uint8_t wheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                         {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                         {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                         {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    uint8_t* p = default_palette_bytes;
    for (const auto& c : ega) {
        *p++ = c[0];
        *p++ = c[1];
        *p++ = c[2];
    }
    for (uint8_t g : greys) {
        *p++ = g;
        *p++ = g;
        *p++ = g;
    }
    for (const auto& lv : levels) {
        for (const auto& w : wheel) {
            *p++ = lv[w[0]];
            *p++ = lv[w[1]];
            *p++ = lv[w[2]];
        }
    }
    while (p < default_palette_bytes + 768) *p++ = 0;
    return true;
}

}  // namespace

const uint8_t* vga_default_palette() {
    static const bool built = build_default_palette();
    (void)built;
    return default_palette_bytes;
}

void vga_set_mode(VgaState& vga, uint16_t mode) {
    const uint16_t m = mode & 0x7F;
    load_mode_registers(vga, m);
    if (m == 0x13) {
        vga.mode = 0x13;
        std::memset(vga.memory, 0, sizeof vga.memory);
        std::memcpy(vga.dac, vga_default_palette(), sizeof vga.dac);
    } else {
        vga.mode = 3;
        for (uint32_t i = 0; i < 2000; ++i) {
            vga.text[2 * i] = 0x20;
            vga.text[2 * i + 1] = 0x07;
        }
        vga.cursor_row = 0;
        vga.cursor_col = 0;
        // The text palette: the sixteen attribute colours in the first registers.
        std::memcpy(vga.dac, vga_default_palette(), sizeof vga.dac);
    }
}

bool vga_is_coarse(const VgaState& vga) {
    return vga.mode == 0x13 && vga.sequencer[4] == 0x06 && vga.sequencer[2] == 0x0F && vga.crtc[0x14] == 0x00 &&
           vga.crtc[0x17] == 0xE3 && vga.crtc[0x09] == 0x04;
}

uint8_t vga_mode_byte(const VgaState& vga) {
    if (vga_is_coarse(vga)) return 0x80;
    return vga.mode == 0x13 ? 0x13 : 0x03;
}

bool KeyBuffer::push(uint16_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 16) return false;
    keys_[count_++] = key;
    return true;
}

bool KeyBuffer::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_ > 0;
}

void KeyBuffer::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = 0;
}

Machine& machine() {
    static Machine the_machine;
    return the_machine;
}

void machine_reset() {
    Machine& m = machine();
    {
        std::lock_guard<std::mutex> lock(m.vga_mutex);
        m.vga = VgaState{};
        vga_set_mode(m.vga, 3);
    }
    m.now = 0;
    m.tick_value = 0;
    m.tick_stored_at = 0;
    m.random_state = 1;
    m.keys.clear();
}

std::string data_file_path(const char* name) {
    const std::string& folder = machine().data_folder;
    if (folder.empty() || folder == ".") return name;
    return folder + "/" + name;
}

void machine_land(uint64_t at) {
    Machine& m = machine();
    host_sync(at);
    m.now = at;
}

void machine_trace(TraceKind kind, uint32_t offset, uint32_t count) {
    Machine& m = machine();
    if (m.trace) m.trace(TraceEvent{kind, m.now, offset, count});
}
