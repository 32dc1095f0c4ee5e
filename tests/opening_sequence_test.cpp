// The four opening scenes in a row, from the picture files: what each leaves the next.
#include <gtest/gtest.h>

#include "opening_watch.h"

namespace {

struct OpeningRun {
    Watch scene[4];
    Bytes red_at_cut;         // the registers when the close-in ended
    Bytes palette_at_switch;  // the palette object's current colours before the inner set_all
};

OpeningRun run_opening(const std::string& ruvo_file, const std::string& logo_file, const std::string& inner_file) {
    fresh_machine();
    load_picture(ruvo_picture, ruvo_file.c_str(), 320, 400);
    load_picture(logo_picture, logo_file.c_str(), 320, 200);
    load_picture(inner_picture, inner_file.c_str(), 320, 200);
    OpeningRun run;
    run.scene[0] = watch_scene([] { run_pull_back_reveal(ruvo_picture); });
    run.scene[1] = watch_scene([] { run_wave_curtain(ruvo_picture); });
    run.scene[2] = watch_scene([] { run_close_in(ruvo_picture); });
    run.red_at_cut.assign(machine().vga.dac, machine().vga.dac + 768);
    Bytes at_switch;
    run.scene[3] = watch_scene([] { run_inner_zoom(inner_picture); },
                               [&](const Watch&, const Watch::Write& p) {
                                   if (p.stores == 1) at_switch = palette_bytes(palette.current);
                                   return false;
                               });
    run.palette_at_switch = at_switch;
    return run;
}

}  // namespace

TEST(OpeningScenes, RunFromThePictureFilesAndFadesReachTheirTargets) {
    const std::string plasma = fixture_path("pcx/plasma-320x400.pcx");
    const std::string gradient = fixture_path("pcx/gradient-320x200.pcx");
    Picture logo_file;
    load_picture(logo_file, gradient.c_str(), 320, 200);
    const OpeningRun run = run_opening(plasma, gradient, gradient);

    // The pull-back ends before tick 118, so the curtain really waits.
    EXPECT_LT(run.scene[0].end, run.scene[1].store_times[0]);
    EXPECT_EQ(logo_picture.pixels, frozen_curtain(logo_file.pixels));
    // The close-in's fade has made every register the flat red, so the cut does not show.
    Bytes red(768, 0);
    for (int32_t i = 0; i < 256; ++i) red[3 * i] = 50;
    EXPECT_EQ(run.red_at_cut, red);
    // The inner closing-in's fade reached the picture's palette before set_all.
    EXPECT_EQ(run.palette_at_switch, palette_bytes(inner_picture.palette));
    EXPECT_EQ(palette_bytes(machine().vga.dac), palette_bytes(inner_picture.palette));
    EXPECT_EQ(Bytes(machine().vga.memory, machine().vga.memory + 64000), window(inner_picture.pixels, 0, 0, 320, 200));

    // Missing files give black pictures; the scenes run the same course in the same time.
    const OpeningRun empty = run_opening("/nonexistent/ruvo.spr", "/nonexistent/velk.spr", "/nonexistent/ruvoin.spr");
    EXPECT_EQ(logo_picture.pixels, Bytes(64000, 0));
    EXPECT_EQ(Bytes(machine().vga.memory, machine().vga.memory + 64000), Bytes(64000, 0));
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(empty.scene[s].writes.size(), run.scene[s].writes.size()) << "scene " << s;
        EXPECT_EQ(empty.scene[s].end - empty.scene[s].start, run.scene[s].end - run.scene[s].start) << "scene " << s;
    }
}
