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
constexpr int kSetVolume = 0xC;

// Where a segment ends on the show's clock.
enum class SyncPoint { Scene, Flash, LastGlyph, AfterEnd };

struct SegmentPlan {
    const char* section;
    void (*write)(Score&, int, int);
    std::vector<Harmony> harmony;
    SyncPoint until;
    int scene = 0;             // for SyncPoint::Scene: the scene whose start ends the segment
    bool ends_on_cue = false;  // the harmony ends with the segment, its first chord taking up the slack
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
         {{kF, 16}, {kG, 16}, {kDm, 16}, {kE, 16}},
         SyncPoint::LastGlyph,
         0,
         true},                                                         // the finale's words
        {"outro", write_last_chord, {{kAm, 64}}, SyncPoint::AfterEnd},  // the last word
    };
    return plans;
}

// The tune ends this long after the show does: the last chord has died away by then, and the
// loop starts from silence.
constexpr std::uint64_t kEndAfterShowNs = 600'000'000;
// The flash's kick starts this much before the screen is fully white, so the moment of white
// falls inside the kick's row rather than at the very end of the row before it.
constexpr std::uint64_t kFlashLeadNs = 30'000'000;
// One tempo with small steps: each pattern's within kLargestStep of the one before (and the
// last within it of the first, for the loop), all within kSlowestBpm..kFastestBpm.
constexpr int kNominalBpm = 125;
constexpr int kSlowestBpm = 122;
constexpr int kFastestBpm = 128;
constexpr int kLargestStep = 2;

// The first sample at or after machine time t, counted from the sample where the module's
// first sample plays: the host starts the module on the first sample at or after the play call.
std::int64_t sample_at(std::uint64_t t) {
    return static_cast<std::int64_t>((static_cast<unsigned __int128>(t) * kMixRate + 999'999'999) / 1'000'000'000);
}

std::int64_t target_sample(const ShowClock& clock, const SegmentPlan& plan) {
    std::uint64_t t = clock.end + kEndAfterShowNs;
    if (plan.until == SyncPoint::Scene) t = clock.scene_starts[static_cast<std::size_t>(plan.scene)];
    if (plan.until == SyncPoint::Flash) t = clock.flash - kFlashLeadNs;
    if (plan.until == SyncPoint::LastGlyph) t = clock.last_glyph;
    return sample_at(t) - sample_at(clock.play_call);
}

std::int64_t row_samples(int bpm) { return std::int64_t{kMusicSpeed} * music_tick_samples(bpm); }

// A scene's start and the last word are met within this many samples (25 ms, under two frames),
// so that the tempo changes seldom; the flash, a drum hit on a white frame, within 15 ms; the
// tune's end only needs to fall between the show's end and a second after it.
constexpr std::int64_t kCloseEnough = kMixRate * 25 / 1000;
constexpr std::int64_t kFlashCloseEnough = kMixRate * 15 / 1000;
constexpr std::int64_t kEndCloseEnough = kMixRate * 300 / 1000;

// A segment's patterns: whole 64-row patterns, and the rest, the one that may end inside a bar,
// last, so that the cut falls at the sync point.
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
    int cost = 0;            // tempo changes and distance from the nominal tempo
};

// What a segment's tempi must keep to: a step from the tempo before it, and for the last two
// segments an end near the first pattern's, so that the loop steps back to it.
struct TempoRule {
    int before = kNominalBpm;
    int loop_to = 0;  // 0: no constraint
    int loop_within = kLargestStep;
};

bool better(const Fit& a, const Fit& b, std::int64_t tolerance) {
    if (b.tempi.empty()) return true;
    const bool a_fits = a.error <= tolerance, b_fits = b.error <= tolerance;
    if (a_fits != b_fits) return a_fits;
    if (!a_fits) return a.error < b.error;
    if (a.cost != b.cost) return a.cost < b.cost;
    return a.error < b.error;
}

