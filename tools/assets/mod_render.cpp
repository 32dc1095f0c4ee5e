// libxmp rendering of a module into 16-bit stereo frames, and a WAV writer.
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

void put_u32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put_u16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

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
    // Guard against a song that never loops: twice the scanned length at most.
    const long limit = static_cast<long>(fi.total_time) * 2 + 10000;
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
        if (static_cast<long>(r.pass.size() / 2) > limit * rate / 1000) break;
    }
    r.after_loop.resize(std::min(r.after_loop.size(), after_values));
    return r;
}

std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& stereo, int rate) {
    char* memory = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&memory, &size);
    if (f == nullptr) return {};
    const auto data_bytes = static_cast<std::uint32_t>(stereo.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    put_u32(f, 36 + data_bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put_u32(f, 16);
    put_u16(f, 1);
    put_u16(f, 2);
    put_u32(f, static_cast<std::uint32_t>(rate));
    put_u32(f, static_cast<std::uint32_t>(rate) * 4);
    put_u16(f, 4);
    put_u16(f, 16);
    std::fwrite("data", 1, 4, f);
    put_u32(f, data_bytes);
    for (std::int16_t v : stereo) put_u16(f, static_cast<std::uint16_t>(v));
    const bool ok = std::ferror(f) == 0;
    std::vector<std::uint8_t> bytes;
    if (std::fclose(f) == 0 && ok && memory != nullptr) bytes.assign(memory, memory + size);
    std::free(memory);
    return bytes;
}
