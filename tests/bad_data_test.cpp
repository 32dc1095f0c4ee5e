// The whole show in the virtual host with bad data files: missing, empty, cut, of the wrong size
// or format, a folder or a pipe in their place, and glyph sheets with absurd counts and sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/virtual/virtual_host.h"
#include "machine/machine.h"
#include "music/music.h"
#include "test_files.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define INTRO_HUGE_RESERVATIONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define INTRO_HUGE_RESERVATIONS 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The good data files, as the build wrote them (or as make-assets writes them now).
const std::map<std::string, Bytes>& good_files() {
    static const std::map<std::string, Bytes> files = [] {
        fs::path folder = fs::path(BINARY_DIR) / "data";
        static TempFolder made;
        if (!fs::is_regular_file(folder / "text.spr")) {
            const std::string command = std::string(BINARY_DIR) + "/make-assets " + made.path.string() + " >/dev/null";
            if (std::system(command.c_str()) != 0) return std::map<std::string, Bytes>{};
            folder = made.path;
        }
        std::map<std::string, Bytes> out;
        for (const char* name : kDataFiles) out[name] = read_bytes((folder / name).string());
        return out;
    }();
    return files;
}

const Bytes& good(const std::string& name) { return good_files().at(name); }

void put16(Bytes& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

Bytes sheet_of(int32_t count, const std::vector<std::vector<int32_t>>& entries) {
    Bytes out;
    put16(out, count);
    for (const auto& e : entries) {
        for (int k = 0; k < 4; ++k) put16(out, e[k]);
        for (size_t k = 4; k < e.size(); ++k) out.push_back(static_cast<uint8_t>(e[k]));
    }
    return out;
}

Bytes with_count(Bytes sheet, int32_t count) {
    sheet[0] = static_cast<uint8_t>(count & 0xFF);
    sheet[1] = static_cast<uint8_t>((count >> 8) & 0xFF);
    return sheet;
}

// The byte offsets at which the entries of a glyph sheet end, as long as they are whole and
// not of negative size, up to the (clamped) count.
std::vector<size_t> entry_ends(const Bytes& sheet) {
    std::vector<size_t> ends;
    if (sheet.size() < 2) return ends;
    auto at16 = [&](size_t p) { return int32_t(int16_t(uint16_t(sheet[p] | (sheet[p + 1] << 8)))); };
    const int32_t n = std::clamp(at16(0), 0, 128);
    size_t p = 2;
    for (int32_t i = 0; i < n && sheet.size() - p >= 8; ++i) {
        const int32_t w = at16(p), h = at16(p + 2);
        if (w < 0 || h < 0 || size_t(w) * size_t(h) > sheet.size() - p - 8) break;
        p += 8 + size_t(w) * size_t(h);
        ends.push_back(p);
    }
    return ends;
}

int32_t whole_entries(const Bytes& sheet) { return static_cast<int32_t>(entry_ends(sheet).size()); }

Bytes cut(const Bytes& bytes, size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + std::min(length, bytes.size()));
}

