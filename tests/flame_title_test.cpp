// The flame title: flame filter, draws per frame, magnifier windows, white flash, sparks, fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "assets/assets.h"
#include "machine/machine.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "scene_harness.h"
#include "scenes/scenes.h"

namespace {

uint32_t advance(uint32_t state, int draws) {
    for (int i = 0; i < draws; ++i) state = state * 1103515245u + 12345u;
    return state;
}

// A 3 x 3 grid with its zero row; the pass writes row 0, column 1 from row 1's
// three bytes and the byte below the centre.
uint8_t filter_one_cell(uint8_t left, uint8_t centre, uint8_t right, uint8_t below) {
    uint8_t grid[12] = {};
    grid[3] = left;
    grid[4] = centre;
    grid[5] = right;
    grid[7] = below;
    flame_filter(grid, 3, 3);
    return grid[1];
}

}  // namespace

TEST(FlameFilter, HeatOfFourContributors) {
    fresh_machine();
    const struct {
        uint8_t left, centre, right, below, out;
    } cases[] = {
        {193, 193, 193, 193, 194},  // heat 62 each: the hottest flame byte
        {255, 255, 255, 255, 0},    // flame bytes without heat
        {0, 0, 0, 0, 0},
        {192, 192, 192, 192, 0},  // 192 is no flame byte
        {192, 100, 1, 50, 0},
        {254, 254, 254, 254, 255},  // heats adding to 4
        {251, 255, 0, 192, 255},    // 4
        {248, 255, 255, 255, 255},  // 7
        {250, 251, 255, 0, 254},    // 9
        {253, 254, 255, 255, 0},    // 3
        {247, 255, 255, 255, 254},  // 8
        {200, 210, 220, 230, 256 - (55 + 45 + 35 + 25) / 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_one_cell(c.left, c.centre, c.right, c.below), c.out)
            << int(c.left) << " " << int(c.centre) << " " << int(c.right) << " " << int(c.below);
    }
}

TEST(FlameFilter, NewRowsComeFromTheOldContents) {
    fresh_machine();
    // Heat only in the bottom row: row 2 takes it from the row's own three bytes, row 1
    // from the byte below; row 0 sees only the old, cold rows 1 and 2.
    uint8_t grid[5 * 3] = {};
    grid[9] = grid[10] = grid[11] = 193;
    flame_filter(grid, 3, 4);
    EXPECT_EQ(grid[1], 0);
    EXPECT_EQ(grid[4], 256 - 62 / 4);
    EXPECT_EQ(grid[7], 256 - 3 * 62 / 4);
}

TEST(FlameFilter, AllZeroBufferGetsOnlyItsSeeds) {
    fresh_machine();
    set_random_state(987654321u);
    flame_heat = 30;
    std::array<uint8_t, 10 * 40 + 10> buffer{};
    flame_filter(buffer.data(), 10, 40);

    // One draw per step i = 30..149; the last step of each column wins.
    set_random_state(987654321u);
    uint32_t noise[120];
    for (uint32_t& r : noise) r = next_random() % 20;
    EXPECT_EQ(random_state(), advance(987654321u, 120));
    const int winners[8] = {35, 53, 71, 89, 107, 125, 143, 149};
    const int sines[8] = {73, 101, 120, 127, 121, 104, 76, 65};

    for (int i = 0; i < 39 * 10; ++i) ASSERT_EQ(buffer[i], 0) << "byte " << i;
    const uint8_t* bottom = buffer.data() + 390;
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[9], 0);
    for (int c = 1; c <= 8; ++c) {
        const int i = winners[c - 1];
        EXPECT_EQ(bottom[c], 255 - (sines[c - 1] * 30 / 127 + int(noise[i - 30]))) << "column " << c;
    }
    for (int i = 400; i < 410; ++i) EXPECT_EQ(buffer[i], 0);
}

