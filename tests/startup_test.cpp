// The start-up and shutdown of run_intro in the virtual host: console, music, modes, stops.
#include <gtest/gtest.h>

#include <string>

#include "host/virtual/virtual_host.h"
#include "machine/dos_screen.h"
#include "main/intro.h"
#include "music/music.h"
#include "scene_harness.h"
#include "test_files.h"
#include "test_module.h"

namespace {

struct ShowRun {
    std::string console;
    std::vector<TraceEvent> events;
    VirtualResult result;
    uint8_t end_mode = 0;
};

// Runs the show up to the first scene (or wholly) and keeps its console and events.
ShowRun run_show(const std::string& folder, bool sound, uint64_t stop_at = UINT64_MAX) {
    ShowRun run;
    VirtualConfig config;
    config.data_folder = folder;
    config.sound = sound;
    config.stop_at = stop_at;
    config.on_console = [&](const char* b, size_t n) { run.console.append(b, n); };
    config.trace = [&](const TraceEvent& e) { run.events.push_back(e); };
    run.result = run_virtual(config);
    run.end_mode = machine().vga.mode;
    return run;
}

std::string expected_console(bool card) {
    std::string s(64, '\xC4');
    s += "\n VELK studio ";
    s += std::string(51, '\xC4');
    s += "\n\n";
    s += std::string(" \xFE Coding   : ") + kCoders + "\n";
    s += std::string(" \xFE Graphics : ") + kArtists + "\n";
    s += " \xFE Detecting Sound Blaster\n";
    s += card ? " \xFE Port : 544, IRQ : 7, DMA : 1\n" : " \xFE ERROR : Cannot Find Sound Blaster\n";
    s += " \xFE Reading data files...\n";
    return s;
}

std::vector<TraceEvent> of_kind(const std::vector<TraceEvent>& events, TraceKind kind, uint64_t before = UINT64_MAX) {
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : events) {
        if (e.kind == kind && e.time <= before) out.push_back(e);
    }
    return out;
}

uint64_t first_scene_time(const std::vector<TraceEvent>& events) {
    for (const TraceEvent& e : events) {
        if (e.kind == TraceKind::SceneStart) return e.time;
    }
    return UINT64_MAX;
}

}  // namespace

TEST(Startup, ConsoleRampModesAndExitWithACardAndAModule) {
    TempFolder dir;
    dir.write("intro.mod", tiny_module());
    const ShowRun run = run_show(dir.path.string(), true);
    EXPECT_EQ(run.console, expected_console(true));
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_FALSE(run.result.stopped);
    EXPECT_EQ(run.end_mode, 3);
    EXPECT_FALSE(music_is_playing());

    // 193 settings 0..192 before the first scene, 6 ms apart, then mode 13h.
    const uint64_t show = first_scene_time(run.events);
    const auto ramp = of_kind(run.events, TraceKind::Volume, show);
    ASSERT_EQ(ramp.size(), 193u);
    for (size_t i = 0; i < ramp.size(); ++i) {
        EXPECT_EQ(ramp[i].offset, i);
        if (i > 0) {
            EXPECT_EQ(ramp[i].time - ramp[i - 1].time, 6000000u);
        }
    }
    const auto modes = of_kind(run.events, TraceKind::Mode, show);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back().offset, 0x13u);
    EXPECT_GT(modes.back().time, ramp.back().time);
}

TEST(Startup, WithoutACardTheErrorLineAndNoMusic) {
    TempFolder dir;
    dir.write("intro.mod", tiny_module());
    const ShowRun run = run_show(dir.path.string(), false);
    EXPECT_EQ(run.console, expected_console(false));
    EXPECT_TRUE(of_kind(run.events, TraceKind::Volume, first_scene_time(run.events)).empty());
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.end_mode, 3);
}

// The start-up is over by 2 s of machine time: later tests stop there.
constexpr uint64_t kAfterStartup = 2'000'000'000;

