// The module writer, the synthesised samples and the composed tune, as libxmp and openmpt123 play them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "composition.h"
#include "ear_balance.h"
#include "generators.h"
#include "mod_render.h"
#include "mod_writer.h"
#include "music/music.h"
#include "synth.h"

namespace {

constexpr int kRate = kMixRate;

std::filesystem::path scratch_path(const std::string& suffix) {
    return std::filesystem::temp_directory_path() / ("assets_music_test_" + std::to_string(getpid()) + suffix);
}

ModSample tiny_sample() {
    ModSample s;
    s.name = "tiny";
    s.data = {0, 0, 10, 20, -10, -20};
    s.volume = 48;
    s.finetune = 3;
    s.loop_start = 2;
    s.loop_length = 4;
    return s;
}

ModSong tiny_song() {
    ModSong song;
    song.title = "tiny";
    song.samples = {tiny_sample()};
    song.orders = {1, 0, 1};
    song.patterns.resize(2);
    song.patterns[1][5][2] = ModCell{0x1A, 428, 0xC, 0x20};
    return song;
}

std::size_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::size_t{b[at]} << 8) | b[at + 1];
}

TEST(ModWriter, LaysOutHeaderOrdersPatternsAndSamples) {
    const std::vector<std::uint8_t> b = write_mod(tiny_song());
    ASSERT_EQ(b.size(), kModHeaderBytes + 2 * kModPatternBytes + 6);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 5), std::string("tiny\0", 5));
    EXPECT_EQ(b[19], 0);
    // Sample record 1: name, length in words, finetune, volume, repeat start and length in words.
    EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "tiny");
    EXPECT_EQ(word_at(b, 42), 3u);
    EXPECT_EQ(b[44], 3);
    EXPECT_EQ(b[45], 48);
    EXPECT_EQ(word_at(b, 46), 1u);
    EXPECT_EQ(word_at(b, 48), 2u);
    // An unused slot: nothing, with the one-word repeat that means no loop.
    EXPECT_EQ(word_at(b, 20 + 30 + 22), 0u);
    EXPECT_EQ(word_at(b, 20 + 30 + 28), 1u);
    EXPECT_EQ(b[950], 3);
    EXPECT_EQ(b[951], 127);
    EXPECT_EQ(b[952], 1);
    EXPECT_EQ(b[953], 0);
    EXPECT_EQ(b[954], 1);
    EXPECT_TRUE(std::all_of(b.begin() + 955, b.begin() + 1080, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
    // Pattern 1, row 5, channel 2: sample 0x1A, period 428 (0x1AC), effect C, parameter 0x20.
    const std::size_t cell = kModHeaderBytes + kModPatternBytes + 5 * 16 + 2 * 4;
    EXPECT_EQ(b[cell], 0x11);
    EXPECT_EQ(b[cell + 1], 0xAC);
    EXPECT_EQ(b[cell + 2], 0xAC);
    EXPECT_EQ(b[cell + 3], 0x20);
    EXPECT_EQ(std::count_if(b.begin() + kModHeaderBytes, b.end() - 6, [](std::uint8_t v) { return v != 0; }), 4);
    EXPECT_EQ(static_cast<std::int8_t>(b[b.size() - 1]), -20);
}

TEST(ModWriter, RefusesWhatAModuleCannotHold) {
    struct Case {
        const char* what;
        void (*spoil)(ModSong&);
    };
    const Case cases[] = {
        {"odd sample length", [](ModSong& s) { s.samples[0].data.push_back(1); }},
        {"first bytes not zero", [](ModSong& s) { s.samples[0].data[1] = 5; }},
        {"loop past the end", [](ModSong& s) { s.samples[0].loop_length = 6; }},
        {"odd loop start", [](ModSong& s) { s.samples[0].loop_start = 1; }},
        {"sample name too long", [](ModSong& s) { s.samples[0].name = std::string(23, 'x'); }},
        {"title too long", [](ModSong& s) { s.title = std::string(21, 'x'); }},
        {"volume above 64", [](ModSong& s) { s.samples[0].volume = 65; }},
        {"32 samples", [](ModSong& s) { s.samples.resize(32); }},
        {"no orders", [](ModSong& s) { s.orders.clear(); }},
        {"129 orders", [](ModSong& s) { s.orders.assign(129, 0); }},
        {"pattern never ordered", [](ModSong& s) { s.patterns.resize(3); }},
        {"order of a missing pattern", [](ModSong& s) { s.orders.push_back(2); }},
        {"period off the table", [](ModSong& s) { s.patterns[0][0][0].period = 430; }},
        {"sample number 32", [](ModSong& s) { s.patterns[0][0][0].sample = 32; }},
        {"effect above F", [](ModSong& s) { s.patterns[0][0][0].effect = 0x10; }},
    };
    for (const Case& c : cases) {
        ModSong song = tiny_song();
        c.spoil(song);
        EXPECT_TRUE(write_mod(song).empty()) << c.what;
    }
}

// A module that holds `sample` on `note` on the given channels (volume 64) for one pattern.
std::vector<std::uint8_t> held_note_module(const ModSample& sample, int note, int channels) {
    ModSong song;
    song.samples = {sample};
    song.orders = {0};
    song.patterns.resize(1);
    for (int ch = 0; ch < channels; ++ch) {
        song.patterns[0][0][static_cast<std::size_t>(ch)] = ModCell{1, mod_period(note), 0xC, 64};
    }
    return write_mod(song);
}

std::vector<double> mono(const std::vector<std::int16_t>& stereo, std::size_t from, std::size_t count) {
    std::vector<double> m;
    for (std::size_t i = from; i < from + count && 2 * i + 1 < stereo.size(); ++i) {
        m.push_back((stereo[2 * i] + stereo[2 * i + 1]) / 2.0);
    }
    return m;
}

// Pitch by autocorrelation: the first lag whose correlation comes near the best one.
double estimate_hz(const std::vector<double>& x, double rate) {
    const int min_lag = static_cast<int>(rate / 1500);
    const int max_lag = static_cast<int>(rate / 40);
    const int n = static_cast<int>(x.size()) - max_lag - 1;
    std::vector<double> r(static_cast<std::size_t>(max_lag + 2), 0.0);
    double zero = 0;
    for (int i = 0; i < n; ++i) zero += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i)];
    for (int lag = min_lag; lag <= max_lag + 1; ++lag) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += x[static_cast<std::size_t>(i)] * x[static_cast<std::size_t>(i + lag)];
        r[static_cast<std::size_t>(lag)] = s / zero;
    }
    const double best = *std::max_element(r.begin() + min_lag, r.begin() + max_lag + 1);
    for (int lag = min_lag + 1; lag <= max_lag; ++lag) {
        const double a = r[static_cast<std::size_t>(lag - 1)], b = r[static_cast<std::size_t>(lag)],
                     c = r[static_cast<std::size_t>(lag + 1)];
        if (b >= 0.9 * best && b >= a && b >= c) {
            const double shift = 0.5 * (a - c) / (a - 2 * b + c);
            return rate / (lag + shift);
        }
    }
    return 0;
}