TEST(FlameFilter, ZeroRowAndEdgeColumnsStayZero) {
    fresh_machine();
    std::array<uint8_t, 10 * 40 + 10 + 16> buffer{};
    std::fill(buffer.begin() + 410, buffer.end(), 0xAA);
    for (int pass = 0; pass < 200; ++pass) {
        flame_heat = 10 + pass % 35;
        flame_filter(buffer.data(), 10, 40);
    }
    bool burning = false;
    for (int r = 0; r < 40; ++r) {
        EXPECT_EQ(buffer[r * 10], 0) << "row " << r;
        EXPECT_EQ(buffer[r * 10 + 9], 0) << "row " << r;
        for (int c = 1; c <= 8; ++c) burning = burning || buffer[r * 10 + c] > 192;
    }
    EXPECT_TRUE(burning);
    for (int i = 400; i < 410; ++i) EXPECT_EQ(buffer[i], 0);
    for (size_t i = 410; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAA);
}

TEST(FlameFilter, HottestSeedWithFullNoiseIsTheByte192) {
    fresh_machine();
    // Column 4's surviving seed comes from step 89 (S = 127), draw 59 of the pass.
    uint32_t state = 1;
    while ((advance(state, 60) >> 16 & 0x7FFF) % 20 != 19) ++state;
    set_random_state(state);
    flame_heat = 44;
    std::array<uint8_t, 10 * 40 + 10> buffer{};
    flame_filter(buffer.data(), 10, 40);
    EXPECT_EQ(buffer[390 + 4], 192);
}

namespace {

constexpr int kFlameX[2] = {104, 215};
constexpr int kFlameTop = 62, kFlameBottom = 99;

bool in_flame_pair(int x, int y) {
    if (y < kFlameTop || y > kFlameBottom) return false;
    return (x >= kFlameX[0] && x < kFlameX[0] + 10) || (x >= kFlameX[1] && x < kFlameX[1] + 10);
}

struct Window {
    int phase, t, x, y, w, h;
};

// The magnifier's windows at the first and last reading of each phase.
constexpr Window kWindows[] = {
    {1, 0, 0, 0, 320, 200},   {1, 79, 79, 79, 83, 42}, {2, 0, 80, 80, 80, 40},
    {2, 89, 169, 80, 80, 40}, {3, 0, 170, 80, 80, 40}, {3, 79, 3, 1, 317, 198},
};

// Where spark 0 stands in frame f of the last phase, while it is the only spark.
struct SparkCheck {
    int f, x, y;
};
constexpr SparkCheck kSparkChecks[3] = {{1, 160, 110}, {10, 166, 108}, {20, 186, 104}};

// Frames f of the last phase kept whole: many sparks, half-axes and angles of both signs.
constexpr int kWholeSparkFrames[] = {120, 400, 900};

struct FlameFrame {
    int phase = 0;
    std::vector<uint32_t> reads;
    size_t dac_writes = 0;
    uint32_t random_state = 0;
    bool target_black = false;
    int window_index = -1;  // into kWindows, when the reading is one of theirs
    bool window_ok = false;
    bool picture_ok = false;  // natural size: the picture outside the flames, flames only where they belong
    bool sparks_inside = false;
    std::array<uint8_t, 2 * 38 * 10> pair{};  // at natural size: the two flame rectangles, left then right
    std::vector<uint8_t> screen;              // magnified frames at the readings of kWindows
    std::vector<uint8_t> whole;               // the frames of kWholeSparkFrames
};

// One run of the scene on a picture of colours 1..192, so that every byte above 192 on
// the screen is a flame or spark byte.
struct FlameRun {
    std::vector<uint8_t> pixels;
    uint8_t picture_palette[768];
    uint32_t start_state = 0;
    std::vector<FlameFrame> frames;
    FlameFrame pending;
    int phase = 0;
    int delays = 0;
    std::vector<uint8_t> dac_after_white, dac_after_return;
    bool picture_copied = false;
    int spark_frames = 0;
    std::vector<uint8_t> spark_screens[3];  // the frames f = 1, 10 and 20 of the last phase
    std::array<uint8_t, 768> first_spark_target{};
    std::array<uint8_t, 768> end_current{}, end_target{};
    uint64_t phase_start[6] = {};
    uint64_t end_time = 0;
    size_t flash_dac_writes = 0;