TEST(Startup, MissingOrRefusedModuleGivesASilentShowWithoutRamp) {
    TempFolder missing;
    const ShowRun none = run_show(missing.path.string(), true, kAfterStartup);
    EXPECT_EQ(none.console, expected_console(true));
    EXPECT_TRUE(of_kind(none.events, TraceKind::Volume, first_scene_time(none.events)).empty());
    EXPECT_NE(first_scene_time(none.events), UINT64_MAX);

    TempFolder refused;
    refused.write("intro.mod", std::vector<uint8_t>(2000, 0x55));
    const ShowRun bad = run_show(refused.path.string(), true, kAfterStartup);
    EXPECT_TRUE(of_kind(bad.events, TraceKind::Volume, first_scene_time(bad.events)).empty());
    EXPECT_NE(first_scene_time(bad.events), UINT64_MAX);
}

TEST(Startup, TheShowOfOneDataFolderIsTheSameOnEveryRun) {
    TempFolder dir;
    dir.write("intro.mod", tiny_module());
    auto capture = [&] {
        std::vector<uint8_t> frames;
        std::vector<int16_t> sound;
        VirtualConfig config;
        config.data_folder = dir.path.string();
        config.stop_at = kAfterStartup;
        config.on_frame = [&](uint64_t t, const VgaState& vga) {
            frames.insert(frames.end(), reinterpret_cast<const uint8_t*>(&t), reinterpret_cast<const uint8_t*>(&t) + 8);
            frames.insert(frames.end(), vga.text, vga.text + 4000);
        };
        config.on_audio = [&](const int16_t* s, size_t n) { sound.insert(sound.end(), s, s + 2 * n); };
        run_virtual(config);
        return std::make_pair(frames, sound);
    };
    const auto a = capture(), b = capture();
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    // The ramp makes sound: the module plays from the play call on.
    int peak = 0;
    for (int16_t s : a.second) peak = std::max(peak, std::abs(int(s)));
    EXPECT_GT(peak, 0);
}

TEST(Startup, SoundFollowsTheVolumeSampleBySample) {
    TempFolder dir;
    dir.write("intro.mod", tiny_module());
    std::vector<int16_t> sound;
    std::vector<TraceEvent> events;
    VirtualConfig config;
    config.data_folder = dir.path.string();
    config.stop_at = kAfterStartup;
    config.on_audio = [&](const int16_t* s, size_t n) { sound.insert(sound.end(), s, s + 2 * n); };
    config.trace = [&](const TraceEvent& e) { events.push_back(e); };
    run_virtual(config);
    const auto ramp = of_kind(events, TraceKind::Volume, first_scene_time(events));
    ASSERT_EQ(ramp.size(), 193u);
    // Every sample before the first setting after volume 0 is silent.
    const uint64_t first_audible = (ramp[1].time * 22222 + 999'999'999) / 1'000'000'000;
    for (uint64_t n = 0; n < first_audible && 2 * n + 1 < sound.size(); ++n) {
        ASSERT_EQ(sound[2 * n], 0) << "sample " << n;
    }
}

TEST(Dissolve, PassesOverTheCharacterBytes) {
    fresh_machine(kModeText);
    VgaState& vga = machine().vga;
    vga.text[0] = 0x00;
    vga.text[2] = 0x20;
    vga.text[4] = 0x21;
    vga.text[6] = 0xFF;
    vga.text[8] = 0x05;
    vga.text[1] = 0x1E;  // attributes are not touched
    uint8_t chars[2000];
    for (uint32_t i = 0; i < 2000; ++i) chars[i] = text_char(i);

    // One pass by hand, as the dissolve makes it.
    for (uint8_t& c : chars) {
        if (c != 0 && c != 0x20) --c;
    }
    EXPECT_EQ(chars[2], 0x20);
    EXPECT_EQ(chars[2 - 0], 0x20);

    const uint64_t before = machine().now;
    dissolve_text_screen();
    EXPECT_EQ(machine().now - before, 256 * display_write_cost(2000));
    EXPECT_EQ(vga.text[0], 0x00);
    EXPECT_EQ(vga.text[2], 0x20);
    EXPECT_EQ(vga.text[4], 0x20);
    EXPECT_EQ(vga.text[6], 0x20);
    EXPECT_EQ(vga.text[8], 0x00);
    EXPECT_EQ(vga.text[1], 0x1E);
}

