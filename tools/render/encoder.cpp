// What the ffmpeg child's two implementations share: its arguments, the sound's bytes, its
// last message.
#include "encoder.h"

#include "files/whole_file.h"

namespace {

// ffmpeg's last line is kept whole up to this: it may name two long paths.
constexpr size_t kLongestLine = 3 * 4096;

}  // namespace

Encoder::~Encoder() { encoder_abort(*this); }

std::vector<std::string> ffmpeg_arguments(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {program, "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}

bool encoder_stopping(const Encoder& encoder) { return encoder.stopping.load() || stop_signal() != 0; }

void sound_bytes(const std::vector<int16_t>& sound, size_t from, size_t count, std::vector<uint8_t>& bytes) {
    bytes.resize(2 * count);
    for (size_t k = 0; k < count; ++k) {
        const uint16_t v = static_cast<uint16_t>(sound[from + k]);
        bytes[2 * k] = static_cast<uint8_t>(v);
        bytes[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void take_error_output(Encoder& encoder, std::string& line, const char* data, size_t size, bool at_end) {
    for (size_t k = 0; k < size; ++k) {
        const char c = data[k];
        if (c == '\n' || c == '\r') {
            if (!line.empty()) {
                std::lock_guard<std::mutex> lock(encoder.error_mutex);
                encoder.error_tail = line;
            }
            line.clear();
        } else if (line.size() < kLongestLine) {
            line += c;
        }
    }
    if (at_end && !line.empty()) {
        std::lock_guard<std::mutex> lock(encoder.error_mutex);
        encoder.error_tail = line;
    }
}

std::string last_message(Encoder& encoder) {
    std::string message;
    {
        std::lock_guard<std::mutex> lock(encoder.error_mutex);
        message = encoder.error_tail;
    }
    const std::string& given = encoder.file_arg;
    if (given.empty() || encoder.shown_path.empty()) return message;
    for (size_t at = 0; (at = message.find(given, at)) != std::string::npos; at += encoder.shown_path.size())
        message.replace(at, given.size(), encoder.shown_path);
    return message;
}

void join_thread(std::thread& t) {
    if (t.joinable()) t.join();
}

void encoder_stop_writing(Encoder& encoder) { encoder.stopping.store(true); }
