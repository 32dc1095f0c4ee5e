// The parallel video encoder.
#include "video.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "files/temp_files.h"
#include "yuv.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

void fail(Video& v, const std::string& message) {
    if (!v.failed) v.error = message;
    v.failed = true;
    v.changed.notify_all();
}

// Feeds one chunk's frames to its ffmpeg as they come, then waits for it.
void run_chunk(Video& v, VideoChunk& c) {
    const VideoSettings& s = v.settings;
    std::vector<uint8_t> yuv;
    std::shared_ptr<const VideoFrame> converted;
    Lock lock(v.mutex);
    for (;;) {
        v.changed.wait(lock, [&] { return v.stopping || v.failed || !c.queue.empty() || c.closed; });
        if (v.stopping || v.failed) return;
        if (c.queue.empty()) break;
        std::shared_ptr<const VideoFrame> frame = std::move(c.queue.front());
        c.queue.pop_front();
        lock.unlock();
        // A frame the show repeats is the same object: converted once.
        if (frame != converted) {
            try {
                if (frame->picture.rgb.empty()) {
                    render_canvas_yuv(frame->vga, s.width, s.height, frame->cursor_on, yuv);
                } else {
                    canvas_yuv_from_native(frame->picture, s.width, s.height, yuv);
                }
            } catch (const std::bad_alloc&) {
                lock.lock();
                fail(v, "out of memory");
                break;
            }
            converted = std::move(frame);
        }
        const bool ok = encoder_write(c.encoder, yuv.data(), yuv.size());
        lock.lock();
        if (!ok) break;
        ++v.handed;
        ++c.written;
    }
    // The encoder's last frames take a while, using fewer cores: the next chunk may start.
    ++v.finishing;
    v.changed.notify_all();
    lock.unlock();
    std::string error;
    const bool ok = encoder_finish(c.encoder, error);
    lock.lock();
    if (!ok) fail(v, error.empty() ? "ffmpeg stopped reading frames" : error);
    c.done = true;
    --v.finishing;
    --v.running;
    v.changed.notify_all();
}

// Waits on the condition until `done`, calling on_wait (without the lock) in between.
template <typename Done>
void wait_until(Video& v, Lock& lock, Done done) {
    while (!done()) {
        v.changed.wait_for(lock, std::chrono::milliseconds(100));
        if (done() || !v.settings.on_wait) continue;
        lock.unlock();
        v.settings.on_wait(v.handed.load());
        lock.lock();
    }
}

// Waits for the sound's encoder from its start: one that dies fails the run while the chunks
// are still being encoded, as a chunk encoder's death does.
void watch_sound(Video& v) {
    std::string error;
    const bool ok = encoder_finish(v.sound, error);
    Lock lock(v.mutex);
    v.sound_done = true;
    if (!ok) fail(v, "the sound: " + error);
    v.changed.notify_all();
}

// The first bytes of an MP4: a box size, then "ftyp".
bool is_mp4(const std::string& path, std::string& why) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == 0) {
        why = "ffmpeg wrote nothing";
    } else if (n < sizeof head || std::memcmp(head + 4, "ftyp", 4) != 0) {
        why = "what ffmpeg wrote is not an MP4";
    }
    return why.empty();
}

// False with the message and, in why, the errno behind it.
bool start_chunk(Video& v, Lock& lock, std::string& error, int& why) {
    auto chunk = std::make_unique<VideoChunk>();
    VideoChunk& c = *chunk;
    c.first_frame = v.chunks.empty() ? 0 : v.chunks.back()->first_frame + v.chunks.back()->frames;
    char tag[32];
    std::snprintf(tag, sizeof tag, "chunk-%04zu.mp4", v.chunks.size());
    c.path = temp_beside(v.settings.path, tag);
    c.started = std::chrono::steady_clock::now();
    v.temp_files.push_back(c.path);
    lock.unlock();
    const bool ok = encoder_spawn(
        c.encoder, chunk_arguments(v.settings.width, v.settings.height, v.rate, v.settings.quality, v.threads, c.path),
        true, nullptr, error);
    lock.lock();
    if (!ok) {
        why = c.encoder.spawn_error;
        v.temp_files.pop_back();
        return false;
    }
    ++v.running;
    v.chunks.push_back(std::move(chunk));
    c.runner = std::thread(run_chunk, std::ref(v), std::ref(c));
    return true;
}

}  // namespace

