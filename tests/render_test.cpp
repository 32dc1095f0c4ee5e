// intro-render driven as a program: its outputs against the machine run in this process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/display.h"
#include "host/virtual/virtual_host.h"
#include "machine/machine.h"
#include "main/intro.h"
#include "music/music.h"

namespace {

namespace fs = std::filesystem;

const std::string kRender = std::string(BINARY_DIR) + "/intro-render";
const std::string kData = std::string(BINARY_DIR) + "/data";
constexpr size_t kRecordBytes = 68'780;

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/render_test.XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs intro-render with the show's data folder; `prefix` goes before the command (variables).
ToolRun render(const std::string& args, const std::string& prefix = "") {
    TempDir io;
    const std::string command =
        prefix + " '" + kRender + "' --data '" + kData + "' " + args + " >'" + io / "out" + "' 2>'" + io / "err" + "'";
    const int rc = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = read_file(io / "out");
    run.err = read_file(io / "err");
    return run;
}

std::string seconds(uint64_t ns) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%llu.%09llu", static_cast<unsigned long long>(ns / 1'000'000'000),
                  static_cast<unsigned long long>(ns % 1'000'000'000));
    return buffer;
}

uint64_t parse_ns(const std::string& text) {
    const size_t dot = text.find('.');
    return std::stoull(text.substr(0, dot)) * 1'000'000'000 + std::stoull(text.substr(dot + 1));
}

struct SceneList {
    std::vector<std::string> names;
    std::vector<uint64_t> start, end;
    uint64_t show_end = 0;
    std::string music;  // the seconds of the play call, or "(did not play)"
};

// The table of --scenes: "#  name  start  end  length", a line with the show's end and one
// with the play call's time.
SceneList parse_scene_list(const std::string& text) {
    SceneList list;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, name, start, end;
        words >> first;
        if (first == "#") continue;
        if (first == "end") {
            std::string w;
            while (words >> w) start = w;
            list.show_end = parse_ns(start);
            continue;
        }
        if (first == "music") {
            std::getline(words >> std::ws, list.music);
            continue;
        }
        words >> name >> start >> end;
        list.names.push_back(name);
        list.start.push_back(parse_ns(start));
        list.end.push_back(parse_ns(end));
    }
    return list;
}

SceneList scene_list(const std::string& extra = "") {
    const ToolRun run = render("--scenes " + extra);
    EXPECT_EQ(run.status, 0) << run.err;
    return parse_scene_list(run.out);
}

const SceneList& show_scenes() {
    static const SceneList list = scene_list();
    return list;
}

// The same show in this process: the states of the frames in the windows, and the sound.
struct Capture {
    std::vector<uint64_t> times;
    std::vector<std::unique_ptr<VgaState>> frames;
    std::vector<int16_t> sound;  // interleaved, from time 0
    std::vector<uint64_t> scene_starts;
    VirtualResult result;
};

Capture capture(const std::vector<std::pair<uint64_t, uint64_t>>& windows, uint64_t stop_at) {
    Capture c;
    VirtualConfig config;
    config.data_folder = kData;
    config.stop_at = stop_at;
    config.on_frame = [&](uint64_t t, const VgaState& vga) {
        for (const auto& [from, to] : windows) {
            if (t >= from && t < to) {
                c.times.push_back(t);
                c.frames.push_back(std::make_unique<VgaState>(vga));
            }
        }
    };
    config.on_audio = [&](const int16_t* s, size_t n) { c.sound.insert(c.sound.end(), s, s + 2 * n); };
    config.trace = [&](const TraceEvent& e) {
        if (e.kind == TraceKind::SceneStart) c.scene_starts.push_back(e.time);
    };
    c.result = run_virtual(config);
    return c;
}