Bytes noise(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

enum class Kind { Contents, Missing, Folder, Pipe };

struct FileFault {
    std::string name;
    Kind kind = Kind::Contents;
    Bytes bytes;
};

FileFault missing(const std::string& name) { return {name, Kind::Missing, {}}; }
FileFault folder(const std::string& name) { return {name, Kind::Folder, {}}; }
FileFault pipe(const std::string& name) { return {name, Kind::Pipe, {}}; }
FileFault bytes(const std::string& name, Bytes b) { return {name, Kind::Contents, std::move(b)}; }
FileFault cut_at(const std::string& name, size_t length) { return bytes(name, cut(good(name), length)); }
FileFault cut_at_half(const std::string& name) { return cut_at(name, good(name).size() / 2); }

struct Case {
    std::string what;
    std::vector<FileFault> faults;  // the files not listed are good
    bool music;                     // whether the module loads and plays
    int32_t glyphs;                 // glyphs the finale shows
};

// A data folder of good files with the case's faults in place.
void lay_out(const TempFolder& dir, const std::vector<FileFault>& faults) {
    for (const char* name : kDataFiles) dir.write(name, good(name));
    for (const FileFault& f : faults) {
        const std::string path = dir.file(f.name);
        fs::remove(path);
        switch (f.kind) {
            case Kind::Contents: dir.write(f.name, f.bytes); break;
            case Kind::Missing: break;
            case Kind::Folder: fs::create_directory(path); break;
            case Kind::Pipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        }
    }
}

size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Lowers the address-space limit to what the process uses now plus a margin, so that an
// allocation a file header merely claims fails. Sanitizers reserve terabytes of address space
// up front, so under them the limit is left alone.
class MemoryLimit {
public:
    MemoryLimit() {
#ifndef INTRO_HUGE_RESERVATIONS
        constexpr rlim_t kMargin = rlim_t{512} << 20;
        std::ifstream status("/proc/self/status");
        std::string line;
        rlim_t used = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmSize:", 0) == 0) used = rlim_t{std::stoull(line.substr(7))} << 10;
        }
        if (used == 0 || getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_max, used + kMargin);
        active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
#endif
    }
    ~MemoryLimit() {
        if (active_) setrlimit(RLIMIT_AS, &saved_);
    }
    MemoryLimit(const MemoryLimit&) = delete;
    MemoryLimit& operator=(const MemoryLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

struct Outcome {
    VirtualResult result;
    uint8_t end_mode = 0;
    bool playing_after = true;
    uint64_t finale_start = 0;
    int32_t finale_frames = 0;
    size_t ramp_settings = 0;  // volume settings before the first scene
    int peak = 0;              // the loudest sample of the whole show
    bool descriptors_kept = false;
};

Outcome play(const std::string& data_folder) {
    Outcome out;
    int scene = -1;
    uint64_t first_scene = UINT64_MAX;
    VirtualConfig config;
    config.data_folder = data_folder;
    config.trace = [&](const TraceEvent& e) {
        if (e.kind == TraceKind::SceneStart) {
            scene = static_cast<int>(e.offset);
            if (scene == 0) first_scene = e.time;
            if (scene == 9) out.finale_start = e.time;
        } else if (e.kind == TraceKind::Volume && scene < 0) {
            ++out.ramp_settings;
        } else if (e.kind == TraceKind::ScreenWrite && scene == 9 && e.offset == 0 && e.count == 64000) {
            ++out.finale_frames;
        }
    };
    config.on_audio = [&](const int16_t* s, size_t n) {
        for (size_t i = 0; i < 2 * n; ++i) out.peak = std::max(out.peak, std::abs(int(s[i])));
    };
    const size_t descriptors = open_descriptors();
    out.result = run_virtual(config);
    out.descriptors_kept = open_descriptors() == descriptors;
    out.end_mode = machine().vga.mode;
    out.playing_after = music_is_playing();
    EXPECT_NE(first_scene, UINT64_MAX);
    return out;
}

// The good show, with and without its module: where the finale starts when the music plays
// (after the volume ramp) and when it does not.
const Outcome& reference(bool music) {
    static const Outcome with = [] {
        TempFolder dir;
        lay_out(dir, {});
        return play(dir.path.string());
    }();
    static const Outcome without = [] {
        TempFolder dir;
        lay_out(dir, {missing("intro.mod")});
        return play(dir.path.string());
    }();
    return music ? with : without;
}

int32_t finale_frames(int32_t glyphs) { return 100 + 30 * std::max(glyphs - 1, 0); }

void run_case(const Case& c) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    lay_out(dir, c.faults);
    Outcome out;
    {
        MemoryLimit limit;
        out = play(dir.path.string());
    }
    EXPECT_EQ(out.result.exit_status, 0);
    EXPECT_FALSE(out.result.stopped);
    EXPECT_EQ(out.end_mode, 3);
    EXPECT_FALSE(out.playing_after);
    EXPECT_TRUE(out.descriptors_kept);
    // The pictures change what is drawn, never how long anything takes.
    EXPECT_EQ(out.finale_start, reference(c.music).finale_start);
    EXPECT_EQ(out.finale_frames, finale_frames(c.glyphs));
    if (c.music) {
        EXPECT_EQ(out.ramp_settings, 193u);
        EXPECT_GT(out.peak, 0);
    } else {
        EXPECT_EQ(out.ramp_settings, 0u);
        EXPECT_EQ(out.peak, 0);
    }
}

class BadData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(good_files().empty()) << "no data files in " BINARY_DIR "/data and make-assets failed";
        ASSERT_GE(whole_entries(good("text.spr")), 3);
        ASSERT_LE(whole_entries(good("text.spr")), 128);
    }
};

}  // namespace