    bool window_matches(const uint8_t* screen, const Window& w) const {
        for (int r = 0; r < 200; ++r) {
            const int sy = w.y + std::max(r - 1, 0) * w.h / 200;
            for (int c = 0; c < 320; ++c) {
                const int sx = w.x + std::max(c - 1, 0) * w.w / 320;
                if (in_flame_pair(sx, sy)) continue;
                if (screen[r * 320 + c] != pixels[sy * 320 + sx]) return false;
            }
        }
        return true;
    }

    bool natural_size_ok(const uint8_t* screen) const {
        for (int i = 0; i < 64000; ++i) {
            const int x = i % 320, y = i / 320;
            const bool flame_column =
                in_flame_pair(x, y) && x != kFlameX[0] && x != kFlameX[0] + 9 && x != kFlameX[1] && x != kFlameX[1] + 9;
            if (screen[i] != pixels[i] && !(flame_column && screen[i] > 192)) return false;
        }
        return true;
    }

    // Sparks stand at x 40..280, y 30..110; their flame bytes lie in columns 1..8 and
    // rows 0..73 of the block.
    static bool sparks_inside(const uint8_t* screen) {
        for (int i = 0; i < 64000; ++i) {
            const int x = i % 320, y = i / 320;
            if (screen[i] <= 192 || in_flame_pair(x, y)) continue;
            if (x < 41 || x > 288 || y < 30 || y > 183) return false;
        }
        return true;
    }

    void on_event(const TraceEvent& e) {
        Machine& m = machine();
        switch (e.kind) {
            case TraceKind::TickStore:
                ++phase;
                if (phase <= 5) phase_start[phase] = e.time;
                pending.reads.clear();  // the reading that ended the phase before
                break;
            case TraceKind::TickRead: pending.reads.push_back(e.offset); break;
            case TraceKind::Dac: ++pending.dac_writes; break;
            case TraceKind::Delay:
                ++delays;
                if (delays == 64) dac_after_white.assign(m.vga.dac, m.vga.dac + 768);
                if (delays == 128) {
                    dac_after_return.assign(m.vga.dac, m.vga.dac + 768);
                    flash_dac_writes += pending.dac_writes;
                    pending.dac_writes = 0;
                }
                break;
            case TraceKind::ScreenWrite:
                if (e.offset == 0 && e.count == 64000) on_frame(m.vga.memory);
                break;
            default: break;
        }
    }

    void on_frame(const uint8_t* screen) {
        if (phase == 4 && delays == 64) {
            picture_copied = std::equal(pixels.begin(), pixels.end(), screen);
            flash_dac_writes += pending.dac_writes;
            pending.dac_writes = 0;
            return;
        }
        FlameFrame f = std::move(pending);
        pending = FlameFrame{};
        f.phase = phase;
        f.random_state = random_state();
        f.target_black = std::all_of(palette.target, palette.target + 768, [](uint8_t v) { return v == 0; });
        if (phase <= 3 && f.reads.size() == 1) {
            for (int i = 0; i < 6; ++i) {
                if (kWindows[i].phase == phase && uint32_t(kWindows[i].t) == f.reads[0]) {
                    f.window_index = i;
                    f.window_ok = window_matches(screen, kWindows[i]);
                    f.screen.assign(screen, screen + 64000);
                }
            }
        }
        if (phase == 4) f.picture_ok = natural_size_ok(screen);
        if (phase >= 4) {
            for (int k = 0; k < 2; ++k) {
                for (int r = 0; r < 38; ++r) {
                    std::memcpy(f.pair.data() + (k * 38 + r) * 10, screen + (kFlameTop + r) * 320 + kFlameX[k], 10);
                }
            }
        }
        if (phase == 5) {
            f.sparks_inside = sparks_inside(screen);
            ++spark_frames;
            if (spark_frames == 1) std::memcpy(first_spark_target.data(), palette.target, 768);
            for (int k = 0; k < 3; ++k) {
                if (spark_frames == kSparkChecks[k].f) spark_screens[k].assign(screen, screen + 64000);
            }
            for (int k : kWholeSparkFrames) {
                if (spark_frames == k) f.whole.assign(screen, screen + 64000);
            }
        }
        frames.push_back(std::move(f));
    }