TEST(Dissolve, A21IsASpaceAfterOnePassAnd255NeedsAll223) {
    std::vector<TraceEvent> writes;
    fresh_machine(kModeText);
    machine().vga.text[0] = 0x21;
    machine().vga.text[2] = 0xFF;
    std::vector<std::pair<uint8_t, uint8_t>> after_pass;
    machine().trace = [&](const TraceEvent& e) {
        if (e.kind == TraceKind::TextWrite) after_pass.emplace_back(machine().vga.text[0], machine().vga.text[2]);
    };
    dissolve_text_screen();
    machine().trace = nullptr;
    ASSERT_EQ(after_pass.size(), 256u);
    EXPECT_EQ(after_pass[0].first, 0x20);
    EXPECT_EQ(after_pass[221].second, 0x21);  // after 222 passes
    EXPECT_EQ(after_pass[222].second, 0x20);  // after 223
}

TEST(DosScreen, ListsTheFolderAsDirPrintsItUnderThePrompt) {
    // The screen's rows (trailing blanks cut) for a folder holding some data files: the
    // program's entry and every date, time, serial number and free-byte count are fixed, the
    // data files' sizes are theirs; a folder under a data file's name is not listed.
    const std::vector<std::string> head = {"",
                                           "C:\\INTRO>dir",
                                           "",
                                           " Volume in drive C is VELK",
                                           " Volume Serial Number is 1C4F-3A07",
                                           " Directory of C:\\INTRO",
                                           "",
                                           ".            <DIR>         08-14-95   9:12p",
                                           "..           <DIR>         08-14-95   9:12p",
                                           "INTRO    EXE        70,318 08-16-95  11:47p"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uintmax_t>> files;
        std::vector<std::string> rest;
    };
    const Case cases[] = {
        {"three data files",
         {{"velk.spr", 1'234}, {"intro.mod", 1'048'576}, {"text.spr", 0}},
         {"INTRO    MOD     1,048,576 08-16-95  10:51p", "TEXT     SPR             0 08-16-95  11:14p",
          "VELK     SPR         1,234 08-16-95   9:58p", "        6 file(s)      1,120,128 bytes",
          "                     212,467,712 bytes free", "", "C:\\INTRO>intro"}},
        {"no data file",
         {},
         {"        3 file(s)         70,318 bytes", "                     212,467,712 bytes free", "",
          "C:\\INTRO>intro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::filesystem::create_directory(dir.file("ruvo.spr"));
        for (const auto& [name, size] : c.files) {
            dir.write(name, {});
            std::filesystem::resize_file(dir.file(name), size);
        }
        VgaState vga;
        build_dos_screen(vga, dir.path.string());
        std::vector<std::string> want = head;
        want.insert(want.end(), c.rest.begin(), c.rest.end());
        for (int r = 0; r < 25; ++r) {
            std::string row;
            for (int col = 0; col < 80; ++col) {
                row += static_cast<char>(vga.text[2 * (80 * r + col)]);
                EXPECT_EQ(vga.text[2 * (80 * r + col) + 1], 0x07);
            }
            row.erase(row.find_last_not_of(' ') + 1);
            EXPECT_EQ(row, r < static_cast<int>(want.size()) ? want[static_cast<size_t>(r)] : "") << "row " << r;
        }
        EXPECT_EQ(vga.cursor_row, want.size());
        EXPECT_EQ(vga.cursor_col, 0);
    }
}

TEST(Stop, InTheMiddleOfTheStartupEndsTheRunCleanly) {
    TempFolder dir;
    dir.write("intro.mod", tiny_module());
    // In the middle of the ramp: after the dissolve (~29 ms) and before its 1.16 s end.
    const ShowRun run = run_show(dir.path.string(), true, 500'000'000);
    EXPECT_TRUE(run.result.stopped);
    EXPECT_FALSE(music_is_playing());
    EXPECT_LT(run.result.end_time, 600'000'000u);
    const auto ramp = of_kind(run.events, TraceKind::Volume);
    EXPECT_GT(ramp.size(), 10u);
    EXPECT_LT(ramp.size(), 193u);
    // The next run starts afresh.
    const ShowRun again = run_show(dir.path.string(), true, kAfterStartup);
    EXPECT_EQ(again.console, expected_console(true));
    EXPECT_EQ(of_kind(again.events, TraceKind::Volume).size(), 193u);
}
