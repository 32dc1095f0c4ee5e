// An ffmpeg child process: frames on its standard input, the sound through a second pipe,
// its last message kept.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Encoder {
    pid_t pid = -1;
    int video_fd = -1;
    std::thread audio_writer;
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

// True when an ffmpeg program is on the PATH.
bool ffmpeg_available();

// How many chunk encoders the open files allowed (`ulimit -n`) leave room for beside the
// sound's encoder and what is open now: each keeps two pipe ends, and starting one takes two
// more for a moment. Below 1 when not even one fits.
int encoders_that_fit_open_files();

// Starts ffmpeg with these arguments after its quiet ones. With `frames`, its standard
// input is a pipe for encoder_write. With `audio` (interleaved stereo s16), a thread writes
// the sound whole into pipe:3 as fast as ffmpeg reads it, so that neither pipe can hold up
// the other.
bool encoder_spawn(Encoder& encoder, const std::vector<std::string>& arguments, bool frames,
                   std::vector<int16_t>* audio, std::string& error);

// Bytes to ffmpeg's standard input; false when it has gone or a stop came.
bool encoder_write(Encoder& encoder, const uint8_t* data, size_t size);

// Ends the frames and waits for ffmpeg, calling `tick` (when given) meanwhile; false with its
// last message when it failed, or with "interrupted" when a stop came first (ffmpeg is then
// ended).
bool encoder_finish(Encoder& encoder, std::string& error, const std::function<void()>& tick = {});

// Makes every write into ffmpeg give up soon; safe from any thread.
void encoder_stop_writing(Encoder& encoder);

// Ends ffmpeg and its process group at once and waits for them; what it wrote is the
// caller's to remove. The destructor does this when ffmpeg is still running.
void encoder_abort(Encoder& encoder);
