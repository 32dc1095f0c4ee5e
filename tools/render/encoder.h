// The video encoder: the ffmpeg program, fed raw RGB frames on its standard input and the
// sound through a second pipe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct EncoderSettings {
    std::string path;  // the MP4 to write
    int width = 0;
    int height = 0;
    std::string fps_fraction;  // "700863/10000"
    int sample_rate = 22222;   // of the sound handed over; the video gets 48 kHz
};

struct Encoder {
    pid_t pid = -1;
    int video_fd = -1;
    std::thread audio_writer;
    std::thread error_reader;
    std::mutex error_mutex;
    std::string error_tail;  // the last line ffmpeg printed
    bool broken = false;     // a write failed: ffmpeg has gone

    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder();
};

// True when an ffmpeg program is on the PATH.
bool ffmpeg_available();

// Starts ffmpeg. The sound (interleaved stereo s16) is handed over whole: a thread writes it
// into ffmpeg's second input as fast as ffmpeg reads it, so neither pipe can hold up the other.
bool encoder_start(Encoder& encoder, const EncoderSettings& settings, std::vector<int16_t> audio, std::string& error);

// One frame of width * height * 3 bytes.
bool encoder_write_frame(Encoder& encoder, const uint8_t* rgb, size_t size, std::string& error);

// Ends the video and waits for ffmpeg; false with its last message when it failed.
bool encoder_finish(Encoder& encoder, std::string& error);
