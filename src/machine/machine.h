// The stand-in PC: VGA state, keyboard buffer, machine clock and the cost of each operation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Machine time is in whole nanoseconds from the entry of run_intro.
constexpr uint64_t kDisplayByteCostNum = 14'268'123;  // n bytes cost n * num / den ns
constexpr uint64_t kDisplayByteCostDen = 64'000;
constexpr uint64_t kTickClockAccessNs = 1'000;

uint64_t display_write_cost(uint64_t bytes);
// Start of scan line m: m * 800,000,000,000 / 25,175,000 ns, rounded down.
uint64_t scan_line_start(uint64_t line);
// The first scan-line start strictly after t.
uint64_t next_scan_line_start(uint64_t t);
// BIOS tick k (k >= 1) at k * 65,536,000,000,000 / 1,193,182 ns; ticks_until(t) counts
// the ticks that fall in (0, t].
uint64_t tick_time(uint64_t k);
uint64_t ticks_until(uint64_t t);

struct VgaState {
    uint8_t mode = 3;  // the BIOS mode last set: 3 or 0x13
    uint8_t memory[65536] = {};
    uint8_t dac[768] = {};    // 6-bit components
    uint8_t text[4000] = {};  // character, attribute
    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    uint8_t sequencer[8] = {};
    uint8_t crtc[32] = {};
};

// True while the sequencer and CRT controller hold the coarse 80 x 80 layout.
bool vga_is_coarse(const VgaState& vga);
// 3, 0x13, or 0x80 for the coarse layout.
uint8_t vga_mode_byte(const VgaState& vga);
// What set_video_mode does to the state (registers, palette, memory, cursor).
void vga_set_mode(VgaState& vga, uint16_t mode);
// The standard VGA default palette after mode 13h, 768 bytes of 6-bit components.
const uint8_t* vga_default_palette();

// A 16-key buffer like the BIOS's, safe to fill from another thread.
class KeyBuffer {
public:
    bool push(uint16_t key);  // false when full
    bool waiting() const;
    void clear();

private:
    mutable std::mutex mutex_;
    uint16_t keys_[16] = {};
    int count_ = 0;
};

enum class TraceKind {
    ScreenWrite,
    Dac,
    TickStore,
    TickRead,
    Mode,
    PortWrite,
    TextWrite,
    Delay,
    KeyTest,
    Volume,
    SceneStart
};

// One landed operation, for tests that watch what a scene did.
struct TraceEvent {
    TraceKind kind;
    uint64_t time;    // the instant the operation landed
    uint32_t offset;  // screen offset, register index, port, stored value, or scene number
    uint32_t count;   // bytes written, or the value written
};

struct Machine {
    VgaState vga;
    // Held while an operation changes vga, and by a presenter that copies it.
    mutable std::mutex vga_mutex;
    uint64_t now = 0;
    uint32_t tick_value = 0;      // the value last stored
    uint64_t tick_stored_at = 0;  // when it was stored
    uint32_t random_state = 1;
    KeyBuffer keys;
    std::string data_folder = ".";
    std::function<void(const TraceEvent&)> trace;  // empty unless a test watches
};

Machine& machine();

// Back to the state of a machine just switched on: clock 0, tick count 0, generator 1,
// text mode with a blank screen; keeps data_folder and trace.
void machine_reset();

// The show's six data files, by what they hold, and all six as the DOS listing orders them.
inline constexpr const char* kModuleFile = "intro.mod";
inline constexpr const char* kTileFile = "pal.spr";
inline constexpr const char* kRuvoFile = "ruvo.spr";
inline constexpr const char* kInnerFile = "ruvoin.spr";
inline constexpr const char* kGlyphFile = "text.spr";
inline constexpr const char* kLogoFile = "velk.spr";
inline constexpr const char* kDataFiles[] = {kModuleFile, kTileFile, kRuvoFile, kInnerFile, kGlyphFile, kLogoFile};

// The path of a data file of the show.
std::string data_file_path(const char* name);

// Every costed operation: the host syncs to the instant the operation lands (it may
// throw its stop exception there), then the operation changes the state, then the
// clock moves on by its cost.
void machine_land(uint64_t at);
void machine_trace(TraceKind kind, uint32_t offset, uint32_t count);