    void run() {
        fresh_machine();
        std::mt19937 mix(4321);
        pixels.resize(64000);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>(mix() % 192 + 1);
        for (int i = 0; i < 256; ++i) {
            picture_palette[3 * i] = static_cast<uint8_t>(i % 64);
            picture_palette[3 * i + 1] = static_cast<uint8_t>(i / 4);
            picture_palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
        }
        inner_picture.pixels = pixels;
        std::memcpy(inner_picture.palette, picture_palette, 768);
        start_state = 0x2468ACE1u;
        set_random_state(start_state);

        Machine& m = machine();
        m.trace = [this](const TraceEvent& e) { on_event(e); };
        run_flame_title(inner_picture);
        m.trace = nullptr;
        end_time = m.now;
        std::memcpy(end_current.data(), palette.current, 768);
        std::memcpy(end_target.data(), palette.target, 768);
    }

    std::vector<const FlameFrame*> phase_frames(int p) const {
        std::vector<const FlameFrame*> out;
        for (const FlameFrame& f : frames) {
            if (f.phase == p) out.push_back(&f);
        }
        return out;
    }
};

class FlameTitle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new FlameRun();
        run_->run();
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
        fresh_machine();
    }
    static FlameRun* run_;
};

FlameRun* FlameTitle::run_ = nullptr;

}  // namespace

TEST_F(FlameTitle, DrawsContinueOneSequence) {
    const int per_frame[6] = {0, 121, 121, 121, 120, 242};
    uint32_t state = run_->start_state;
    int frames_per_phase[6] = {};
    for (const FlameFrame& f : run_->frames) {
        ASSERT_GE(f.phase, 1);
        ASSERT_LE(f.phase, 5);
        ++frames_per_phase[f.phase];
        state = advance(state, per_frame[f.phase]);
        ASSERT_EQ(f.random_state, state) << "frame " << (&f - run_->frames.data()) << " of phase " << f.phase;
    }
    for (int p = 1; p <= 5; ++p) EXPECT_GT(frames_per_phase[p], 0) << "phase " << p;
}

TEST_F(FlameTitle, PhasesEndAtTheirReadings) {
    const uint32_t ends[6] = {0, 80, 90, 80, 100, 370};
    for (int p = 1; p <= 5; ++p) {
        const auto frames = run_->phase_frames(p);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front()->reads.front(), 0u) << "phase " << p;
        for (const FlameFrame* f : frames) ASSERT_LT(f->reads.front(), ends[p]) << "phase " << p;
    }
}

TEST_F(FlameTitle, FirstFrameShowsThePictureWithoutFlames) {
    // After one pass only the unshown seed row holds flame bytes.
    const FlameFrame& first = run_->frames.front();
    ASSERT_EQ(first.window_index, 0);
    EXPECT_TRUE(first.window_ok);
}

TEST_F(FlameTitle, MagnifierWindowsAtFirstAndLastReadings) {
    int seen[6] = {};
    for (const FlameFrame& f : run_->frames) {
        if (f.window_index < 0) continue;
        ++seen[f.window_index];
        EXPECT_TRUE(f.window_ok) << "phase " << f.phase << " reading " << f.reads[0];
    }
    for (int i = 0; i < 6; ++i) EXPECT_GT(seen[i], 0) << "phase " << kWindows[i].phase << " t " << kWindows[i].t;
}

TEST_F(FlameTitle, DyingFlamesAtNaturalSize) {
    const auto frames = run_->phase_frames(4);
    ASSERT_FALSE(frames.empty());
    for (const FlameFrame* f : frames) {
        ASSERT_TRUE(f->picture_ok) << "reading " << f->reads.front();
        // the loop's reading, then the one the heat comes from
        ASSERT_EQ(f->reads.size(), 2u);
        EXPECT_EQ(f->dac_writes, 0u);
    }
}

