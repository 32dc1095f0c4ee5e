// The tune laid out on the show's clock: which section plays under which scene, how many whole
// bars each gets, the tempo of each pattern, and the cut into patterns and orders.
#include "composition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "section_writers.h"
#include "synth.h"

namespace {

constexpr int kSetSpeed = 0xF;
constexpr int kPatternBreak = 0xD;

// Where a segment ends on the show's clock.
enum class SyncPoint { Scene, Flash, AfterEnd };

struct SegmentPlan {
    const char* section;
    void (*write)(Score&, int, int);
    std::vector<Harmony> harmony;
    SyncPoint until;
    int scene = 0;  // for SyncPoint::Scene: the scene whose start ends the segment
};

// From the play call to the end: what plays under which scene. Each segment starts its own
// harmony, so every scene's cut is also a change of chord.
const std::vector<SegmentPlan>& segment_plans() {
    static const std::vector<SegmentPlan> plans = {
        {"intro", write_swell, {{kAm, 32}, {kF, 32}}, SyncPoint::Scene, 1},                        // pull-back
        {"intro", write_pads, {{kAm, 32}, {kF, 32}, {kC, 32}, {kG, 32}}, SyncPoint::Scene, 2},     // wave curtain
        {"build", write_build_hats, {{kAm, 32}, {kF, 32}}, SyncPoint::Scene, 3},                   // close-in
        {"build", write_build_drive, {{kC, 32}, {kG, 32}}, SyncPoint::Scene, 4},                   // inner zoom
        {"theme A", write_theme_a1, {{kAm, 32}, {kF, 32}, {kC, 32}, {kG, 32}}, SyncPoint::Flash},  // flame title
        {"theme A",
         write_theme_a2,
         {{kAm, 32}, {kF, 32}, {kC, 32}, {kG, 32}},
         SyncPoint::Scene,
         5},                                                                                      // the flash, sparks
        {"break", write_break, {{kAm, 32}, {kDm, 32}, {kF, 32}, {kE, 48}}, SyncPoint::Scene, 6},  // rotating tiles
        {"theme B", write_theme_b1, {{kAm, 32}, {kDm, 32}, {kF, 16}, {kE, 16}}, SyncPoint::Scene, 7},  // fire
        {"theme B",
         write_theme_b2,
         {{kAm, 32}, {kF, 32}, {kC, 32}, {kG, 32}, {kAm, 16}, {kE, 16}},
         SyncPoint::Scene,
         8},                                                                                            // plasma
        {"outro", write_outro_groove, {{kAm, 32}, {kF, 32}, {kC, 32}, {kG, 32}}, SyncPoint::Scene, 9},  // particles
        {"outro",
         write_outro_end,
         {{kF, 16}, {kG, 16}, {kDm, 16}, {kE, 16}, {kAm, 16}},
         SyncPoint::AfterEnd},  // finale
    };
    return plans;
}

// The tune ends this long after the show does, so its last notes are not cut by the show's own
// fade but it is over within a second.
constexpr std::uint64_t kEndAfterShowNs = 200'000'000;
// The flash's kick starts this much before the screen is fully white, so the moment of white
// falls inside the kick's row rather than at the very end of the row before it.
constexpr std::uint64_t kFlashLeadNs = 30'000'000;
constexpr int kNominalBpm = 125;
constexpr int kSlowestBpm = 118;
constexpr int kFastestBpm = 132;

// The first sample at or after machine time t, counted from the sample where the module's
// first sample plays: the host starts the module on the first sample at or after the play call.
std::int64_t sample_at(std::uint64_t t) {
    return static_cast<std::int64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

std::int64_t target_sample(const ShowClock& clock, const SegmentPlan& plan) {
    std::uint64_t t = clock.end + kEndAfterShowNs;
    if (plan.until == SyncPoint::Scene) t = clock.scene_starts[static_cast<std::size_t>(plan.scene)];
    if (plan.until == SyncPoint::Flash) t = clock.flash - kFlashLeadNs;
    return sample_at(t) - sample_at(clock.play_call);
}

std::int64_t row_samples(int bpm) { return std::int64_t{kMusicSpeed} * music_tick_samples(bpm); }

// The tempo that makes `rows` rows last `samples`, as a real number.
double tempo_for(int rows, std::int64_t samples) {
    return kNominalBpm * static_cast<double>(rows * row_samples(kNominalBpm)) / static_cast<double>(samples);
}

// Whole bars if some count of them fits at a tempo within 118..132 BPM, else whole beats;
// of those, the count whose tempo is nearest 125. Were no count of beats within the range,
// the count whose tempo comes nearest to it.
int segment_rows(std::int64_t samples) {
    for (int grain : {16, 4}) {
        int best = 0;
        for (int rows = grain; rows <= 512; rows += grain) {
            const double bpm = tempo_for(rows, samples);
            if (bpm < kSlowestBpm || bpm > kFastestBpm) continue;
            if (best == 0 || std::abs(bpm - kNominalBpm) < std::abs(tempo_for(best, samples) - kNominalBpm))
                best = rows;
        }
        if (best > 0) return best;
    }
    auto outside = [&](int rows) {
        const double bpm = tempo_for(rows, samples);
        return std::max({0.0, kSlowestBpm - bpm, bpm - kFastestBpm});
    };
    int best = 4;
    for (int rows = 8; rows <= 512; rows += 4) {
        if (outside(rows) < outside(best)) best = rows;
    }
    return best;
}

// A segment's patterns: whole 64-row patterns, and the rest, the one that may end on a beat,
// last, so that the cut falls at the scene's start.
std::vector<int> pattern_rows(int rows) {
    std::vector<int> cuts;
    for (; rows > kModRows; rows -= kModRows) cuts.push_back(kModRows);
    cuts.push_back(rows);
    return cuts;
}

struct Fit {
    std::vector<int> cuts;   // rows per pattern
    std::vector<int> tempi;  // BPM per pattern
    std::int64_t error = 0;  // samples between the segment's end and its sync point
};

// The tempo of each pattern: one tempo, and the next faster one for the patterns where that
// brings the segment's end nearest to `samples`.
Fit fit_tempi(const std::vector<int>& cuts, std::int64_t samples) {
    int rows = 0;
    for (int r : cuts) rows += r;
    int bpm = 32;
    while (bpm < 254 && rows * row_samples(bpm + 1) >= samples) ++bpm;
    const std::size_t n = cuts.size();
    Fit best;
    for (unsigned mask = 0; mask < (1u << n); ++mask) {
        std::vector<int> tempi(n, bpm);
        std::int64_t length = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if ((mask >> k) & 1u) tempi[k] = bpm + 1;
            length += cuts[k] * row_samples(tempi[k]);
        }
        const std::int64_t error = std::abs(length - samples);
        if (best.tempi.empty() || error < best.error) best = {cuts, tempi, error};
    }
    return best;
}

// A sync point is met within this many samples (15 ms) when the patterns allow it.
constexpr std::int64_t kCloseEnough = kMixRate * 15 / 1000;

// The patterns and tempi of a segment of `rows` rows that is to last `samples`. Where a tempo
// step over a whole pattern is too coarse to meet the sync point, the longest pattern is cut in
// two at a bar line (its first part whole bars), until the patterns are single bars.
Fit fit_segment(int rows, std::int64_t samples) {
    std::vector<int> cuts = pattern_rows(rows);
    Fit fit = fit_tempi(cuts, samples);
    while (fit.error > kCloseEnough && cuts.size() < 12) {
        const auto longest = std::max_element(cuts.begin(), cuts.end());
        if (*longest < 2 * kBarRows) break;
        const int first = std::max(kBarRows, *longest / 2 / kBarRows * kBarRows);
        const int second = *longest - first;
        *longest = first;
        cuts.insert(longest + 1, second);
        fit = fit_tempi(cuts, samples);
    }
    return fit;
}

bool free_for_control(const ModCell& c) { return c.effect == 0 && c.param == 0; }

// A cell whose effect the row can do without: a held vibrato, arpeggio, slide or fade step.
bool yields_to_control(const ModCell& c) {
    return c.effect == 0x4 || c.effect == 0x0 || c.effect == 0xA || (c.effect == 0x3 && c.param == 0);
}

// Puts a tempo, speed or break command on the row: in an empty effect column if there is one,
// else in place of a held effect.
bool place_control(ModPattern& p, int row, int effect, int param) {
    auto& cells = p[static_cast<std::size_t>(row)];
    for (bool (*fits)(const ModCell&) : {free_for_control, yields_to_control}) {
        for (int ch : {kBassChannel, kLeadChannel, kChordChannel, kDrumChannel}) {
            ModCell& c = cells[static_cast<std::size_t>(ch)];
            if (fits(c)) {
                c.effect = static_cast<std::uint8_t>(effect);
                c.param = static_cast<std::uint8_t>(param);
                return true;
            }
        }
    }
    return false;
}

[[noreturn]] void cannot_lay_out(const char* what) {
    std::fprintf(stderr, "make-assets: the tune cannot be laid out: %s\n", what);
    std::exit(1);
}

struct Composed {
    ModSong song;
    MusicLayout layout;
};

// The rows each order position plays and when each starts, as libxmp plays the patterns:
// speed and tempo from the F commands, a pattern cut after a row with a D command.
void measure(const ModSong& song, MusicLayout& layout) {
    int speed = kMusicSpeed, bpm = kNominalBpm;
    std::int64_t at = 0;
    for (std::uint8_t order : song.orders) {
        layout.order_starts.push_back(at);
        const ModPattern& p = song.patterns[order];
        int rows = 0;
        for (const auto& row : p) {
            bool cut = false;
            for (const ModCell& c : row) {
                if (c.effect == kSetSpeed && c.param > 0) (c.param < 32 ? speed : bpm) = c.param;
                if (c.effect == kPatternBreak) cut = true;
            }
            at += std::int64_t{speed} * music_tick_samples(bpm);
            ++rows;
            if (cut) break;
        }
        layout.order_rows.push_back(rows);
    }
    layout.end_sample = at;
}

struct Segment {
    std::int64_t target = 0;  // the sample its sync point falls on
    int first_row = 0, rows = 0;
};

// The rows: each segment gets its bars from where the last one was meant to end, and its
// writer fills them.
Score write_score(const ShowClock& clock, std::vector<Segment>& segments) {
    Score s;
    std::int64_t at = 0;
    for (const SegmentPlan& plan : segment_plans()) {
        Segment seg;
        seg.target = target_sample(clock, plan);
        if (seg.target - at < 4 * row_samples(kNominalBpm)) cannot_lay_out("two sync points less than a beat apart");
        seg.first_row = static_cast<int>(s.chords.size());
        seg.rows = segment_rows(seg.target - at);
        s.add_rows(plan.harmony, seg.rows);
        at = seg.target;
        segments.push_back(seg);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        s.end = segments[i].first_row + segments[i].rows;
        segment_plans()[i].write(s, segments[i].first_row, segments[i].rows);
    }
    return s;
}

Composed compose(const ShowClock& clock) {
    const std::vector<SegmentPlan>& plans = segment_plans();
    std::vector<Segment> segments;
    const Score s = write_score(clock, segments);

    // Each segment cut into patterns, each pattern's tempo on its first row, fitted to the
    // segment's sync point from where the last segment really ends; a break ends each short
    // pattern.
    Composed out;
    std::vector<ModPattern> patterns;
    std::int64_t at = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        const Fit fit = fit_segment(seg.rows, seg.target - at);
        const std::vector<int>& cuts = fit.cuts;
        const std::vector<int>& tempi = fit.tempi;
        if (i == 0 || std::string(plans[i].section) != out.layout.sections.back().name) {
            out.layout.sections.push_back({plans[i].section, static_cast<int>(patterns.size()), 0});
        }
        if (i >= 1) {
            if (plans[i - 1].until == SyncPoint::Flash)
                out.layout.flash_order = static_cast<int>(patterns.size());
            else
                out.layout.scene_orders.push_back(static_cast<int>(patterns.size()));
        }
        int row = seg.first_row;
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            ModPattern p{};
            for (int r = 0; r < cuts[k]; ++r)
                p[static_cast<std::size_t>(r)] = s.rows[static_cast<std::size_t>(row + r)];
            if (patterns.empty() && !place_control(p, 0, kSetSpeed, kMusicSpeed))
                cannot_lay_out("no room for the speed");
            if (!place_control(p, 0, kSetSpeed, tempi[k])) cannot_lay_out("no room for a tempo");
            if (cuts[k] < kModRows && !place_control(p, cuts[k] - 1, kPatternBreak, 0))
                cannot_lay_out("no room for a break");
            patterns.push_back(p);
            at += cuts[k] * row_samples(tempi[k]);
            row += cuts[k];
        }
    }
    for (std::size_t k = 0; k < out.layout.sections.size(); ++k) {
        const int next = k + 1 < out.layout.sections.size() ? out.layout.sections[k + 1].first_order
                                                            : static_cast<int>(patterns.size());
        out.layout.sections[k].order_count = next - out.layout.sections[k].first_order;
    }

    ModSong& song = out.song;
    song.title = "velk intro";
    song.samples = music_instruments();
    // Patterns that came out the same are stored once.
    for (const ModPattern& p : patterns) {
        std::size_t index = 0;
        while (index < song.patterns.size() && !(song.patterns[index] == p)) ++index;
        if (index == song.patterns.size()) song.patterns.push_back(p);
        song.orders.push_back(static_cast<std::uint8_t>(index));
    }
    measure(song, out.layout);
    return out;
}

const Composed& composed() {
    static const Composed c = compose(show_clock());
    return c;
}

}  // namespace

int music_tick_samples(int bpm) { return kMixRate * 5 / 2 / bpm; }

std::vector<ModSample> music_instruments() {
    return {make_kick(), make_snare(), make_closed_hat(), make_open_hat(),   make_crash(),     make_bass(),
            make_lead(), make_pad(),   make_pluck(),      make_minor_stab(), make_major_stab()};
}

ModSong compose_music() { return composed().song; }

ModSong compose_music_for(const ShowClock& clock, MusicLayout& layout) {
    Composed c = compose(clock);
    layout = c.layout;
    return c.song;
}

const MusicLayout& music_layout() { return composed().layout; }

const std::vector<MusicSection>& music_sections() { return composed().layout.sections; }

const std::vector<SilentSpan>& music_silent_spans() {
    static const std::vector<SilentSpan> spans = {};
    return spans;
}