uint64_t samples_before(uint64_t t) { return (t * uint64_t(kMixRate) + 999'999'999) / 1'000'000'000; }

// The frame a display shows at t: the last of the grid at or before it.
uint64_t shown_at(uint64_t t, double fps = 70.0863) {
    uint64_t j = 0;
    while (frame_time(j + 1, fps) <= t) ++j;
    return frame_time(j, fps);
}

// The machine times of the records in a --raw file.
std::vector<uint64_t> record_times(const std::string& raw) {
    std::vector<uint64_t> times;
    for (size_t at = 0; at + kRecordBytes <= raw.size(); at += kRecordBytes) {
        uint64_t t = 0;
        for (int b = 7; b >= 0; --b) t = t << 8 | static_cast<uint8_t>(raw[at + b]);
        times.push_back(t);
    }
    return times;
}

// The cursor shows for 16 refreshes of 800 x 449 clocks at 25.175 MHz, then hides for 16.
bool cursor_on_at(uint64_t t) {
    const unsigned __int128 refreshes = static_cast<unsigned __int128>(t) * 25'175'000 / (359'200ull * 1'000'000'000);
    return (refreshes / 16) % 2 == 0;
}

// A PNG decoded by ImageMagick, as packed RGB, and its size.
std::string decode_png(const std::string& path, std::string& size) {
    size.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> id(popen(("identify -format '%wx%h' '" + path + "'").c_str(), "r"), pclose);
    char buffer[64] = {};
    if (id && std::fgets(buffer, sizeof buffer, id.get())) size = buffer;
    std::string rgb;
    std::unique_ptr<FILE, int (*)(FILE*)> in(popen(("convert '" + path + "' -depth 8 rgb:-").c_str(), "r"), pclose);
    if (!in) return rgb;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) rgb.append(chunk, n);
    return rgb;
}

std::string frame_name(size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06zu.png", k);
    return name;
}

TEST(RenderTool, HelpVersionAndOneLineErrors) {
    const ToolRun help = render("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: intro-render"), std::string::npos);
    EXPECT_NE(help.out.find("--out"), std::string::npos);
    const ToolRun version = render("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("intro-render ", 0), 0u);

    TempDir dir;
    std::ofstream(dir / "plain") << "x";
    fs::create_directory(dir.path / "nobin");
    struct Case {
        std::string args, prefix;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--bogus", "", 2, "unknown option --bogus"},
        {"--fps 0", "", 2, "--fps"},
        {"--fps", "", 2, "needs a value"},
        {"--size 640", "", 2, "--size"},
        {"--from soon", "", 2, "--from"},
        {"--key-at -1", "", 2, "--key-at"},
        {"--out x.mp4 --size native", "", 2, "--size native"},
        {"--out x.mp4 --size 641x480", "", 2, "even"},
        {"--size 3841x2880 --raw /dev/null", "", 2, "up to 3840x2880"},
        {"--size 3840x2881 --raw /dev/null", "", 2, "up to 3840x2880"},
        {"--wav " + dir / "a.wav --raw /dev/null --wav " + dir / "b.wav", "", 2, "--wav is given twice"},
        {"--to 1", "", 2, "nothing to write: give --out, --frames, --wav, --raw, --console or --flash-report"},
        {"--from 1 --to 0.5 --raw /dev/null", "", 2, "empty"},
        {"--from .5 --to .25 --raw /dev/null", "", 2, "empty"},
        {"--to .", "", 2, "--to"},
        {"--from 100000 --raw /dev/null", "", 2, "show ends"},
        {"--from text-scroller --to pull-back-reveal --raw /dev/null", "", 2, "empty"},
        {"--from 1 --to 1.01 --out " + dir / "x.mp4", "", 2, "holds no frame"},
        {"--crf 52 --out " + dir / "x.mp4", "", 2, "--crf"},
        {"--crf -1 --out " + dir / "x.mp4", "", 2, "--crf"},
        {"--preset quick --out " + dir / "x.mp4", "", 2, "--preset"},
        {"--tune cartoon --out " + dir / "x.mp4", "", 2, "--tune"},
        {"--chunk-frames 0 --out " + dir / "x.mp4", "", 2, "--chunk-frames"},
        {"--data " + dir / "plain --raw /dev/null", "", 1, "not a folder"},
        {"--data " + dir / "missing --raw /dev/null", "", 1, "not a folder"},
        {"--raw " + dir / "missing/x.raw --to 0.1", "", 1, "cannot write"},
        {"--wav " + dir / "missing/x.wav --to 0.1", "", 1, "cannot write"},
        {"--frames " + dir / "plain/deeper --to 0.1", "", 1, "cannot make the folder"},
        {"--out " + dir / "x.mp4 --to 0.1", "PATH='" + dir / "nobin" + "'", 1, "ffmpeg not found"},
    };
    for (const Case& c : cases) {
        const ToolRun run = render(c.args, c.prefix);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.err.rfind("intro-render: ", 0), 0u) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
    }
}