TEST_F(BadData, GoodDataShowsEveryGlyphAfterTheRamp) {
    const int32_t glyphs = whole_entries(good("text.spr"));
    for (bool music : {true, false}) {
        const Outcome& out = reference(music);
        EXPECT_EQ(out.result.exit_status, 0);
        EXPECT_FALSE(out.result.stopped);
        EXPECT_EQ(out.finale_frames, finale_frames(glyphs));
        EXPECT_EQ(out.ramp_settings, music ? 193u : 0u);
        EXPECT_EQ(out.peak > 0, music);
        EXPECT_TRUE(out.descriptors_kept);
    }
}

// Every data file at once missing, empty, a folder or a pipe, then cut at the edges of the
// picture layout (no palette, palette only, no body, one body byte) and of the glyph entries,
// then swapped for one another. libxmp refuses a module cut before the end of its patterns (the
// show is then silent) and plays one cut in its sample data.
TEST_F(BadData, FilesMissingEmptyFoldersPipesCutAndSwapped) {
    const Bytes& sheet = good("text.spr");
    const std::vector<size_t> ends = entry_ends(sheet);
    std::vector<Case> cases;
    {
        Case c{"nothing in the data folder", {}, false, 0};
        for (const char* name : kDataFiles) c.faults.push_back(missing(name));
        cases.push_back(c);
    }
    {
        Case c{"every file empty", {}, false, 0};
        for (const char* name : kDataFiles) c.faults.push_back(bytes(name, {}));
        cases.push_back(c);
    }
    cases.push_back({"folders and pipes",
                     {folder("velk.spr"), pipe("ruvo.spr"), folder("ruvoin.spr"), pipe("pal.spr"), pipe("text.spr"),
                      folder("intro.mod")},
                     false,
                     0});
    cases.push_back({"pipes and folders",
                     {pipe("velk.spr"), folder("ruvo.spr"), pipe("ruvoin.spr"), folder("pal.spr"), folder("text.spr"),
                      pipe("intro.mod")},
                     false,
                     0});
    cases.push_back({"cut short: 1, 767, 895 and 897 bytes; sheet in its count; module in its header",
                     {cut_at("velk.spr", 1), cut_at("ruvo.spr", 767), cut_at("ruvoin.spr", 895), cut_at("pal.spr", 897),
                      cut_at("text.spr", 1), cut_at("intro.mod", 600)},
                     false,
                     0});
    cases.push_back(
        {"cut: 768 and 896 bytes, half, one byte short; sheet at the end of its second entry",
         {cut_at("velk.spr", 768), cut_at_half("ruvo.spr"), cut_at("ruvoin.spr", good("ruvoin.spr").size() - 1),
          cut_at("pal.spr", 896), cut_at("text.spr", ends[1]), cut_at("intro.mod", 5000)},
         false,
         2});
    cases.push_back({"cut: the sheet inside its first entry's header", {cut_at("text.spr", 7)}, true, 0});
    cases.push_back({"cut: the sheet three bytes into its second entry, the module in its samples",
                     {cut_at("text.spr", ends[0] + 3), cut_at_half("intro.mod")},
                     true,
                     1});
    cases.push_back({"cut: the sheet and the module one byte before their ends",
                     {cut_at("text.spr", ends.back() - 1), cut_at("intro.mod", good("intro.mod").size() - 1)},
                     true,
                     static_cast<int32_t>(ends.size()) - 1});
    cases.push_back({"pictures of the wrong size",
                     {bytes("velk.spr", good("pal.spr")), bytes("ruvo.spr", good("velk.spr")),
                      bytes("ruvoin.spr", good("ruvo.spr")), bytes("pal.spr", good("ruvoin.spr"))},
                     true,
                     whole_entries(sheet)});
    cases.push_back({"files of the wrong format",
                     {bytes("velk.spr", sheet), bytes("ruvo.spr", good("intro.mod")),
                      bytes("ruvoin.spr", noise(70000, 1)), bytes("pal.spr", Bytes(5000, 0xFF)),
                      bytes("text.spr", good("ruvo.spr")), bytes("intro.mod", good("pal.spr"))},
                     false,
                     whole_entries(good("ruvo.spr"))});
    cases.push_back(
        {"noise everywhere",
         {bytes("velk.spr", noise(64000, 2)), bytes("ruvo.spr", noise(900, 3)), bytes("ruvoin.spr", noise(200000, 4)),
          bytes("pal.spr", noise(3000, 5)), bytes("text.spr", noise(5000, 6)), bytes("intro.mod", noise(70000, 7))},
         false,
         whole_entries(noise(5000, 6))});
    for (const Case& c : cases) run_case(c);
}