TEST_F(FlameTitle, FlamePairBurnsWithTheHeatOfEachPhase) {
    // Replays both flame buffers from the recorded generator states: A with heat 20..39,
    // then (100 - reading) / 3 while it dies; in the last phase B with heat 10..44 is shown.
    // Checked at natural size in every frame, and magnified at the readings of kWindows.
    std::vector<uint8_t> a(410, 0), b(800, 0);
    uint32_t state = run_->start_state;
    for (const FlameFrame& f : run_->frames) {
        set_random_state(state);
        if (f.phase == 4) {
            flame_heat = (100 - int(f.reads[1])) / 3;
        } else {
            flame_heat = int(next_random() % 20) + 20;
        }
        flame_filter(a.data(), 10, 40);
        const uint8_t* shown = a.data();
        if (f.phase == 5) {
            flame_heat = int(next_random() % 35) + 10;
            flame_filter(b.data(), 10, 40);
            shown = b.data();
        }
        state = f.random_state;
        ASSERT_EQ(random_state(), state);
        if (!f.screen.empty()) {
            // The whole magnified frame: picture and flames through the window.
            std::vector<uint8_t> composition = run_->pixels;
            for (int x : kFlameX) {
                for (int i = 0; i < 380; ++i) {
                    if (a[i] != 0) composition[(kFlameTop + i / 10) * 320 + x + i % 10] = a[i];
                }
            }
            const Window& w = kWindows[f.window_index];
            for (int r = 0; r < 200; ++r) {
                const int sy = w.y + std::max(r - 1, 0) * w.h / 200;
                for (int c = 0; c < 320; ++c) {
                    const int sx = w.x + std::max(c - 1, 0) * w.w / 320;
                    ASSERT_EQ(f.screen[r * 320 + c], composition[sy * 320 + sx])
                        << "phase " << f.phase << " reading " << f.reads[0] << " at " << c << ", " << r;
                }
            }
        }
        if (f.phase < 4) continue;
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < 380; ++i) {
                const int x = kFlameX[k] + i % 10, y = kFlameTop + i / 10;
                const uint8_t expected = shown[i] != 0 ? shown[i] : run_->pixels[y * 320 + x];
                const uint8_t seen = f.pair[k * 380 + i];
                // Once there are two sparks they may fly over the flames; a lone spark keeps clear.
                if (f.phase == 5 && f.reads.size() > 4 && seen > 192) continue;
                ASSERT_EQ(seen, expected)
                    << "phase " << f.phase << " reading " << f.reads[0] << " flame " << k << " byte " << i;
            }
        }
    }
}