// Of all tempo sequences over `cuts` that keep the rule, the one that fits best: within the
// tolerance, the fewest and smallest changes.
void fit_tempi(const std::vector<int>& cuts, std::int64_t samples, std::int64_t tolerance, TempoRule rule, Fit& best) {
    std::vector<int> tempi(cuts.size());
    auto walk = [&](auto&& self, std::size_t k, int before, std::int64_t length, int cost) -> void {
        if (k == cuts.size()) {
            if (rule.loop_to != 0 && std::abs(before - rule.loop_to) > rule.loop_within) return;
            Fit f{cuts, tempi, std::abs(length - samples), cost};
            if (better(f, best, tolerance)) best = f;
            return;
        }
        for (int bpm = std::max(kSlowestBpm, before - kLargestStep);
             bpm <= std::min(kFastestBpm, before + kLargestStep); ++bpm) {
            tempi[k] = bpm;
            self(self, k + 1, bpm, length + cuts[k] * row_samples(bpm),
                 cost + (bpm != before ? 2 : 0) + std::abs(bpm - kNominalBpm));
        }
    };
    walk(walk, 0, rule.before, 0, 0);
}

// The rows, patterns and tempi of a segment that is to last `samples`: whole bars if some count
// of them fits, else whole beats, else eighths. Where the tempo steps over the whole patterns are
// too coarse, the longest pattern is cut in two at a bar line.
Fit fit_segment(std::int64_t samples, std::int64_t tolerance, TempoRule rule) {
    Fit best;
    for (int grain : {kBarRows, 4, 2}) {
        const std::int64_t fewest = (samples - tolerance) / row_samples(kSlowestBpm);
        const std::int64_t most = (samples + tolerance) / row_samples(kFastestBpm) + 1;
        for (std::int64_t rows = std::max<std::int64_t>(grain, fewest / grain * grain); rows <= most; rows += grain) {
            std::vector<int> cuts = pattern_rows(static_cast<int>(rows));
            fit_tempi(cuts, samples, tolerance, rule, best);
            while (best.error > tolerance && cuts.size() < 5) {
                const auto split = std::max_element(cuts.begin(), cuts.end());
                if (*split < 2 * kBarRows) break;
                const int first = std::max(kBarRows, *split / 2 / kBarRows * kBarRows);
                const int second = *split - first;
                *split = first;
                cuts.insert(split + 1, second);
                fit_tempi(cuts, samples, tolerance, rule, best);
            }
        }
        if (!best.tempi.empty() && best.error <= tolerance) return best;
    }
    return best;
}

bool free_for_control(const ModCell& c) { return c.effect == 0 && c.param == 0; }

// A cell whose effect the row can do without: a held vibrato, arpeggio, slide or fade step.
bool yields_to_control(const ModCell& c) {
    return c.effect == 0x4 || c.effect == 0x0 || c.effect == 0xA || (c.effect == 0x3 && c.param == 0);
}

// The instruments' own volumes, which a note with a sample number starts at.
const std::vector<int>& sample_volumes() {
    static const std::vector<int> volumes = [] {
        std::vector<int> v(1, 0);
        for (const ModSample& s : music_instruments()) v.push_back(s.volume);
        return v;
    }();
    return volumes;
}

// A note that sets the volume its sample starts at anyway.
bool volume_is_redundant(const ModCell& c) {
    return c.effect == kSetVolume && c.period != 0 && c.sample > 0 &&
           c.sample < static_cast<int>(sample_volumes().size()) && c.param == sample_volumes()[c.sample];
}