double cents(double hz, double want) { return 1200 * std::log2(hz / want); }

TEST(MusicSamples, LoopedWavesAndPlucksPlayInTune) {
    struct Case {
        const char* what;
        ModSample sample;
        const char* note_name;
        int note;
        double hz;
    };
    const Case cases[] = {
        {"bass", make_bass(), "C-2", 12, 65.406}, {"bass", make_bass(), "A-2", 21, 110.0},
        {"lead", make_lead(), "C-2", 12, 261.63}, {"lead", make_lead(), "E-3", 28, 659.26},
        {"pad", make_pad(), "A-2", 21, 220.0},    {"pluck", make_pluck(), "A-1", 9, 220.0},
    };
    for (const Case& c : cases) {
        const ModRender r = render_mod(held_note_module(c.sample, c.note, 1), kRate, 0);
        ASSERT_TRUE(r.loaded);
        const double hz = estimate_hz(mono(r.pass, kRate / 10, kRate / 4), kRate);
        EXPECT_NEAR(cents(hz, c.hz), 0.0, 8.0) << c.what << " " << c.note_name << " measured " << hz << " Hz";
    }
}

// The kick as it plays at C-3: a click over in 5 to 10 ms (the second difference of the wave, a
// high-pass that leaves the body's falling pitch far below, falls 20 dB from its peak), a body at 60 to 80 Hz (zero
// crossings from 30 to 150 ms), about 200 ms in all and still sounding at 120 ms.
TEST(MusicSamples, TheKickIsAShortClickOverALowBody) {
    const ModSample kick = make_kick();
    const double rate = kRateAtC3;
    const std::vector<std::int8_t>& d = kick.data;
    auto at = [&](double ms) { return std::min(d.size() - 1, static_cast<std::size_t>(ms * rate / 1000)); };
    EXPECT_NEAR(static_cast<double>(d.size()) / rate, 0.200, 0.02);

    auto bright = [&](double from_ms) {
        double s = 0;
        for (std::size_t i = std::max<std::size_t>(at(from_ms), 2); i < at(from_ms + 1); ++i) {
            const int high = d[i] - 2 * d[i - 1] + d[i - 2];
            s += high * high;
        }
        return s;
    };
    double peak = 0;
    for (double ms = 0; ms < 4; ms += 1) peak = std::max(peak, bright(ms));
    double click_ms = 0;
    for (double ms = 0; ms < 40; ms += 1) {
        if (bright(ms) >= peak / 100) click_ms = ms + 1;
    }
    EXPECT_GE(click_ms, 5.0);
    EXPECT_LE(click_ms, 10.0);

    int crossings = 0;
    for (std::size_t i = at(30) + 1; i < at(150); ++i) crossings += (d[i - 1] < 0) != (d[i] < 0);
    const double body_hz = crossings / 2.0 / 0.120;
    EXPECT_GE(body_hz, 60.0);
    EXPECT_LE(body_hz, 80.0);

    auto level = [&](double from_ms, double to_ms) {
        int largest = 0;
        for (std::size_t i = at(from_ms); i < at(to_ms); ++i) largest = std::max(largest, std::abs(int{d[i]}));
        return largest;
    };
    EXPECT_GT(level(120, 130), level(0, 200) / 10) << "the body rings on";
}