TEST_F(FlameTitle, WholeSparkFramesWithManySparks) {
    // Replays both buffers to the kept frames and draws them afresh: the pair from B, then
    // spark n = 0, 1, ... over it from A's mirrored block, each on its own ellipse.
    std::vector<uint8_t> a(410, 0), b(800, 0);
    uint32_t state = run_->start_state;
    int f = 0, checked = 0;
    for (const FlameFrame& frame : run_->frames) {
        set_random_state(state);
        flame_heat = frame.phase == 4 ? (100 - int(frame.reads[1])) / 3 : int(next_random() % 20) + 20;
        flame_filter(a.data(), 10, 40);
        if (frame.phase == 5) {
            flame_heat = int(next_random() % 35) + 10;
            flame_filter(b.data(), 10, 40);
            ++f;
        }
        state = frame.random_state;
        if (frame.whole.empty()) continue;
        ++checked;

        std::vector<uint8_t> expected = run_->pixels;
        const auto keyed = [&expected](int x, int y, int rows, const uint8_t* block) {
            for (int i = 0; i < rows * 10; ++i) {
                if (block[i] != 0) expected[(y + i / 10) * 320 + x + i % 10] = block[i];
            }
        };
        for (int x : kFlameX) keyed(x, kFlameTop, 38, b.data());
        uint8_t spark[77 * 10] = {};
        for (int row = 0; row <= 73; ++row)
            std::memcpy(spark + row * 10, a.data() + (row <= 36 ? row : 74 - row) * 10, 10);
        const int sparks = int(frame.reads.size()) - 3;
        ASSERT_GE(sparks, 5) << "frame " << f;
        for (int n = 0; n < sparks; ++n) {
            const int a1 = 120 * sine_table[(2 * f + n) % 360] / 127;
            const int a2 = 40 * sine_table[(f + n) % 360 + 90] / 127;
            const int angle = f * (n + 1) % 360;
            keyed(160 + sine_table[angle] * a1 / 127, 70 + sine_table[angle + 90] * a2 / 127, 77, spark);
        }
        for (int i = 0; i < 64000; ++i) {
            ASSERT_EQ(frame.whole[i], expected[i]) << "frame " << f << " at " << i % 320 << ", " << i / 320;
        }
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(FlameTitle, WhiteFlashAndDimmedTarget) {
    EXPECT_EQ(run_->delays, 128);
    EXPECT_EQ(run_->flash_dac_writes, 128u * 256u);
    ASSERT_EQ(run_->dac_after_white.size(), 768u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(run_->dac_after_white[3 * i], 63);
        EXPECT_EQ(run_->dac_after_white[3 * i + 1], 50);
        EXPECT_EQ(run_->dac_after_white[3 * i + 2], 40);
    }
    EXPECT_TRUE(run_->picture_copied);
    ASSERT_EQ(run_->dac_after_return.size(), 768u);
    EXPECT_TRUE(std::equal(run_->dac_after_return.begin(), run_->dac_after_return.end(), run_->picture_palette));
    for (int i = 0; i < 768; ++i) {
        const int expected = i < 192 * 3 ? run_->picture_palette[i] / 3 : run_->picture_palette[i];
        ASSERT_EQ(run_->first_spark_target[i], expected) << "component " << i;
    }
}

TEST_F(FlameTitle, SparkCountFollowsTheReading) {
    // Reads of a spark frame: the loop's, the black-target test's, then one bound
    // before every spark and the one that ends the loop.
    int in_range[3] = {};
    for (const FlameFrame* f : run_->phase_frames(5)) {
        ASSERT_GE(f->reads.size(), 4u);
        int sparks = 0;
        for (size_t k = 2; k < f->reads.size(); ++k) {
            const int bound = int(f->reads[k]) / 10 + 1;
            if (sparks < bound) {
                ++sparks;
            } else {
                ASSERT_EQ(k, f->reads.size() - 1) << "the loop ends at the first reading it is not below";
            }
        }
        ASSERT_EQ(size_t(sparks), f->reads.size() - 3);
        const uint32_t t = f->reads[2];
        if (t < 10) {
            EXPECT_EQ(sparks, 1);
            ++in_range[0];
        } else if (t < 20) {
            EXPECT_EQ(sparks, 2);
            ++in_range[1];
        } else if (t >= 360) {
            EXPECT_EQ(sparks, 37);
            ++in_range[2];
        }
    }
    for (int n : in_range) EXPECT_GT(n, 0);
}

TEST_F(FlameTitle, LoneSparkOnItsEllipse) {
    // Its flame bytes lie in block columns 1..8 and rows 0..73, the flame of block row 37
    // and above mirrored below it.
    const auto frames = run_->phase_frames(5);
    for (int k = 0; k < 3; ++k) {
        const SparkCheck& c = kSparkChecks[k];
        ASSERT_GE(frames.size(), size_t(c.f));
        ASSERT_EQ(frames[c.f - 1]->reads.size(), 4u) << "frame " << c.f << " should hold one spark";
        const std::vector<uint8_t>& s = run_->spark_screens[k];
        ASSERT_EQ(s.size(), 64000u);
        int flame_bytes = 0;
        for (int i = 0; i < 64000; ++i) {
            const int x = i % 320, y = i / 320;
            if (s[i] <= 192 || in_flame_pair(x, y)) continue;
            ++flame_bytes;
            ASSERT_TRUE(x >= c.x + 1 && x <= c.x + 8 && y >= c.y && y <= c.y + 73)
                << "frame " << c.f << ": " << x << ", " << y;
        }
        EXPECT_GT(flame_bytes, 0) << "frame " << c.f;
        for (int m = 1; m <= 36; ++m) {
            for (int x = c.x; x < c.x + 10; ++x) {
                const uint8_t up = s[(c.y + 37 - m) * 320 + x], down = s[(c.y + 37 + m) * 320 + x];
                if (up > 192 || down > 192) {
                    EXPECT_EQ(up, down) << "frame " << c.f << ", column " << x << ", " << m << " rows from the middle";
                }
            }
        }
    }
    // The flame pair of this phase burns from buffer B, cold until the phase's first pass,
    // which fills only its unshown seed row.
    const std::vector<uint8_t>& first = run_->spark_screens[0];
    for (int y = kFlameTop; y <= kFlameBottom; ++y) {
        for (int x : {kFlameX[0], kFlameX[1]}) {
            for (int c = 0; c < 10; ++c) EXPECT_LE(first[y * 320 + x + c], 192) << x + c << ", " << y;
        }
    }
}

TEST_F(FlameTitle, EverySparkInsideTheFrame) {
    for (const FlameFrame* f : run_->phase_frames(5)) {
        ASSERT_TRUE(f->sparks_inside) << "reading " << f->reads.front();
    }
}

TEST_F(FlameTitle, FadesBelow100AndAbove300AndBlackTargetAt100) {
    bool black = false;
    int fading_late = 0;
    for (const FlameFrame* f : run_->phase_frames(5)) {
        const uint32_t t = f->reads[0];
        EXPECT_EQ(f->dac_writes, (t < 100 || t > 300) ? 256u : 0u) << "reading " << t;
        if (t > 300) ++fading_late;
        black = black || f->reads[1] == 100 || f->reads[1] == 101;
        ASSERT_EQ(f->target_black, black) << "reading " << f->reads[1];
    }
    EXPECT_TRUE(black);
    EXPECT_GT(fading_late, 0);
    EXPECT_TRUE(std::all_of(run_->end_target.begin(), run_->end_target.end(), [](uint8_t v) { return v == 0; }));
}

// With the inner picture make-assets draws (the build's data/ruvoin.spr), the flames read as
// fire: of the flame pixels each phase shows (indices above 192 that the picture itself does not
// use), at least 10% are yellow to white and at least 1% near white. Phase 4, where the flames
// die down, and phase 5 after reading 300, where everything fades out, are left out.
TEST(FlameTitleArt, FlamesShowTheirYellowAndWhiteWithTheGeneratedInnerPicture) {
    fresh_machine();
    Picture inner;
    load_picture(inner, BINARY_DIR "/data/ruvoin.spr", 320, 200);
    ASSERT_EQ(inner.pixels.size(), 64000u);
    bool picture_uses[256] = {};
    for (uint8_t v : inner.pixels) picture_uses[v] = true;
    auto luma = [&](uint8_t i) {
        auto c8 = [&](int k) { return (inner.palette[i * 3 + k] << 2) | (inner.palette[i * 3 + k] >> 4); };
        return (299 * c8(0) + 587 * c8(1) + 114 * c8(2)) / 1000;
    };
    struct Count {
        int64_t flame = 0, yellow = 0, white = 0;
    };
    std::array<Count, 6> phases{};  // by the tick stores seen: 1..3 magnified, 4 dying, 5 sparks
    int stores = 0;
    uint32_t last_reading = 0;
    run_watched([&] { run_flame_title(inner); },
                [&](const TraceEvent& e) {
                    if (e.kind == TraceKind::TickStore) ++stores;
                    if (e.kind == TraceKind::TickRead) last_reading = e.offset;
                    if (e.kind != TraceKind::ScreenWrite || e.offset != 0 || e.count != 64000) return;
                    if (stores < 1 || stores > 5 || (stores == 5 && last_reading > 300)) return;
                    Count& c = phases[static_cast<size_t>(stores)];
                    for (uint32_t i = 0; i < 64000; ++i) {
                        const uint8_t v = machine().vga.memory[i];
                        if (v <= 192 || picture_uses[v]) continue;
                        ++c.flame;
                        const int l = luma(v);
                        c.yellow += l >= 200;
                        c.white += l >= 235;
                    }
                });
    reset_show();
    for (int phase : {1, 2, 3, 5}) {
        const Count& c = phases[static_cast<size_t>(phase)];
        ASSERT_GT(c.flame, 0) << "phase " << phase;
        EXPECT_GE(10 * c.yellow, c.flame) << "phase " << phase << ": " << c.yellow << " of " << c.flame;
        EXPECT_GE(100 * c.white, c.flame) << "phase " << phase << ": " << c.white << " of " << c.flame;
    }
}
