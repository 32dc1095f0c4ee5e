// libxmp rendering of a module into 16-bit stereo frames.
#include "mod_render.h"

#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "music/music.h"

namespace {

struct ContextDeleter {
    void operator()(void* ctx) const {
        auto c = static_cast<xmp_context>(ctx);
        if (xmp_get_player(c, XMP_PLAYER_STATE) >= XMP_STATE_PLAYING) xmp_end_player(c);
        if (xmp_get_player(c, XMP_PLAYER_STATE) >= XMP_STATE_LOADED) xmp_release_module(c);
        xmp_free_context(c);
    }
};

}  // namespace

ModRender render_mod(const std::vector<std::uint8_t>& bytes, int rate, int after_loop_ms) {
    ModRender r;
    r.rate = rate;
    std::unique_ptr<void, ContextDeleter> ctx(xmp_create_context());
    auto c = static_cast<xmp_context>(ctx.get());
    if (xmp_load_module_from_memory(c, bytes.data(), static_cast<long>(bytes.size())) != 0) return r;
    r.loaded = true;
    xmp_module_info mi{};
    xmp_get_module_info(c, &mi);
    r.type = mi.mod->type;
    r.channels = mi.mod->chn;
    r.instruments = mi.mod->ins;
    r.samples = mi.mod->smp;
    if (xmp_start_player(c, rate, 0) != 0) return r;
    xmp_set_player(c, XMP_PLAYER_MIX, kStereoSeparation);
    xmp_frame_info fi{};
    xmp_get_frame_info(c, &fi);
    r.total_time_ms = fi.total_time;
    const std::size_t after_values =
        static_cast<std::size_t>(rate) * static_cast<std::size_t>(after_loop_ms) / 1000 * 2;
    // Guard against a song that never loops: twice the scanned length at most (in 64 bits:
    // the length in ms times the rate is past 2^31, and long has 32 bits on Windows).
    const int64_t limit = int64_t{fi.total_time} * 2 + 10000;
    while (xmp_play_frame(c) == 0) {
        xmp_get_frame_info(c, &fi);
        const auto* data = static_cast<const std::int16_t*>(fi.buffer);
        const auto count = static_cast<std::size_t>(fi.buffer_size) / sizeof(std::int16_t);
        if (fi.loop_count == 0) {
            r.pass.insert(r.pass.end(), data, data + count);
        } else {
            r.after_loop.insert(r.after_loop.end(), data, data + count);
            if (r.after_loop.size() >= after_values) break;
        }
        if (static_cast<int64_t>(r.pass.size() / 2) > limit * rate / 1000) break;
    }
    r.after_loop.resize(std::min(r.after_loop.size(), after_values));
    return r;
}