TEST(MusicSamples, StartSilentAndLoopsCloseWithoutAStep) {
    for (const ModSample& s : music_instruments()) {
        ASSERT_GE(s.data.size(), 4u) << s.name;
        EXPECT_EQ(s.data[0], 0) << s.name;
        EXPECT_EQ(s.data[1], 0) << s.name;
        int largest_step = 0;
        for (std::size_t i = 1; i < s.data.size(); ++i) {
            largest_step = std::max(largest_step, std::abs(s.data[i] - s.data[i - 1]));
        }
        if (s.loop_length > 0) {
            const int wrap = std::abs(s.data[s.loop_start] - s.data[s.loop_start + s.loop_length - 1]);
            EXPECT_LE(wrap, largest_step) << s.name;
            EXPECT_EQ(s.data[s.loop_start], 0) << s.name << ": the wave starts at phase 0";
        } else {
            EXPECT_LE(std::abs(s.data.back()), 2) << s.name << ": a one-shot dies away";
        }
    }
}

// The module pans its channels hard left or right; the show's player and the preview narrow
// that, so a part on one channel alone reaches both ears, the nearer one louder.
TEST(MusicStereo, APartOnOneChannelReachesBothEars) {
    const std::vector<std::uint8_t> module = held_note_module(make_pad(), 24, 1);
    const std::filesystem::path path = scratch_path(".mod");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    }
    Module* played = music_load(path.string().c_str());
    std::filesystem::remove(path);
    ASSERT_NE(played, nullptr);
    music_play(played, 4, kMixRate, 0x220, 7, 1, 0);
    music_set_volume(255);
    std::vector<std::int16_t> show(std::size_t{2} * kRate);
    music_mix(show.data(), show.size() / 2);
    music_free(played);
    struct Case {
        const char* what;
        std::vector<std::int16_t> sound;
    };
    const Case cases[] = {{"the show's player", show}, {"the preview", render_mod(module, kRate, 0).pass}};
    for (const Case& c : cases) {
        const std::vector<EarSecond> seconds = audible_seconds(c.sound, kRate);
        ASSERT_FALSE(seconds.empty()) << c.what;
        const double gap = seconds.front().left_db - seconds.front().right_db;
        EXPECT_GT(gap, 3.0) << c.what << ": channel 1 is on the left";
        EXPECT_LT(gap, 12.0) << c.what;
    }
}

