// The progress bar.
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "files/system.h"

namespace {

constexpr int kBarWidth = 24;       // the bar's width when there is room
constexpr int kNarrowestBar = 10;   // narrower than this and the bar goes
constexpr int kNarrowestLine = 20;  // below it, the percentage alone
constexpr int kUnknownColumns = 80;
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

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

// Standard error's terminal width, else $COLUMNS, else 80.
int terminal_width() {
    int columns = terminal_columns(2);
    if (columns <= 0) {
        const char* given = std::getenv("COLUMNS");
        columns = given != nullptr ? std::atoi(given) : 0;
    }
    return columns > 0 ? columns : kUnknownColumns;
}

// The line drawn over the one before, from the line's start: what is left of the longer one
// before is blanked with spaces (as far as the terminal's last column but one).
void draw(Progress& p, const std::string& line) {
    std::string out = "\r" + line;
    const size_t room = p.columns > 1 ? static_cast<size_t>(p.columns - 1) : 0;
    const size_t blank_to = std::min(p.drawn_width, room);
    if (line.size() < blank_to) out.append(blank_to - line.size(), ' ');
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
    p.to = std::max(to, from);
    p.total_frames = total_frames;
    p.frames = 0;
    p.running = false;
    p.started = std::chrono::steady_clock::now();
    p.last_drawn = p.started;
    p.drawn_width = 0;
    p.columns = p.enabled ? terminal_width() : kUnknownColumns;
}

std::string progress_line(const Progress& p, uint64_t now, double wall_seconds, int columns, bool finished) {
    const uint64_t span = p.to - p.from;
    const uint64_t done = std::clamp(now, p.from, p.to) - p.from;
    const double fraction = span == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(span);
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%d%%", static_cast<int>(fraction * 100));
    const std::string percent = buffer;
    const int room = columns - 1;
    if (columns < kNarrowestLine) return percent;

    std::string frames, times, speed, tail;
    if (p.total_frames > 0) {
        std::snprintf(buffer, sizeof buffer, " %llu/%llu frames", static_cast<unsigned long long>(p.frames),
                      static_cast<unsigned long long>(p.total_frames));
        frames = buffer;
    }
    std::snprintf(buffer, sizeof buffer, "  %.1f/%.1f s", static_cast<double>(p.from + done) / 1e9,
                  static_cast<double>(p.to) / 1e9);
    times = buffer;
    if (wall_seconds > 0.5 && done > 0) {
        const double pace = static_cast<double>(done) / 1e9 / wall_seconds;
        std::snprintf(buffer, sizeof buffer, "  %.1fx", pace);
        speed = buffer;
        const double left = p.seconds_left >= 0 ? p.seconds_left : static_cast<double>(span - done) / 1e9 / pace;
        tail = "  " + clock_text(left) + " left";
    }
    if (finished) tail = "  in " + clock_text(wall_seconds);
    // From the fullest line to the barest, the first whose bar fits at least its narrowest.
    const std::string forms[] = {frames + times + speed + tail, times + speed + tail, times + tail,
                                 " " + percent + tail, " " + percent};
    for (const std::string& rest : forms) {
        const int bar = std::min(kBarWidth, room - 2 - static_cast<int>(rest.size()));
        if (bar < kNarrowestBar) continue;
        const int filled = static_cast<int>(fraction * bar);
        std::string line(1, '[');  // appended, not "[" + string: GCC 12 warns falsely (-Wrestrict)
        line.append(static_cast<size_t>(filled), '#').append(static_cast<size_t>(bar - filled), ' ').push_back(']');
        return line + rest;
    }
    return percent;
}

void progress_update(Progress& p, uint64_t now) {
    if (!p.enabled) return;
    const auto wall = std::chrono::steady_clock::now();
    if (!p.running) {
        // The speed counts from the part's first frame, not from the run up to it.
        p.running = true;
        p.started = wall;
    }
    if (wall - p.last_drawn < kRedrawEvery) return;
    p.last_drawn = wall;
    p.columns = terminal_width();
    draw(p, progress_line(p, now, seconds_since(p.started), p.columns));
}

void progress_finish(Progress& p, uint64_t now) {
    if (!p.enabled) return;
    p.columns = terminal_width();
    draw(p, progress_line(p, now, seconds_since(p.started), p.columns, true));
    std::fputc('\n', stderr);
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
