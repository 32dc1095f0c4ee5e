// The video in chunks: where it is cut, how each chunk, the sound and the join are encoded,
// and how many encoders run at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A frame rate as a reduced fraction of frames per second.
struct FrameRate {
    uint64_t num = 0;
    uint64_t den = 1;
};

// "700863/10000"; false unless both are positive integers.
bool parse_frame_rate(const std::string& fraction, FrameRate& rate);

// The chunk length when none is asked for: ten seconds of frames, rounded. It depends on
// the rate alone, so that the cuts, and with them the bytes, are the same on every machine.
// One chunk for the whole part when a join could be off by a tick (see joins_exactly).
uint64_t default_chunk_frames(const FrameRate& rate);

// The join places chunk k at its start time in whole microseconds; the track counts in
// ticks of 1/num s, so the start lands on its exact tick while half a microsecond is less
// than half a tick: num below 1,000,000.
bool joins_exactly(const FrameRate& rate);

// round(frame * den / num) in microseconds.
uint64_t frame_microseconds(uint64_t frame, const FrameRate& rate);

struct Quality {
    int crf = 18;
    std::string preset = "veryfast";
    std::string tune = "animation";  // "none" for x264's defaults
};

// x264's names.
bool valid_preset(const std::string& name);
bool valid_tune(const std::string& name);

// x264 threads in each chunk's encoder. The bytes depend on it, so it depends on the part
// alone, never on the machine: four, and eight for a part of fewer than kFewChunks chunks,
// whose few encoders would otherwise leave cores idle. x264's lookahead runs in step with the
// encoding (sync-lookahead=0): in a thread of its own, its decisions depend on how fast the
// frames come, and so the bytes on the machine's load.
constexpr int kEncoderThreads = 4;
constexpr int kFewChunkEncoderThreads = 8;
constexpr uint64_t kFewChunks = 4;
// The threads for a part of `total_frames` in chunks of `chunk_frames` (0: not known).
int encoder_threads(uint64_t total_frames, uint64_t chunk_frames);

// How many chunk encoders run at once: the cores this process may run on, fewer when half
// the memory free now would not hold that many of this frame size: about 100 MB and 130 bytes
// a pixel each (x264's frames, and the chunk's VGA states waiting).
int parallel_encoders(int width, int height);

// ffmpeg's arguments for a chunk: yuv420p frames on standard input, an MP4 of H.264 whose
// track counts in ticks of 1/num s.
std::vector<std::string> chunk_arguments(int width, int height, const FrameRate& rate, const Quality& quality,
                                         int threads, const std::string& path);
// For the sound: interleaved stereo s16 at `sample_rate` on its standard input, AAC at 48 kHz.
std::vector<std::string> sound_arguments(int sample_rate, const std::string& path);
// For the join: the chunks by the concat list, the sound, both copied as they are.
std::vector<std::string> join_arguments(const std::string& list_path, const std::string& sound_path,
                                        const FrameRate& rate, const std::string& path);

// The concat list: each chunk (by its name in the list's own folder, which is where the chunks
// are: no folder's name, whatever it holds, goes into the list) with its exact length in
// microseconds, so that chunk k starts at frame_microseconds(first frame of k).
std::string concat_list(const std::vector<std::string>& names, const std::vector<uint64_t>& first_frames,
                        uint64_t total_frames, const FrameRate& rate);

// A temporary file beside `path`: a hidden name made of the run's tag and `tag` (see
// files/temp_files.h); not of path's name, so that what it holds never reaches the list.
std::string temp_beside(const std::string& path, const std::string& tag);