TEST(MusicSamples, FourLoudestVoicesAtFullVolumeDoNotClip) {
    for (const ModSample& s :
         {make_kick(), make_snare(), make_crash(), make_bass(), make_lead(), make_pad(), make_major_stab()}) {
        const ModRender r = render_mod(held_note_module(s, 24, 4), kRate, 0);
        ASSERT_TRUE(r.loaded);
        int peak = 0;
        for (std::int16_t v : r.pass) peak = std::max(peak, std::abs(int{v}));
        EXPECT_LT(peak, 32000) << s.name;
    }
}

class MusicModule : public testing::Test {
protected:
    static void SetUpTestSuite() {
        song_ = new ModSong(compose_music());
        bytes_ = new std::vector<std::uint8_t>(write_mod(*song_));
        render_ = new ModRender(render_mod(*bytes_, kRate, 500));
    }
    static void TearDownTestSuite() {
        delete render_;
        delete bytes_;
        delete song_;
    }
    static double pass_seconds() { return static_cast<double>(render_->pass.size() / 2) / kRate; }
    static double rms(double from_s, double to_s) {
        // libxmp plays 444 whole samples per 20 ms tick at 125 BPM; map song time onto that.
        const double scale = pass_seconds() / (render_->total_time_ms / 1000.0);
        return rms_samples(static_cast<std::size_t>(from_s * scale * kRate),
                           static_cast<std::size_t>(to_s * scale * kRate));
    }
    static double rms_samples(std::size_t from, std::size_t to) {
        const std::vector<double> m = mono(render_->pass, from, to - from);
        double s = 0;
        for (double v : m) s += v * v;
        return std::sqrt(s / static_cast<double>(std::max<std::size_t>(m.size(), 1)));
    }
    static inline ModSong* song_ = nullptr;
    static inline std::vector<std::uint8_t>* bytes_ = nullptr;
    static inline ModRender* render_ = nullptr;
};