Video::~Video() {
    {
        Lock lock(mutex);
        stopping = true;
        // A runner writing to its ffmpeg, or waiting for it, gives up and ends it.
        for (const auto& c : chunks) encoder_stop_writing(c->encoder);
        changed.notify_all();
    }
    for (const auto& c : chunks) {
        if (c->runner.joinable()) c->runner.join();
    }
    chunks.clear();
    encoder_stop_writing(sound);
    if (sound_watch.joinable()) sound_watch.join();
    encoder_abort(sound);
    for (const std::string& path : temp_files) std::remove(path.c_str());
}

bool video_start(Video& v, const VideoSettings& settings, std::vector<int16_t> sound, std::string& error) {
    v.settings = settings;
    if (!parse_frame_rate(settings.fps_fraction, v.rate)) {
        error = "bad frame rate " + settings.fps_fraction;
        return false;
    }
    // Where a join could be off by a tick, the part is one chunk whatever was asked.
    v.chunk_frames =
        settings.chunk_frames > 0 && joins_exactly(v.rate) ? settings.chunk_frames : default_chunk_frames(v.rate);
    v.threads = encoder_threads(settings.total_frames, v.chunk_frames);
    v.encoders = parallel_encoders(settings.width, settings.height);
    const int fit = encoders_that_fit_open_files();
    if (fit < 1) {
        error = "too many open files: `ulimit -n` leaves no room for an encoder's pipes";
        return false;
    }
    v.encoders = std::min(v.encoders, fit);
    // A finishing encoder still holds its memory: half again as many at most, within the half of
    // the free memory that parallel_encoders leaves them (so at most three quarters of it).
    v.alive_limit = std::min(v.encoders + std::max(1, v.encoders / 2), fit);
    if (!hold_temp_folder(folder_of(settings.path), v.temp_lock, error)) {
        error = "cannot write " + settings.shown_path + ": " + error;
        return false;
    }
    v.sound_path = temp_beside(settings.path, "sound.m4a");
    v.temp_files.push_back(v.sound_path);
    if (!encoder_spawn(v.sound, sound_arguments(settings.sample_rate, v.sound_path), false, &sound, error))
        return false;
    v.sound_watch = std::thread(watch_sound, std::ref(v));
    return true;
}

namespace {

bool queue_frame(Video& v, std::shared_ptr<const VideoFrame> frame, std::string& error);

}  // namespace

bool video_submit(Video& v, const VgaState& vga, bool cursor_on, std::string& error) {
    std::shared_ptr<const VideoFrame> frame = v.last;
    if (!frame || !frame->picture.rgb.empty() || frame->cursor_on != cursor_on ||
        std::memcmp(&frame->vga, &vga, sizeof vga) != 0) {
        auto copy = std::make_shared<VideoFrame>();
        copy->vga = vga;
        copy->cursor_on = cursor_on;
        frame = std::move(copy);
        v.last = frame;
    }
    return queue_frame(v, std::move(frame), error);
}

bool video_submit_picture(Video& v, const RgbImage& picture, std::string& error) {
    std::shared_ptr<const VideoFrame> frame = v.last;
    if (!frame || frame->picture.width != picture.width || frame->picture.height != picture.height ||
        frame->picture.rgb != picture.rgb) {
        auto copy = std::make_shared<VideoFrame>();
        copy->picture = picture;
        frame = std::move(copy);
        v.last = frame;
    }
    return queue_frame(v, std::move(frame), error);
}