// Counts below 0 and above 128, sizes far beyond the file, negative and zero sizes, offsets
// that put a glyph off the screen.
TEST_F(BadData, GlyphSheetsWithAbsurdCountsAndSizes) {
    const Bytes& sheet = good("text.spr");
    const int32_t glyphs = whole_entries(sheet);
    std::vector<std::vector<int32_t>> tiny(130, {1, 1, 0, 0, 200});
    const std::vector<Case> cases = {
        {"count 0", {bytes("text.spr", {0, 0})}, true, 0},
        {"count -1 before good entries", {bytes("text.spr", with_count(sheet, -1))}, true, 0},
        {"count -32768 before good entries", {bytes("text.spr", with_count(sheet, -32768))}, true, 0},
        {"count 32767 over the good entries", {bytes("text.spr", with_count(sheet, 32767))}, true, glyphs},
        {"count 200 over 130 glyphs of one pixel", {bytes("text.spr", sheet_of(200, tiny))}, true, 128},
        {"32767 x 32767 claimed by a small file",
         {bytes("text.spr", sheet_of(2, {{32767, 32767, 0, 0, 1, 2, 3}}))},
         true,
         0},
        {"a negative width after a good glyph",
         {bytes("text.spr", sheet_of(3, {{2, 1, 0, 0, 200, 201}, {-5, 2, 0, 0, 1, 2, 3, 4}}))},
         true,
         1},
        {"width 0 and height -1", {bytes("text.spr", sheet_of(1, {{0, -1, 0, 0}}))}, true, 0},
        {"-32768 x -32768 (a positive product)",
         {bytes("text.spr", sheet_of(1, {{-32768, -32768, 0, 0, 1}}))},
         true,
         0},
        {"glyphs of zero size", {bytes("text.spr", sheet_of(3, {{0, 0, 0, 0}, {0, 5, 1, 1}, {7, 0, 2, 2}}))}, true, 3},
        {"offsets far off the screen",
         {bytes("text.spr", sheet_of(3, {{2, 2, 32767, -32768, 200, 201, 202, 203},
                                         {2, 2, -32768, 32767, 200, 201, 202, 203},
                                         {2, 2, -161, 70, 200, 201, 202, 203}}))},
         true,
         3},
    };
    for (const Case& c : cases) run_case(c);
}

// A glyph that the file really holds but whose storage the heap cannot give ends the sheet
// there. Only with the memory limit: without it the glyph would be loaded and drawn.
TEST_F(BadData, AGlyphTooBigForTheHeapEndsTheSheet) {
    {
        MemoryLimit probe;
        if (!probe.active()) GTEST_SKIP() << "no address-space limit under this sanitizer";
    }
    TempFolder dir;
    lay_out(dir, {});
    Bytes head = sheet_of(2, {{2, 1, 0, 0, 200, 201}});
    put16(head, 32767);
    put16(head, 32767);
    put16(head, 0);
    put16(head, 0);
    dir.write("text.spr", head);
    // Sparse: the file holds the pixels without taking room on the disk.
    ASSERT_EQ(truncate(dir.file("text.spr").c_str(), off_t(head.size()) + off_t{32767} * 32767), 0);
    Outcome out;
    {
        MemoryLimit limit;
        out = play(dir.path.string());
    }
    EXPECT_EQ(out.result.exit_status, 0);
    EXPECT_EQ(out.finale_frames, finale_frames(1));
    EXPECT_TRUE(out.descriptors_kept);
}

// Root reads a file of mode 000 all the same: run as root, the show plays as nobody in a child.
TEST_F(BadData, UnreadableFilesCountAsMissing) {
    TempFolder dir;
    lay_out(dir, {});
    for (const char* name : kDataFiles) ASSERT_EQ(chmod(dir.file(name).c_str(), 0), 0);
    const uint64_t finale_start = reference(false).finale_start;
    const auto plays_as_missing = [&] {
        Outcome out;
        {
            MemoryLimit limit;
            out = play(dir.path.string());
        }
        const bool ok = out.result.exit_status == 0 && out.finale_start == finale_start &&
                        out.finale_frames == finale_frames(0) && out.ramp_settings == 0 && out.peak == 0;
        if (!ok) {
            std::fprintf(stderr, "status %d, finale at %llu (%llu), %d frames, %zu ramp settings, peak %d\n",
                         out.result.exit_status, static_cast<unsigned long long>(out.finale_start),
                         static_cast<unsigned long long>(finale_start), out.finale_frames, out.ramp_settings, out.peak);
        }
        return ok;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(plays_as_missing());
        return;
    }
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            _exit(plays_as_missing() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
