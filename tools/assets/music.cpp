// write_music: composes the tune, writes intro.mod and, for a preview, the pass as libxmp plays it.
#include <cstdio>

#include "composition.h"
#include "files/one_line.h"
#include "generators.h"
#include "machine/machine.h"
#include "mod_render.h"
#include "mod_writer.h"
#include "output/output.h"

bool write_music(const std::string& folder, bool preview) {
    WholeFileSet files;
    return write_music(folder, preview, files) && commit_or_complain(files);
}

bool write_music(const std::string& folder, bool preview, WholeFileSet& files) {
    const std::vector<std::uint8_t> bytes = write_mod(compose_music());
    if (bytes.empty()) {
        std::fprintf(stderr, "make-assets: the tune does not fit a module; nothing written\n");
        return false;
    }
    if (!add_or_complain(files, folder + "/" + kModuleFile, bytes)) return false;
    if (preview) {
        const ModRender r = render_mod(bytes, kMixRate, 0);
        const std::string wav = folder + "/intro.wav";
        const std::vector<std::uint8_t> sound = r.loaded ? wav_bytes(r.pass, r.rate) : std::vector<std::uint8_t>{};
        if (sound.empty()) {
            std::fprintf(stderr, "make-assets: cannot write %s: the module does not play; nothing written\n",
                         one_line(wav).c_str());
            return false;
        }
        return add_or_complain(files, wav, sound);
    }
    return true;
}