TEST(RenderTool, SceneListMatchesTheShow) {
    const SceneList& list = show_scenes();
    const Capture run = capture({}, UINT64_MAX);
    ASSERT_EQ(list.names.size(), size_t(kSceneCount));
    ASSERT_EQ(run.scene_starts.size(), size_t(kSceneCount));
    for (int i = 0; i < kSceneCount; ++i) {
        EXPECT_EQ(list.names[i], kSceneNames[i]);
        EXPECT_EQ(list.start[i], run.scene_starts[i]) << kSceneNames[i];
        EXPECT_EQ(list.end[i], i + 1 < kSceneCount ? run.scene_starts[i + 1] : run.result.end_time) << kSceneNames[i];
        EXPECT_LT(list.start[i], list.end[i]) << kSceneNames[i];
    }
    EXPECT_EQ(list.show_end, run.result.end_time);
    EXPECT_EQ(list.music, seconds(music_play_time_ns()));
    EXPECT_EQ(scene_list("--no-sound").music, "(did not play)");

    // A part named by scenes covers exactly their frames.
    TempDir dir;
    const ToolRun part = render("--from close-in --to close-in --raw " + dir / "r");
    ASSERT_EQ(part.status, 0) << part.err;
    const std::string raw = read_file(dir / "r");
    ASSERT_GT(raw.size(), 2 * kRecordBytes);
    auto time_of = [&](size_t k) {
        uint64_t t = 0;
        for (int b = 7; b >= 0; --b) t = t << 8 | static_cast<uint8_t>(raw[k * kRecordBytes + b]);
        return t;
    };
    const size_t n = raw.size() / kRecordBytes;
    const double period = 1e9 / 70.0863;
    EXPECT_GE(time_of(0), list.start[2]);
    EXPECT_LT(static_cast<double>(time_of(0)), static_cast<double>(list.start[2]) + period);
    EXPECT_LT(time_of(n - 1), list.end[2]);
    EXPECT_GE(static_cast<double>(time_of(n - 1)) + period, static_cast<double>(list.end[2]));
}

TEST(RenderTool, RawRecordsAndWavMatchTheMachine) {
    // --from 1 --to 1.6: from the frame shown at 1 s (0.99877 s) to the one shown at 1.6 s.
    const uint64_t from = shown_at(1'000'000'000), to = shown_at(1'600'000'000);
    ASSERT_LT(from, 1'000'000'000u);
    TempDir dir;
    const ToolRun run = render("--from 1 --to 1.6 --raw " + dir / "r" + " --wav " + dir / "w.wav");
    ASSERT_EQ(run.status, 0) << run.err;
    const Capture c = capture({{from, to}}, to);

    const std::string raw = read_file(dir / "r");
    ASSERT_EQ(raw.size(), c.frames.size() * kRecordBytes);
    size_t expected_frames = 0;
    for (uint64_t j = 0; frame_time(j, 70.0863) < to; ++j) expected_frames += frame_time(j, 70.0863) >= from;
    ASSERT_EQ(c.frames.size(), expected_frames);
    ASSERT_EQ(c.times.front(), from);
    for (size_t k = 0; k < c.frames.size(); ++k) {
        const char* r = raw.data() + k * kRecordBytes;
        uint64_t t = 0;
        for (int b = 7; b >= 0; --b) t = t << 8 | static_cast<uint8_t>(r[b]);
        EXPECT_EQ(t, c.times[k]);
        EXPECT_EQ(static_cast<uint8_t>(r[8]), vga_mode_byte(*c.frames[k]));
        EXPECT_EQ(std::string(r + 9, 3), std::string(3, '\0'));
        EXPECT_EQ(std::memcmp(r + 12, c.frames[k]->memory, 64000), 0) << k;
        EXPECT_EQ(std::memcmp(r + 64012, c.frames[k]->dac, 768), 0) << k;
        EXPECT_EQ(std::memcmp(r + 64780, c.frames[k]->text, 4000), 0) << k;
    }

    // The WAV holds exactly the samples that play from the first frame to the end, and the
    // music is in them.
    const std::string wav = read_file(dir / "w.wav");
    const uint64_t first = samples_before(from), last = samples_before(to);
    ASSERT_EQ(wav.size(), 44 + 4 * (last - first));
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(wav[at + b]);
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(22) & 0xFFFF, 2u);  // channels
    EXPECT_EQ(u32(24), uint32_t(kMixRate));
    EXPECT_EQ(u32(34) & 0xFFFF, 16u);  // bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 4 * (last - first));
    ASSERT_GE(c.sound.size(), 2 * last);
    const std::string expected(reinterpret_cast<const char*>(c.sound.data() + 2 * first), 4 * (last - first));
    EXPECT_TRUE(wav.compare(44, std::string::npos, expected) == 0);
    EXPECT_NE(expected.find_first_not_of('\0'), std::string::npos);

    // Run to the end, the records close with the state the show leaves behind.
    const uint64_t end = show_scenes().show_end;
    const ToolRun tail = render("--from " + seconds(end - 50'000'000) + " --raw " + dir / "tail");
    ASSERT_EQ(tail.status, 0) << tail.err;
    const std::string records = read_file(dir / "tail");
    ASSERT_GE(records.size(), 2 * kRecordBytes);
    const char* last_record = records.data() + records.size() - kRecordBytes;
    uint64_t t = 0;
    for (int b = 7; b >= 0; --b) t = t << 8 | static_cast<uint8_t>(last_record[b]);
    EXPECT_EQ(t, end);
    EXPECT_EQ(static_cast<uint8_t>(last_record[8]), 3);
}

