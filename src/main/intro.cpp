// run_intro: the console banner, loading, the music, the ten scenes and the shutdown.
#include "main/intro.h"

#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "machine/machine.h"
#include "music/music.h"
#include "palette/palette.h"
#include "platform/platform.h"
#include "scenes/scenes.h"

// Runs the whole show in one call: the old text fades out, the banner is printed, pictures and
// module are loaded, and the ten scenes play in mode 13h before text mode returns. Music is loaded
// only when detection reports a card; without it the scenes run just the same. A guard owns the
// module, so it is freed both on a normal return and when a stop exception unwinds the run.
const char* const kCoders = "Vex, Nibble";
const char* const kArtists = "Moire, Kestrel";

const char* const kSceneNames[kSceneCount] = {"pull-back-reveal", "wave-curtain",   "close-in",     "inner-zoom",
                                              "flame-title",      "rotating-tiles", "low-res-fire", "plasma-tiles",
                                              "particle-burst",   "text-scroller"};

namespace {

// Tracing only stamps the current machine time; it lands no operation, so marking a scene does not
// move the clock.
void mark_scene(int index) { machine_trace(TraceKind::SceneStart, static_cast<uint32_t>(index), 0); }

// Stops and frees the module however the run ends, a stop request included.
struct MusicGuard {
    Module* module = nullptr;
    MusicGuard() = default;
    MusicGuard(const MusicGuard&) = delete;
    MusicGuard& operator=(const MusicGuard&) = delete;
    ~MusicGuard() { release(); }
    // The pointer is cleared first, so the destructor does nothing after an explicit release.
    // music_stop lands an operation and can throw before it ends the player; music_free then ends
    // it, because the module is still the one playing.
    void release() noexcept {
        if (module == nullptr) return;
        Module* m = module;
        module = nullptr;
        try {
            music_stop();
        } catch (...) {
            // A stop request raised while stopping changes nothing: the module is freed below.
        }
        music_free(m);
    }
};

void print_line(const char* text) {
    console_print(text);
    console_print("\n");
}

}  // namespace

void dissolve_text_screen() {
    uint8_t chars[kTextCells];
    for (uint32_t i = 0; i < kTextCells; ++i) chars[i] = text_char(i);
    for (int pass = 0; pass < 256; ++pass) {
        // Works on the copy read once above. 'A' (0x41) becomes a space after 33 passes and 0xFF
        // after 223, so 256 passes settle every cell; codes below 0x20 end at 0.
        for (uint8_t& c : chars) {
            if (c != 0 && c != 0x20) --c;
        }
        text_write_chars(chars);
    }
}

void reset_show() {
    reset_palette();
    reset_pictures();
    reset_scene_state();
}

int run_intro() {
    dissolve_text_screen();

    char line[128];
    std::memset(line, 0xC4, 64);
    line[64] = 0;
    print_line(line);
    // The title is 13 characters, copied without its terminator, and 13 + 51 fills the same 64
    // columns as the rule above. The newline at 64 plus the one from print_line leaves a blank
    // line.
    std::memcpy(line, " VELK studio ", 13);
    std::memset(line + 13, 0xC4, 51);
    line[64] = '\n';
    line[65] = 0;
    print_line(line);
    std::snprintf(line, sizeof line, " \xFE Coding   : %s", kCoders);
    print_line(line);
    std::snprintf(line, sizeof line, " \xFE Graphics : %s", kArtists);
    print_line(line);
    print_line(" \xFE Detecting Sound Blaster");

    uint16_t port = 0;
    uint8_t irq = 0, dma = 0;
    const int32_t card = music_detect(port, irq, dma);
    if (card == 0) {
        std::snprintf(line, sizeof line, " \xFE Port : %u, IRQ : %u, DMA : %u\n", unsigned(port), unsigned(irq),
                      unsigned(dma));
        console_print(line);
    } else {
        print_line(" \xFE ERROR : Cannot Find Sound Blaster");
    }
    print_line(" \xFE Reading data files...");

    // The tick clock is the host's own counter here, so the time of day is not saved.
    load_picture(logo_picture, data_file_path(kLogoFile).c_str(), 320, 200);
    load_picture(ruvo_picture, data_file_path(kRuvoFile).c_str(), 320, 400);
    load_picture(inner_picture, data_file_path(kInnerFile).c_str(), 320, 200);
    load_picture(tile_picture, data_file_path(kTileFile).c_str(), 50, 50);

    // Declared before the scenes so that a stop during the ramp or any scene still frees the
    // module.
    MusicGuard music;
    if (card == 0) {
        music.module = music_load(data_file_path(kModuleFile).c_str());
        if (music.module != nullptr) {
            music_play(music.module, 4, kMixRate, port, irq, dma, 0);
            // Blocks for 193 settings of 6 ms, about 1.16 s, so the banner stays up until full
            // volume is reached.
            music_ramp_up();
        }
    }

    set_video_mode(kMode13h);

    mark_scene(0);
    run_pull_back_reveal(ruvo_picture);
    mark_scene(1);
    run_wave_curtain(ruvo_picture);
    mark_scene(2);
    run_close_in(ruvo_picture);
    mark_scene(3);
    run_inner_zoom(inner_picture);
    mark_scene(4);
    run_flame_title(inner_picture);
    mark_scene(5);
    run_rotating_tiles(tile_picture);
    mark_scene(6);
    run_low_res_fire(tile_picture);
    mark_scene(7);
    run_plasma_tiles();
    mark_scene(8);
    run_particle_burst();
    mark_scene(9);
    run_text_scroller();

    set_video_mode(kModeText);
    music.release();
    return 0;
}
