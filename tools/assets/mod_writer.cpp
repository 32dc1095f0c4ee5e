// Packs a ModSong into the bytes of a ProTracker "M.K." module.
#include "mod_writer.h"

#include <algorithm>

// Turns a ModSong into module bytes in two stages: song_fits first refuses whatever the format
// cannot hold, then write_mod appends each part in the file's fixed order. The writing stage casts
// and masks without checks of its own, so it relies on the first. This table is both the source of
// note periods and the list that cells are checked against.
const std::array<std::uint16_t, kModNoteCount> kModPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

std::uint16_t mod_period(int note) { return kModPeriods.at(static_cast<std::size_t>(note)); }

namespace {

// Cuts longer text at width and pads shorter text with zeros; text that fills the field gets no
// terminator.
void put_text(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// High byte first: 428 (0x01AC) becomes 01 AC.
void put_word(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

bool period_in_table(std::uint16_t period) {
    return period == 0 || std::find(kModPeriods.begin(), kModPeriods.end(), period) != kModPeriods.end();
}

bool sample_fits(const ModSample& s) {
    if (s.name.size() > 22 || s.finetune > 15 || s.volume > 64) return false;
    if (s.data.size() % 2 != 0 || s.data.size() > kModMaxSampleBytes) return false;
    // A sample without a loop is stored with a one-word loop at its start, which a player may keep
    // repeating; zeros there keep it silent.
    if (!s.data.empty() && (s.data[0] != 0 || s.data[1] != 0)) return false;
    if (s.loop_start % 2 != 0 || s.loop_length % 2 != 0) return false;
    if (s.loop_length > 0 && s.loop_start + s.loop_length > s.data.size()) return false;
    return true;
}

bool song_fits(const ModSong& song) {
    if (song.title.size() > 20 || song.samples.size() > kModSampleSlots) return false;
    if (song.orders.empty() || song.orders.size() > 128) return false;
    // The empty list was refused above, so there is a maximum to read. Orders 0, 2, 1 need three
    // patterns.
    const std::size_t pattern_count = *std::max_element(song.orders.begin(), song.orders.end()) + 1u;
    if (song.patterns.size() != pattern_count) return false;
    if (!std::all_of(song.samples.begin(), song.samples.end(), sample_fits)) return false;
    for (const ModPattern& pattern : song.patterns) {
        for (const auto& row : pattern) {
            for (const ModCell& cell : row) {
                if (cell.sample > kModSampleSlots || cell.effect > 0xF || !period_in_table(cell.period)) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> write_mod(const ModSong& song) {
    if (!song_fits(song)) return {};
    std::vector<std::uint8_t> out;
    put_text(out, song.title, 20);
    for (std::size_t i = 0; i < kModSampleSlots; ++i) {
        if (i < song.samples.size()) {
            const ModSample& s = song.samples[i];
            put_text(out, s.name, 22);
            // Lengths and loop points are stored in words, so the largest sample, 131,070 bytes,
            // becomes 65,535 and just fits.
            put_word(out, s.data.size() / 2);
            out.push_back(s.finetune);
            out.push_back(s.volume);
            put_word(out, s.loop_length > 0 ? s.loop_start / 2 : 0);
            put_word(out, s.loop_length > 0 ? s.loop_length / 2 : 1);
        } else {
            // Unused slots still take their 30 bytes, as the parts after them sit at fixed
            // offsets.
            put_text(out, "", 22);
            put_word(out, 0);
            out.push_back(0);
            out.push_back(0);
            put_word(out, 0);
            put_word(out, 1);
        }
    }
    out.push_back(static_cast<std::uint8_t>(song.orders.size()));
    out.push_back(127);
    for (std::size_t i = 0; i < 128; ++i) out.push_back(i < song.orders.size() ? song.orders[i] : 0);
    put_text(out, "M.K.", 4);
    for (const ModPattern& pattern : song.patterns) {
        for (const auto& row : pattern) {
            for (const ModCell& c : row) {
                // The sample number is split around the 12-bit period: sample 31, period 428,
                // effect 0xC and param 0x40 pack into 11 AC FC 40.
                out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
                out.push_back(static_cast<std::uint8_t>(c.period & 0xFF));
                out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
                out.push_back(c.param);
            }
        }
    }
    // Sample data follows the patterns in slot order with nothing between, so a reader finds each
    // one from the lengths in the headers.
    for (const ModSample& s : song.samples) {
        for (std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}