TEST_F(MusicModule, LoadsInLibxmpAsFourChannelProtracker) {
    ASSERT_FALSE(bytes_->empty());
    ASSERT_TRUE(render_->loaded);
    EXPECT_NE(render_->type.find("M.K."), std::string::npos) << render_->type;
    EXPECT_EQ(render_->channels, 4);
    EXPECT_EQ(render_->instruments, 31);
    EXPECT_EQ(render_->samples, 31);
    const std::size_t pattern_count = *std::max_element(song_->orders.begin(), song_->orders.end()) + 1u;
    std::size_t sample_bytes = 0;
    for (const ModSample& s : song_->samples) sample_bytes += s.data.size();
    EXPECT_EQ(bytes_->size(), kModHeaderBytes + pattern_count * kModPatternBytes + sample_bytes);
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

// The synthesis is integer-only, so every compiler and build type writes the same file.
// When the tune is changed on purpose, put the new hash here.
TEST_F(MusicModule, IsTheSameBytesEveryTime) {
    EXPECT_EQ(write_mod(compose_music()), *bytes_);
    EXPECT_EQ(fnv1a(*bytes_), 0x2d680feb229077f6ull) << std::hex << fnv1a(*bytes_);
}

TEST_F(MusicModule, LastsTwoAndAHalfMinutesAndLoops) {
    EXPECT_GE(render_->total_time_ms, 140000);
    EXPECT_LE(render_->total_time_ms, 170000);
    // The pass ends where libxmp saw the order list wrap: within a tick of the scanned length.
    EXPECT_NEAR(pass_seconds(), render_->total_time_ms / 1000.0, 0.2);
    EXPECT_FALSE(render_->after_loop.empty());
    const MusicSection& last = music_sections().back();
    EXPECT_EQ(static_cast<std::size_t>(last.first_order + last.order_count), song_->orders.size());
    // The layout's count of whole samples per tick is the pass libxmp mixes, to the sample.
    EXPECT_EQ(static_cast<std::int64_t>(render_->pass.size() / 2), music_layout().end_sample);
}

TEST_F(MusicModule, OpenMptAgreesOnTheLength) {
    if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 is not installed";
    const std::filesystem::path path = scratch_path(".mod");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes_->data()), static_cast<std::streamsize>(bytes_->size()));
    }
    const std::string command = "openmpt123 --info '" + path.string() + "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    pclose(p);
    std::filesystem::remove(path);
    const std::size_t at = text.find("Duration...:");
    ASSERT_NE(at, std::string::npos) << text;
    int minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Duration...: %d:%lf", &minutes, &seconds), 2) << text;
    const double openmpt_s = minutes * 60 + seconds;
    EXPECT_NEAR(openmpt_s, render_->total_time_ms / 1000.0, render_->total_time_ms / 1000.0 * 0.01);
}

TEST_F(MusicModule, StaysBelowFullScaleAndIsAudibleOutsideItsSilences) {
    int peak = 0;
    for (std::int16_t v : render_->pass) peak = std::max(peak, std::abs(int{v}));
    EXPECT_LT(peak, 32000);
    const double total = render_->total_time_ms / 1000.0;
    for (double t = 0; t + 4 <= total; t += 1) {
        const bool declared =
            std::any_of(music_silent_spans().begin(), music_silent_spans().end(),
                        [&](const SilentSpan& s) { return t < s.end_seconds && t + 4 > s.start_seconds; });
        if (!declared) {
            EXPECT_GT(rms(t, t + 4), 1000.0) << "window at " << t << " s";
        }
    }
    for (const SilentSpan& s : music_silent_spans()) EXPECT_LT(rms(s.start_seconds, s.end_seconds), 100.0);
}

TEST_F(MusicModule, DrumsBuildUpAndBreakDown) {
    auto section_rms = [](const char* name) {
        for (const MusicSection& s : music_sections()) {
            if (s.name == name) {
                const MusicLayout& layout = music_layout();
                const auto end = static_cast<std::size_t>(s.first_order + s.order_count);
                return rms_samples(
                    static_cast<std::size_t>(layout.order_starts[static_cast<std::size_t>(s.first_order)]),
                    static_cast<std::size_t>(end < layout.order_starts.size() ? layout.order_starts[end]
                                                                              : layout.end_sample));
            }
        }
        ADD_FAILURE() << name;
        return 0.0;
    };
    const double intro = section_rms("intro"), theme_a = section_rms("theme A"), brk = section_rms("break"),
                 theme_b = section_rms("theme B");
    EXPECT_GT(20 * std::log10(theme_a / intro), 2.0);
    EXPECT_GT(20 * std::log10(theme_b / brk), 2.0);
}

TEST_F(MusicModule, LoopJoinsWithoutAClick) {
    const std::vector<std::int16_t>& a = render_->pass;
    const std::vector<std::int16_t>& b = render_->after_loop;
    ASSERT_GE(a.size(), 2u);
    ASSERT_GE(b.size(), 2u);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        EXPECT_LT(std::abs(a[a.size() - 2 + ch] - b[ch]), 256) << "channel " << ch;
        EXPECT_LT(std::abs(int{b[ch]} - int{a[ch]}), 256) << "channel " << ch << ": pass two starts as pass one";
    }
}

