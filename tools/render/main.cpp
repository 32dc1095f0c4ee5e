// intro-render: plays the show in machine time and writes what it showed and said.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/virtual/virtual_host.h"
#include "machine/machine.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void put_u64(std::FILE* f, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    std::fwrite(b, 1, 8, f);
}

// One raw frame record: time, mode, three zero bytes, display memory, registers, text.
void write_raw_record(std::FILE* f, uint64_t time, const VgaState& vga) {
    put_u64(f, time);
    const uint8_t head[4] = {vga_mode_byte(vga), 0, 0, 0};
    std::fwrite(head, 1, 4, f);
    std::fwrite(vga.memory, 1, 64000, f);
    std::fwrite(vga.dac, 1, 768, f);
    std::fwrite(vga.text, 1, 4000, f);
}

int usage_error(const char* message) {
    std::fprintf(stderr, "intro-render: %s (try --help)\n", message);
    return 2;
}

void print_help() {
    std::printf(
        "usage: intro-render [options]\n"
        "Plays the show in machine time, as fast as the CPU allows.\n"
        "  --data DIR      folder the data files are read from (default: current folder)\n"
        "  --console FILE  every byte the show wrote to its console\n"
        "  --raw FILE      raw frame records\n"
        "  --fps F         frames per second of machine time (default 70.0863)\n"
        "  --no-sound      the sound card detection finds nothing\n"
        "  --help          this text\n");
}

}  // namespace

int main(int argc, char** argv) {
    VirtualConfig config;
    std::string console_path, raw_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "intro-render: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help") {
            print_help();
            return 0;
        } else if (arg == "--data") {
            config.data_folder = value("--data");
        } else if (arg == "--console") {
            console_path = value("--console");
        } else if (arg == "--raw") {
            raw_path = value("--raw");
        } else if (arg == "--fps") {
            const char* v = value("--fps");
            char* end = nullptr;
            config.fps = std::strtod(v, &end);
            if (end == v || *end != 0 || !(config.fps > 0.0) || config.fps > 1000.0) return usage_error("bad --fps");
        } else if (arg == "--no-sound") {
            config.sound = false;
        } else {
            return usage_error(("unknown option " + arg).c_str());
        }
    }

    File console_file, raw_file;
    if (!console_path.empty()) {
        console_file.reset(std::fopen(console_path.c_str(), "wb"));
        if (!console_file) {
            std::fprintf(stderr, "intro-render: cannot write %s: %s\n", console_path.c_str(), std::strerror(errno));
            return 1;
        }
        config.on_console = [&](const char* bytes, size_t n) { std::fwrite(bytes, 1, n, console_file.get()); };
    }
    if (!raw_path.empty()) {
        raw_file.reset(std::fopen(raw_path.c_str(), "wb"));
        if (!raw_file) {
            std::fprintf(stderr, "intro-render: cannot write %s: %s\n", raw_path.c_str(), std::strerror(errno));
            return 1;
        }
        config.on_frame = [&](uint64_t t, const VgaState& vga) { write_raw_record(raw_file.get(), t, vga); };
    }

    const VirtualResult result = run_virtual(config);
    if (raw_file) write_raw_record(raw_file.get(), result.end_time, machine().vga);
    return result.exit_status;
}