TEST(RenderTool, APartRunsFromTheFrameShownAtItsFromToTheOneShownAtItsTo) {
    // Times off the grid and on it, at the show's rate and at others: the records are the
    // frames from the one shown at --from to the last before the one shown at --to, the sound
    // the samples in between.
    struct Case {
        std::string fps;
        uint64_t from, to;
    };
    const uint64_t on_grid = frame_time(2453, 70.0863);
    const std::vector<Case> cases = {
        {"70.0863", 35'000'000'000, 35'100'000'000},
        {"70.0863", on_grid, on_grid + 50'000'000},
        {"60", 1'010'000'000, 1'300'000'000},
        {"25", 2'030'000'000, 2'070'000'000},  // one frame
    };
    for (const Case& c : cases) {
        const double fps = std::stod(c.fps);
        const uint64_t first = shown_at(c.from, fps), end = shown_at(c.to, fps);
        std::vector<uint64_t> expected;
        for (uint64_t j = 0; frame_time(j, fps) < end; ++j) {
            if (frame_time(j, fps) >= first) expected.push_back(frame_time(j, fps));
        }
        TempDir dir;
        const std::string args = "--fps " + c.fps + " --from " + seconds(c.from) + " --to " + seconds(c.to);
        const ToolRun run = render(args + " --raw " + dir / "r" + " --wav " + dir / "w.wav");
        ASSERT_EQ(run.status, 0) << args << ": " << run.err;
        EXPECT_EQ(record_times(read_file(dir / "r")), expected) << args;
        EXPECT_EQ(read_file(dir / "w.wav").size(), 44 + 4 * (samples_before(end) - samples_before(first))) << args;
    }
}

TEST(RenderTool, PartsCutAtOneTimeJoinIntoTheWhole) {
    // The console's lines land at 0.114 s: a cut at 0.1 s leaves them to the second part, one
    // at 0.2 s to the first; no record, sample or byte is in both parts or in neither.
    TempDir dir;
    auto outputs = [&](const std::string& name, const std::string& part) {
        const ToolRun run = render(part + " --raw " + dir / (name + ".raw") + " --wav " + dir / (name + ".wav") +
                                   " --console " + dir / (name + ".txt"));
        EXPECT_EQ(run.status, 0) << part << ": " << run.err;
        return std::vector<std::string>{read_file(dir / (name + ".raw")), read_file(dir / (name + ".wav")).substr(44),
                                        read_file(dir / (name + ".txt"))};
    };
    const std::vector<std::string> whole = outputs("whole", "--to 0.3");
    ASSERT_FALSE(whole[2].empty());
    for (const char* cut : {"0.1", "0.2"}) {
        const std::vector<std::string> a = outputs("a", std::string("--to ") + cut);
        const std::vector<std::string> b = outputs("b", std::string("--from ") + cut + " --to 0.3");
        for (size_t k = 0; k < whole.size(); ++k) EXPECT_TRUE(a[k] + b[k] == whole[k]) << cut << ", output " << k;
        EXPECT_NE(a[2].empty(), b[2].empty()) << cut;
    }
}