// Puts a tempo, speed or break command on the row: in an empty effect column if there is one,
// else in place of a held effect or of a volume the note would start at anyway.
bool place_control(ModPattern& p, int row, int effect, int param) {
    auto& cells = p[static_cast<std::size_t>(row)];
    for (bool (*fits)(const ModCell&) : {free_for_control, yields_to_control, volume_is_redundant}) {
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
    int first_row = 0;
    Fit fit;
};

int fit_rows(const Fit& fit) {
    int rows = 0;
    for (int r : fit.cuts) rows += r;
    return rows;
}

// The segments' rows and tempi, each fitted from where the one before really ends to its own
// sync point.
std::vector<Segment> lay_out_segments(const ShowClock& clock) {
    const std::vector<SegmentPlan>& plans = segment_plans();
    std::vector<Segment> segments;
    std::int64_t at = 0;
    int first_row = 0;
    TempoRule rule;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const std::int64_t target = target_sample(clock, plans[i]);
        if (target - at < 4 * row_samples(kNominalBpm)) cannot_lay_out("two sync points less than a beat apart");
        const bool last = i + 1 == plans.size();
        if (i + 2 >= plans.size()) {
            rule.loop_to = segments.front().fit.tempi.front();
            rule.loop_within = last ? kLargestStep : 2 * kLargestStep;
        }
        const std::int64_t tolerance = last                                 ? kEndCloseEnough
                                       : plans[i].until == SyncPoint::Flash ? kFlashCloseEnough
                                                                            : kCloseEnough;
        Segment seg{first_row, fit_segment(target - at, tolerance, rule)};
        if (seg.fit.tempi.empty()) cannot_lay_out("no tempo within the steps reaches a sync point");
        for (std::size_t k = 0; k < seg.fit.cuts.size(); ++k) at += seg.fit.cuts[k] * row_samples(seg.fit.tempi[k]);
        rule.before = seg.fit.tempi.back();
        first_row += fit_rows(seg.fit);
        segments.push_back(seg);
    }
    return segments;
}

// A harmony that ends with its segment: its first chord lasts what the others leave.
std::vector<Harmony> ending_on_cue(std::vector<Harmony> harmony, int rows) {
    int others = 0;
    for (std::size_t k = 1; k < harmony.size(); ++k) others += harmony[k].rows;
    harmony.front().rows = std::max(4, rows - others);
    return harmony;
}

// The rows: each segment's harmony from its first row, then its writer fills them.
Score write_score(const std::vector<Segment>& segments) {
    const std::vector<SegmentPlan>& plans = segment_plans();
    Score s;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const int rows = fit_rows(segments[i].fit);
        s.add_rows(plans[i].ends_on_cue ? ending_on_cue(plans[i].harmony, rows) : plans[i].harmony, rows);
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const int rows = fit_rows(segments[i].fit);
        s.end = segments[i].first_row + rows;
        plans[i].write(s, segments[i].first_row, rows);
    }
    return s;
}

Composed compose(const ShowClock& clock) {
    const std::vector<SegmentPlan>& plans = segment_plans();
    const std::vector<Segment> segments = lay_out_segments(clock);
    const Score s = write_score(segments);

    // Each segment cut into its patterns, each pattern's tempo on its first row; a break ends
    // each short pattern.
    Composed out;
    std::vector<ModPattern> patterns;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        const std::vector<int>& cuts = seg.fit.cuts;
        const std::vector<int>& tempi = seg.fit.tempi;
        if (i == 0 || std::string(plans[i].section) != out.layout.sections.back().name) {
            out.layout.sections.push_back({plans[i].section, static_cast<int>(patterns.size()), 0});
        }
        if (i >= 1) {
            const int order = static_cast<int>(patterns.size());
            switch (plans[i - 1].until) {
                case SyncPoint::Flash: out.layout.flash_order = order; break;
                case SyncPoint::LastGlyph: out.layout.last_chord_order = order; break;
                default: out.layout.scene_orders.push_back(order); break;
            }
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
    // The empty slots after the instruments carry the credits, as a tracker shows them.
    for (const std::string& line : music_credits()) song.samples.push_back(ModSample{line, {}, 0, 0, 0, 0});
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

std::vector<std::string> music_credits() {
    return {
        "",
        "velk studio intro",
        std::string("music by ") + kMusicComposer,
        "four channels, and all",
        "samples synthesised",
        "in eight bits",
        "",
        "code  vex & nibble",
        "gfx   moire & kestrel",
        "",
        "greets to all sceners",
    };
}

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
