// write_music: composes the tune, writes intro.mod and, for a preview, the pass as libxmp plays it.
#include <cstdio>
#include <fstream>

#include "composition.h"
#include "generators.h"
#include "mod_render.h"
#include "mod_writer.h"

bool write_music(const std::string& folder, bool preview) {
    const std::vector<std::uint8_t> bytes = write_mod(compose_music());
    if (bytes.empty()) {
        std::fprintf(stderr, "make-assets: the tune does not fit a module\n");
        return false;
    }
    const std::string path = folder + "/intro.mod";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-assets: cannot write %s\n", path.c_str());
        return false;
    }
    if (preview) {
        const ModRender r = render_mod(bytes, 22222, 0);
        const std::string wav = folder + "/intro.wav";
        if (!r.loaded || !write_wav(wav, r.pass, r.rate)) {
            std::fprintf(stderr, "make-assets: cannot write %s\n", wav.c_str());
            return false;
        }
    }
    return true;
}