TEST(RenderTool, TwoRendersAreByteIdentical) {
    TempDir a, b;
    const std::string part = "--from 0.05 --to 1.3 --key-at 0.9 --size native";
    for (const TempDir* d : {&a, &b}) {
        const ToolRun run = render(part + " --raw " + *d / "r" + " --wav " + *d / "w.wav" + " --frames " + *d / "f" +
                                   " --console " + *d / "c");
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const char* name : {"r", "w.wav", "c"}) {
        EXPECT_FALSE(read_file(a / name).empty()) << name;
        EXPECT_TRUE(read_file(a / name) == read_file(b / name)) << name;
    }
    const size_t frames = read_file(a / "r").size() / kRecordBytes;
    ASSERT_GT(frames, 80u);
    EXPECT_FALSE(fs::exists(a.path / "f" / frame_name(frames)));
    for (size_t k = 0; k < frames; ++k) {
        const std::string png = read_file(a / ("f/" + frame_name(k)));
        ASSERT_FALSE(png.empty()) << k;
        EXPECT_TRUE(png == read_file(b / ("f/" + frame_name(k)))) << k;
    }
}

TEST(RenderTool, PngFramesDecodeToTheDisplayPicture) {
    const SceneList& list = show_scenes();
    ASSERT_EQ(list.start.size(), size_t(kSceneCount));
    // The DOS screen as the cursor blinks off, a mode 13h scene, the coarse mode of the fire.
    const uint64_t ms = 1'000'000;
    const uint64_t wave = list.start[1] + 500 * ms, fire = list.start[6] + 500 * ms;
    std::vector<std::pair<uint64_t, uint64_t>> windows = {
        {200 * ms, 260 * ms}, {wave, wave + 45 * ms}, {fire, fire + 45 * ms}};
    for (auto& [from, to] : windows) from = shown_at(from), to = shown_at(to);
    const Capture c = capture(windows, fire + 45 * ms);
    std::vector<uint8_t> modes;
    bool cursor_changed = false;
    size_t k0 = 0;
    for (const auto& [from, to] : windows) {
        size_t n = 0;
        while (k0 + n < c.times.size() && c.times[k0 + n] < to) ++n;
        ASSERT_GE(n, 3u);
        for (const char* size : {"native", "400x240"}) {
            TempDir dir;
            const ToolRun run = render("--from " + seconds(from) + " --to " + seconds(to) + " --size " + size +
                                       " --frames " + dir.path.string());
            ASSERT_EQ(run.status, 0) << run.err;
            for (size_t k = 0; k < n; ++k) {
                const VgaState& vga = *c.frames[k0 + k];
                const bool cursor = cursor_on_at(c.times[k0 + k]);
                cursor_changed |= cursor != cursor_on_at(c.times[k0]);
                RgbImage expected;
                if (std::string(size) == "native") {
                    render_native(vga, expected, cursor);
                } else {
                    render_canvas(vga, 400, 240, expected, cursor);
                }
                std::string got_size;
                const std::string got = decode_png(dir / frame_name(k), got_size);
                EXPECT_EQ(got_size, std::to_string(expected.width) + "x" + std::to_string(expected.height));
                EXPECT_TRUE(got == std::string(expected.rgb.begin(), expected.rgb.end())) << size << " frame " << k;
            }
            EXPECT_FALSE(fs::exists(dir.path / frame_name(n))) << size;
        }
        modes.push_back(vga_mode_byte(*c.frames[k0]));
        k0 += n;
    }
    EXPECT_EQ(modes, (std::vector<uint8_t>{3, 0x13, 0x80}));
    EXPECT_TRUE(cursor_changed);
}

TEST(RenderTool, KeyBeforeTheFinaleShortensIt) {
    const SceneList& plain = show_scenes();
    ASSERT_EQ(plain.names.size(), size_t(kSceneCount));
    GlyphSheet sheet;
    load_glyph_sheet(sheet, (kData + "/text.spr").c_str());
    ASSERT_GE(sheet.count, 2);
    const int finale = kSceneCount - 1;
    const uint64_t length = plain.end[finale] - plain.start[finale];

    // Waiting since the scene before: the sequence ends after glyph 0's 30 frames, each a
    // whole-screen copy, and the one key test per glyph is spared with them.
    const SceneList early = scene_list("--key-at " + seconds(plain.start[finale - 1]));
    ASSERT_EQ(early.names.size(), size_t(kSceneCount));
    for (int i = 0; i < finale; ++i) EXPECT_EQ(early.start[i], plain.start[i]) << kSceneNames[i];
    const uint64_t frame = display_write_cost(64000);
    EXPECT_EQ(length - (early.end[finale] - early.start[finale]),
              uint64_t(sheet.count - 2) * (30 * frame + kTickClockAccessNs));

    // Pressed during the closing, after the last test: the scene runs in full.
    const SceneList late = scene_list("--key-at " + seconds(plain.end[finale] - 500'000'000));
    EXPECT_EQ(late.end[finale], plain.end[finale]);
}

}  // namespace