// The kit is one player's: kick, snare and hats on the drum channel, the crash on the chord
// channel, the fills doubled on the lead's; the bass is never cut by a drum.
TEST_F(MusicModule, TheKitPlaysOnTheDrumChannel) {
    std::array<std::array<int, kModChannels>, kBass> hits{};  // [sample][channel]
    for (std::size_t k = 0; k < song_->orders.size(); ++k) {
        const ModPattern& p = song_->patterns[song_->orders[k]];
        for (int r = 0; r < music_layout().order_rows[k]; ++r) {
            for (std::size_t ch = 0; ch < kModChannels; ++ch) {
                const ModCell& c = p[static_cast<std::size_t>(r)][ch];
                if (c.period != 0 && c.sample >= kKick && c.sample < kBass) ++hits[c.sample][ch];
            }
        }
    }
    EXPECT_GT(hits[kKick][kDrumChannel], 100);
    EXPECT_GT(hits[kSnare][kDrumChannel], 50);
    EXPECT_GT(hits[kClosedHat][kDrumChannel], 100);
    EXPECT_GT(hits[kOpenHat][kDrumChannel], 20);
    EXPECT_GT(hits[kCrash][kChordChannel], 4);
    EXPECT_GT(hits[kSnare][kLeadChannel], 10);
    for (int sample : {kClosedHat, kOpenHat}) {
        for (std::size_t ch = 0; ch < kModChannels; ++ch) {
            if (ch == kDrumChannel) continue;
            EXPECT_EQ(hits[static_cast<std::size_t>(sample)][ch], 0) << sample << " on " << ch;
        }
    }
    for (int sample = kKick; sample < kBass; ++sample)
        EXPECT_EQ(hits[static_cast<std::size_t>(sample)][kBassChannel], 0) << sample;
}

// Arpeggio tones count as notes: they must stay in the key and on the period table.
TEST_F(MusicModule, StaysInAMinorWithArpeggiosAndSlides) {
    std::set<int> classes;
    int chord_arpeggios = 0, lead_arpeggios = 0, slides = 0, vibratos = 0;
    std::array<int, kModChannels> playing{-1, -1, -1, -1};
    std::array<bool, kModChannels> pitched{};
    for (std::uint8_t order : song_->orders) {
        for (const auto& row : song_->patterns[order]) {
            for (std::size_t ch = 0; ch < row.size(); ++ch) {
                const ModCell& c = row[ch];
                if (c.period != 0) {
                    const auto at = std::find(kModPeriods.begin(), kModPeriods.end(), c.period);
                    playing[ch] = static_cast<int>(at - kModPeriods.begin());
                    if (c.sample != 0) pitched[ch] = c.sample >= kBass;
                    if (pitched[ch]) classes.insert(playing[ch] % 12);
                }
                if (c.effect == 0x3 && c.param != 0) ++slides;
                if (c.effect == 0x4) ++vibratos;
                if (c.effect == 0x0 && c.param != 0) {
                    ASSERT_TRUE(pitched[ch]) << "arpeggio on a drum, channel " << ch;
                    ++(ch == kLeadChannel ? lead_arpeggios : chord_arpeggios);
                    for (int step : {c.param >> 4, c.param & 0xF}) {
                        EXPECT_LT(playing[ch] + step, kModNoteCount) << "arpeggio past B-3, channel " << ch;
                        classes.insert((playing[ch] + step) % 12);
                    }
                }
            }
        }
    }
    // A B C D E F G and G sharp, the leading note of the dominant chord.
    const std::set<int> a_minor = {9, 11, 0, 2, 4, 5, 7, 8};
    for (int pc : classes) EXPECT_TRUE(a_minor.count(pc)) << "pitch class " << pc;
    EXPECT_GT(chord_arpeggios, 100);
    EXPECT_GT(lead_arpeggios, 10);
    EXPECT_GT(slides, 5);
    EXPECT_GT(vibratos, 20);
}

