// The frame pipeline.
#include "pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "files/temp_files.h"
#include "files/whole_file.h"
#include "output/output.h"
#include "outputs.h"

namespace {

using Lock = std::unique_lock<std::mutex>;
using SlotState = FramePipeline::SlotState;

constexpr size_t kPipelineBytes = size_t(512) << 20;

void fail(FramePipeline& p, const std::string& message) {
    if (!p.failed) p.error = message;
    p.failed = true;
    p.changed.notify_all();
}

// The PNG under a temporary name, complete and closed; renamed with the others at the end.
bool write_frame(const std::string& path, const RgbImage& image, WholeFile& file, std::string& error) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!encode_png(image, bytes, why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return whole_file_open(file, path, error, true) && whole_file_write(file, bytes.data(), bytes.size(), error) &&
           whole_file_close(file, error);
}

void work(FramePipeline& p) {
    const PipelineSettings& s = p.settings;
    Lock lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&] { return p.failed || p.taken < p.submitted || p.closing; });
        if (p.failed || p.taken == p.submitted) return;
        const uint64_t number = p.taken++;
        FramePipeline::Slot& slot = p.slots[number % p.slots.size()];
        slot.state = SlotState::Working;
        lock.unlock();

        const bool cursor = cursor_phase_on(slot.time);
        std::string error;
        WholeFile file;
        bool ok = false;
        try {
            if (slot.has_picture) {
                if (s.native_size) {
                    slot.image = slot.picture;
                } else {
                    scale_to_canvas(slot.picture, s.width, s.height, slot.image);
                }
            } else if (s.native_size) {
                render_native(*slot.vga, slot.image, cursor);
            } else {
                render_canvas(*slot.vga, s.width, s.height, slot.image, cursor);
            }
            ok = write_frame(path_in(s.frames_dir, frame_file_name(number)), slot.image, file, error);
        } catch (const std::bad_alloc&) {
            error = "out of memory";
        }

        lock.lock();
        if (!ok) {
            fail(p, error);
            return;
        }
        p.frames.files.push_back(std::move(file));
        slot.state = SlotState::Free;
        p.changed.notify_all();
    }
}

void join_all(FramePipeline& p) {
    for (std::thread& t : p.threads) {
        if (t.joinable()) t.join();
    }
    p.threads.clear();
}

}  // namespace

FramePipeline::~FramePipeline() {
    {
        Lock lock(mutex);
        closing = true;
        fail(*this, "stopped");
    }
    join_all(*this);
}

std::string frame_file_name(uint64_t number) {
    char name[40];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(number));
    return name;
}

void pipeline_start(FramePipeline& p, const PipelineSettings& settings) {
    p.settings = settings;
    const int workers = settings.workers < 1 ? 1 : settings.workers;
    // Each slot holds a machine state and a picture: their count is bounded in bytes too.
    const size_t picture = settings.native_size ? kLargestPictureBytes : size_t(settings.width) * settings.height * 3;
    const size_t by_bytes = kPipelineBytes / (picture + sizeof(VgaState));
    p.slots.resize(std::clamp<size_t>(by_bytes, 2, static_cast<size_t>(workers) + 4));
    for (int i = 0; i < workers; ++i) p.threads.emplace_back(work, std::ref(p));
}

bool pipeline_submit(FramePipeline& p, uint64_t time, const VgaState& vga, const RgbImage* picture,
                     std::string& error) {
    Lock lock(p.mutex);
    FramePipeline::Slot& slot = p.slots[p.submitted % p.slots.size()];
    // A signal cannot wake a condition variable: the wait looks at the stop flag.
    while (!p.changed.wait_for(lock, std::chrono::milliseconds(50),
                               [&] { return p.failed || slot.state == SlotState::Free; })) {
        if (stop_signal() != 0) {
            error = "interrupted";
            return false;
        }
    }
    if (p.failed) {
        error = p.error;
        return false;
    }
    lock.unlock();
    slot.has_picture = picture != nullptr;
    if (picture != nullptr) {
        slot.picture = *picture;
    } else {
        *slot.vga = vga;
    }
    slot.time = time;
    lock.lock();
    slot.state = SlotState::Pending;
    ++p.submitted;
    p.changed.notify_all();
    return true;
}

bool pipeline_commit_frames(FramePipeline& p, std::string& error) {
    return whole_file_set_swap_in(p.frames, p.settings.frames_dir, is_frame_file_name, error);
}

bool is_frame_file_name(const std::string& name) {
    if (name.size() < 16 || name.rfind("frame-", 0) != 0 || name.compare(name.size() - 4, 4, ".png") != 0) return false;
    return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

bool pipeline_finish(FramePipeline& p, std::string& error) {
    {
        Lock lock(p.mutex);
        p.closing = true;
        p.changed.notify_all();
    }
    join_all(p);
    if (p.failed) {
        error = p.error;
        return false;
    }
    return true;
}
