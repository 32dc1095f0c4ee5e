// The progress bar.
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kBarWidth = 24;

// Rounds to the nearest whole second before splitting, so 59.6 gives "1:00" and never "0:60"; 3661
// gives "1:01:01".
std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
    }
    return buffer;
}

// The carriage return writes over the last line, and spaces cover what a shorter one would leave:
// after 60 characters, a line of 55 gets five. The width kept is that of the text without the
// padding.
void draw(Progress& p, const std::string& line) {
    std::string out = "\r" + line;
    if (line.size() < p.drawn_width) out += std::string(p.drawn_width - line.size(), ' ');
    p.drawn_width = line.size();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

void progress_start(Progress& p, uint64_t from, uint64_t to, uint64_t total_frames) {
    p.from = from;
    // Keeps the span from wrapping below zero. A caller that does not know the end passes `from`
    // twice, and the empty span then draws a full bar with no speed.
    p.to = std::max(to, from);
    p.total_frames = total_frames;
    p.frames = 0;
    p.running = false;
    p.started = std::chrono::steady_clock::now();
    p.last_drawn = p.started;
    p.drawn_width = 0;
}

std::string progress_line(const Progress& p, uint64_t now, double wall_seconds) {
    const uint64_t span = p.to - p.from;
    // Clamped because a time outside the part would wrap the subtraction or overfill the bar.
    const uint64_t done = std::clamp(now, p.from, p.to) - p.from;
    const double fraction = span == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(span);
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string line(1, '[');  // appended, not "[" + string: GCC 12 warns falsely (-Wrestrict)
    line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(kBarWidth - filled), ' ').push_back(']');
    char buffer[160];
    if (p.total_frames > 0) {
        std::snprintf(buffer, sizeof buffer, " %llu/%llu frames", static_cast<unsigned long long>(p.frames),
                      static_cast<unsigned long long>(p.total_frames));
        line += buffer;
    }
    // These are times of the show, not of the part: for a part from 10 to 30 s, at 15 s the text
    // says 15.0/30.0 while 6 of the 24 cells are filled.
    std::snprintf(buffer, sizeof buffer, "  %.1f/%.1f s", static_cast<double>(p.from + done) / 1e9,
                  static_cast<double>(p.to) / 1e9);
    line += buffer;
    // The first half second gives too rough a speed, and done > 0 keeps the division by speed
    // below from dividing by zero.
    if (wall_seconds > 0.5 && done > 0) {
        const double speed = static_cast<double>(done) / 1e9 / wall_seconds;
        std::snprintf(buffer, sizeof buffer, "  %.1fx", speed);
        line += buffer;
        // Without the encoders' estimate: 20 s of show done in 4 s is 5.0x, so 100 s more take 20
        // s.
        const double left = p.seconds_left >= 0 ? p.seconds_left : static_cast<double>(span - done) / 1e9 / speed;
        line += "  " + clock_text(left) + " left";
    }
    return line;
}

void progress_update(Progress& p, uint64_t now) {
    if (!p.enabled) return;
    const auto wall = std::chrono::steady_clock::now();
    if (!p.running) {
        // The speed counts from the part's first frame, not from the run up to it.
        p.running = true;
        p.started = wall;
    }
    if (wall - p.last_drawn < std::chrono::milliseconds(100)) return;
    p.last_drawn = wall;
    draw(p, progress_line(p, now, seconds_since(p.started)));
}

void progress_finish(Progress& p, uint64_t now) {
    if (!p.enabled) return;
    const double wall = seconds_since(p.started);
    std::string line = progress_line(p, now, wall);
    // The estimate is spent; say how long it took instead.
    const size_t left = line.rfind("  ");
    // The estimate is the last field when there is one; without the test for "left", a line
    // lacking it would lose its times instead.
    if (left != std::string::npos && line.compare(line.size() - 4, 4, "left") == 0) line.resize(left);
    line += "  in " + clock_text(wall);
    draw(p, line);
    std::fputc('\n', stderr);
    // The line is now finished, so a later progress_clear has nothing to wipe.
    p.drawn_width = 0;
}

void progress_clear(Progress& p) {
    if (!p.enabled || p.drawn_width == 0) return;
    draw(p, "");
    // Drawing the empty line leaves the cursor after the blanks; this brings it back to the first
    // column for the message.
    std::fputc('\r', stderr);
    p.drawn_width = 0;
}