namespace {

bool queue_frame(Video& v, std::shared_ptr<const VideoFrame> frame, std::string& error) {
    Lock lock(v.mutex);
    if (v.chunks.empty() || v.chunks.back()->frames == v.chunk_frames) {
        if (!v.chunks.empty()) {
            v.chunks.back()->closed = true;
            v.changed.notify_all();
        }
        for (;;) {
            wait_until(v, lock,
                       [&] { return v.failed || (v.running - v.finishing < v.encoders && v.running < v.alive_limit); });
            int why = 0;
            if (v.failed || start_chunk(v, lock, error, why)) break;
            // Out of descriptors while others run: go on with as many encoders as are running.
            if (why != EMFILE || v.running == 0) return false;
            v.encoders = std::min(v.encoders, v.running);
            v.alive_limit = v.running;
        }
    }
    if (v.failed) {
        error = v.error;
        return false;
    }
    VideoChunk& c = *v.chunks.back();
    c.queue.push_back(std::move(frame));
    ++c.frames;
    v.changed.notify_all();
    return true;
}

}  // namespace

double video_seconds_left(Video& v) {
    Lock lock(v.mutex);
    if (!v.all_submitted) return -1;
    const auto now = std::chrono::steady_clock::now();
    double left = 0;
    for (const auto& c : v.chunks) {
        if (c->done || c->written >= c->frames) continue;
        const double elapsed = std::chrono::duration<double>(now - c->started).count();
        if (c->written == 0 || elapsed <= 0) return -1;
        left = std::max(left, static_cast<double>(c->frames - c->written) * elapsed / static_cast<double>(c->written));
    }
    return left;
}

bool video_finish(Video& v, std::string& error) {
    uint64_t total = 0;
    std::vector<std::string> names;
    std::vector<uint64_t> first_frames;
    {
        Lock lock(v.mutex);
        if (!v.chunks.empty()) v.chunks.back()->closed = true;
        v.all_submitted = true;
        v.changed.notify_all();
        wait_until(v, lock, [&] { return v.failed || v.running == 0; });
        if (v.failed) {
            error = v.error;
            return false;
        }
        for (const auto& c : v.chunks) {
            names.push_back(name_of(c->path));
            first_frames.push_back(c->first_frame);
            total += c->frames;
        }
    }
    v.last.reset();
    const auto tick = [&] {
        if (v.settings.on_wait) v.settings.on_wait(v.handed.load());
    };
    {
        Lock lock(v.mutex);
        wait_until(v, lock, [&] { return v.failed || v.sound_done; });
        if (v.failed) {
            error = v.error;
            return false;
        }
    }
    if (v.sound_watch.joinable()) v.sound_watch.join();
    if (total == 0) {
        error = "the part holds no frame";
        return false;
    }
    v.list_path = temp_beside(v.settings.path, "chunks.ffconcat");
    v.temp_files.push_back(v.list_path);
    {
        const std::string list = concat_list(names, first_frames, total, v.rate);
        std::FILE* file = std::fopen(v.list_path.c_str(), "wb");
        const bool ok = file != nullptr && std::fwrite(list.data(), 1, list.size(), file) == list.size();
        if ((file != nullptr && std::fclose(file) != 0) || !ok) {
            error = "cannot write " + v.list_path + ": " + std::strerror(errno);
            return false;
        }
    }
    Encoder join;
    join.file_arg = "file:" + v.settings.path;
    join.shown_path = v.settings.shown_path.empty() ? v.settings.path : v.settings.shown_path;
    if (!encoder_spawn(join, join_arguments(v.list_path, v.sound_path, v.rate, v.settings.path), false, nullptr, error))
        return false;
    if (!encoder_finish(join, error, tick)) {
        error = "joining the chunks: " + error;
        return false;
    }
    // An ffmpeg that says it succeeded may still have written nothing, or not an MP4.
    std::string why;
    if (!is_mp4(v.settings.path, why)) {
        error = "cannot write " + join.shown_path + ": " + why;
        return false;
    }
    return true;
}