// Bars of 16 rows, or before a sync point (a scene's start, the flash, the last word) a last bar
// cut on an eighth; the tempo set on each pattern's first row, near 125 BPM, and one tempo in
// all but for steps of at most 2 BPM from one pattern to the next, the loop included.
TEST_F(MusicModule, PatternsAreWholeBarsInOneTempoWithSmallSteps) {
    const MusicLayout& layout = music_layout();
    ASSERT_EQ(layout.order_rows.size(), song_->orders.size());
    const std::set<int> before_a_sync_point = [&] {
        std::set<int> s;
        for (int order : layout.scene_orders) s.insert(order - 1);
        s.insert(layout.flash_order - 1);
        s.insert(layout.last_chord_order - 1);
        return s;
    }();
    std::vector<int> tempi;
    for (std::size_t k = 0; k < song_->orders.size(); ++k) {
        const int rows = layout.order_rows[k];
        EXPECT_EQ(rows % 2, 0) << "order " << k << ": " << rows << " rows";
        if (!before_a_sync_point.count(static_cast<int>(k)) && k + 1 < song_->orders.size()) {
            EXPECT_EQ(rows % 16, 0) << "order " << k << ": " << rows << " rows";
        }
        const ModPattern& p = song_->patterns[song_->orders[k]];
        int set = 0;
        for (int r = 0; r < rows; ++r) {
            for (const ModCell& c : p[static_cast<std::size_t>(r)]) {
                if (c.effect != 0xF) continue;
                EXPECT_EQ(r, 0) << "order " << k << ": speed or tempo on row " << r;
                if (c.param >= 32) {
                    ++set;
                    tempi.push_back(c.param);
                    EXPECT_GE(c.param, 118) << "order " << k;
                    EXPECT_LE(c.param, 132) << "order " << k;
                } else {
                    EXPECT_EQ(c.param, kMusicSpeed) << "order " << k;
                }
            }
        }
        EXPECT_EQ(set, 1) << "order " << k << ": each pattern says its tempo";
    }
    ASSERT_EQ(tempi.size(), song_->orders.size());
    for (std::size_t k = 0; k < tempi.size(); ++k) {
        const int next = tempi[(k + 1) % tempi.size()];
        EXPECT_LE(std::abs(next - tempi[k]), 2) << "from order " << k << ": " << tempi[k] << " to " << next << " BPM";
    }
}

