// An ffmpeg child process: frames or the sound on its standard input, its last message kept.
// The process itself is the system's (encoder_posix.cpp, encoder_windows.cpp); what both
// share is in encoder.cpp.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Encoder {
    intptr_t process = -1;  // a process id, or on Windows the process's handle
    intptr_t input = -1;    // our end of its standard input: a descriptor, or a handle
    std::thread sound_writer;
    std::thread error_reader;
    std::mutex error_mutex;
    std::string error_tail;  // the last line ffmpeg printed
    std::string file_arg;    // the output as ffmpeg was given it, and as messages show it
    std::string shown_path;
    std::atomic<bool> stopping{false};  // writes give up: the run is being torn down
    int spawn_error = 0;                // the errno of a failed encoder_spawn

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder();
};

// The ffmpeg program that would run (on the PATH; on Windows ffmpeg.exe beside this program
// first), or empty.
std::string ffmpeg_program();
// The one line that says --out needs ffmpeg and where to get it.
std::string ffmpeg_missing();
inline bool ffmpeg_available() { return !ffmpeg_program().empty(); }

// How many chunk encoders the open files allowed (`ulimit -n`) leave room for beside the
// sound's encoder and what is open now: each keeps two pipe ends, and starting one takes two
// more for a moment. Below 1 when not even one fits.
int encoders_that_fit_open_files();

// Starts ffmpeg with these arguments after its quiet ones. With `frames`, its standard
// input is a pipe for encoder_write. With `sound` (interleaved stereo s16), a thread writes
// the sound whole into its standard input as fast as ffmpeg reads it. With neither, its
// standard input is empty.
bool encoder_spawn(Encoder& encoder, const std::vector<std::string>& arguments, bool frames,
                   std::vector<int16_t>* sound, std::string& error);

// Bytes to ffmpeg's standard input; false when it has gone or a stop came.
bool encoder_write(Encoder& encoder, const uint8_t* data, size_t size);

// Ends the frames and waits for ffmpeg, calling `tick` (when given) meanwhile; false with its
// last message when it failed, or with "interrupted" when a stop came first (ffmpeg is then
// ended).
bool encoder_finish(Encoder& encoder, std::string& error, const std::function<void()>& tick = {});

// Makes every write into ffmpeg give up soon; safe from any thread.
void encoder_stop_writing(Encoder& encoder);

// Ends ffmpeg and what it started at once and waits for them; what it wrote is the caller's to
// remove. The destructor does this when ffmpeg is still running.
void encoder_abort(Encoder& encoder);

// For the two implementations: ffmpeg's quiet arguments before the given ones; whether the
// encoder or the program is stopping; the sound as little-endian bytes, `count` values from
// `from`; ffmpeg's error output taken in (the last line is kept); the last line with the output's
// name as the user gave it; a thread joined when it runs.
std::vector<std::string> ffmpeg_arguments(const std::string& program, const std::vector<std::string>& arguments);
bool encoder_stopping(const Encoder& encoder);
void sound_bytes(const std::vector<int16_t>& sound, size_t from, size_t count, std::vector<uint8_t>& bytes);
void take_error_output(Encoder& encoder, std::string& line, const char* data, size_t size, bool at_end);
std::string last_message(Encoder& encoder);
void join_thread(std::thread& t);
