// The MP4 encoded in parallel: the part cut into chunks of a fixed number of frames, each
// encoded by its own ffmpeg while the show runs on; the sound encoded once; the chunks and
// the sound joined into one file without encoding them again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chunks.h"
#include "display/display.h"
#include "encoder.h"
#include "files/temp_files.h"
#include "machine/machine.h"
#include "music/music.h"

struct VideoSettings {
    std::string path;        // the MP4 to write (a temporary name)
    std::string shown_path;  // the name messages show for it
    int width = 0;
    int height = 0;
    std::string fps_fraction;    // "700863/10000"
    int sample_rate = kMixRate;  // of the sound handed over
    Quality quality;
    uint64_t chunk_frames = 0;  // 0: default_chunk_frames
    uint64_t total_frames = 0;  // in the part; 0: not known
    // Called on the show's thread about ten times a second while it waits for the encoders,
    // with the number of frames handed to them; it may throw to stop.
    std::function<void(uint64_t)> on_wait;
};

struct VideoFrame {
    VgaState vga;
    bool cursor_on = false;
    RgbImage picture;  // the presented picture at native size, when it is not the state's own
};

struct VideoChunk {
    uint64_t first_frame = 0;
    uint64_t frames = 0;  // handed over by the show so far
    std::deque<std::shared_ptr<const VideoFrame>> queue;
    bool closed = false;  // every frame of the chunk is in the queue or written
    bool done = false;
    uint64_t written = 0;  // frames given to its ffmpeg
    std::chrono::steady_clock::time_point started;
    std::string path;
    Encoder encoder;
    std::thread runner;
};

struct Video {
    VideoSettings settings;
    FrameRate rate;
    uint64_t chunk_frames = 0;
    int threads = kEncoderThreads;  // each chunk's x264's
    int encoders = 1;               // chunks taking frames at once
    // ffmpegs of chunks at once: a chunk whose frames are all with its ffmpeg, which is finishing
    // it, lets the next one start, up to this many.
    int alive_limit = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<VideoChunk>> chunks;
    int running = 0;    // chunks started and not finished
    int finishing = 0;  // of them, those whose frames are all with their ffmpeg
    bool all_submitted = false;
    std::atomic<uint64_t> handed{0};
    bool failed = false;
    bool stopping = false;
    std::string error;
    std::shared_ptr<const VideoFrame> last;
    Encoder sound;
    std::thread sound_watch;  // waits for the sound's encoder, so that its failure is seen at once
    bool sound_done = false;
    std::string sound_path;
    std::string list_path;
    std::vector<std::string> temp_files;
    std::shared_ptr<TempLock> temp_lock;  // marks the temporary files as this run's

    Video() = default;
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
    // Ends every ffmpeg still running and removes the temporary files.
    ~Video();
};

// Starts the sound's encoder; the chunks start as their frames come.
bool video_start(Video& video, const VideoSettings& settings, std::vector<int16_t> sound, std::string& error);

// Hands over the next frame; waits while `encoders` chunks are running and the next
// frame opens a new one (fewer when the open files allowed run out: at least one). False with
// the first error any encoder met, the sound's included.
bool video_submit(Video& video, const VgaState& vga, bool cursor_on, std::string& error);
// The same for a presented picture at native size.
bool video_submit_picture(Video& video, const RgbImage& picture, std::string& error);

// Once the show has handed over every frame: the time until the slowest chunk is encoded,
// each going on at its own pace so far; negative when that cannot be told yet.
double video_seconds_left(Video& video);

// Waits for every chunk and the sound, then joins them into settings.path, and checks that
// what ffmpeg left there is an MP4.
bool video_finish(Video& video, std::string& error);