// The tune's last notes: the bass on A, and every pitched voice struck from then on (an
// arpeggio on a held note strikes its steps) a tone of A minor, all three of them sounding.
TEST_F(MusicModule, EndsOnTheTonicChord) {
    struct Struck {
        int order, row, channel, pitch_class;
    };
    std::vector<Struck> struck;
    std::array<int, kModChannels> held{-1, -1, -1, -1};  // pitch class of a pitched note sounding
    for (std::size_t k = 0; k < song_->orders.size(); ++k) {
        const ModPattern& p = song_->patterns[song_->orders[k]];
        for (int r = 0; r < music_layout().order_rows[k]; ++r) {
            for (std::size_t ch = 0; ch < kModChannels; ++ch) {
                const ModCell& c = p[static_cast<std::size_t>(r)][ch];
                if (c.period != 0) {
                    held[ch] = -1;
                    if (c.sample != 0 && c.sample < kBass) continue;
                    const auto at = std::find(kModPeriods.begin(), kModPeriods.end(), c.period);
                    held[ch] = static_cast<int>(at - kModPeriods.begin()) % 12;
                    struck.push_back({static_cast<int>(k), r, static_cast<int>(ch), held[ch]});
                }
                if (held[ch] >= 0 && c.effect == 0x0 && c.param != 0) {
                    for (int step : {c.param >> 4, c.param & 0xF})
                        struck.push_back({static_cast<int>(k), r, static_cast<int>(ch), (held[ch] + step) % 12});
                }
            }
        }
    }
    const auto last_bass =
        std::find_if(struck.rbegin(), struck.rend(), [](const Struck& s) { return s.channel == kBassChannel; });
    ASSERT_NE(last_bass, struck.rend());
    EXPECT_EQ(last_bass->pitch_class, 9) << "the bass ends on A";
    std::set<int> chord;
    for (auto it = struck.rbegin(); it != last_bass + 1; ++it) chord.insert(it->pitch_class);
    EXPECT_EQ(chord, (std::set<int>{9, 0, 4})) << "from order " << last_bass->order << " row " << last_bass->row;
    // The tonic arrives in time to ring: a bar and more before the tune's end (an order
    // keeps one tempo, so its rows are evenly spaced).
    const MusicLayout& layout = music_layout();
    const auto k = static_cast<std::size_t>(last_bass->order);
    const std::int64_t next = k + 1 < layout.order_starts.size() ? layout.order_starts[k + 1] : layout.end_sample;
    const std::int64_t from =
        layout.order_starts[k] + (next - layout.order_starts[k]) * last_bass->row / layout.order_rows[k];
    EXPECT_GT(layout.end_sample - from, kRate * 3 / 2);
}

// The last chord with the last word, the tune alone (without the show's fade): heard at once,
// and within 1.1 s every 50 ms of either ear below -50 dBFS, to the end of the pass.
TEST_F(MusicModule, TheLastChordDiesAwayWithinASecond) {
    const MusicLayout& layout = music_layout();
    const auto chord = static_cast<std::size_t>(layout.order_starts[static_cast<std::size_t>(layout.last_chord_order)]);
    const std::size_t window = kRate / 20;
    auto ear_db = [&](std::size_t from, std::size_t ear) {
        double s = 0;
        for (std::size_t i = from; i < from + window; ++i)
            s += double(render_->pass[2 * i + ear]) * render_->pass[2 * i + ear];
        return 10 * std::log10(s / double(window) / (32768.0 * 32768.0) + 1e-30);
    };
    EXPECT_GT(std::max(ear_db(chord, 0), ear_db(chord + window, 0)), -30.0) << "the chord is struck";
    const std::size_t end = render_->pass.size() / 2;
    for (std::size_t from = chord + kRate * 11 / 10; from + window <= end; from += window / 5) {
        for (std::size_t ear : {0u, 1u}) {
            EXPECT_LT(ear_db(from, ear), -50.0)
                << (static_cast<double>(from - chord) / kRate) << " s after the chord, ear " << ear;
        }
    }
}

// A tracker shows the empty sample slots' names: the tune's credits stand there.
TEST_F(MusicModule, SampleNamesCarryTheCredits) {
    std::string names;
    for (const ModSample& s : song_->samples) names += s.name + "\n";
    EXPECT_NE(names.find(std::string("music by ") + kMusicComposer + "\n"), std::string::npos) << names;
    EXPECT_NE(names.find("velk studio"), std::string::npos) << names;
    EXPECT_EQ(song_->samples.size(), music_instruments().size() + music_credits().size());
}

TEST(MusicFiles, WritesTheModuleAndThePreview) {
    const std::filesystem::path dir = scratch_path("");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_music(dir.string(), true));
    EXPECT_EQ(std::filesystem::file_size(dir / "intro.mod"), write_mod(compose_music()).size());
    char head[12] = {};
    std::ifstream(dir / "intro.wav", std::ios::binary).read(head, sizeof head);  // closed at once: Windows
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 4), "WAVE");
    EXPECT_GT(std::filesystem::file_size(dir / "intro.wav"), 140u * kRate * 4);
    std::filesystem::remove_all(dir);
    EXPECT_FALSE(write_music((dir / "missing" / "deeper").string(), false));
}

}  // namespace
