// The frame pipeline.
#include "pipeline.h"

#include <cstdio>

#include "outputs.h"

namespace {

using Lock = std::unique_lock<std::mutex>;
using SlotState = FramePipeline::SlotState;

void fail(FramePipeline& p, const std::string& message) {
    if (!p.failed) p.error = message;
    p.failed = true;
    p.changed.notify_all();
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
        if (s.native_size) {
            render_native(*slot.vga, slot.image, cursor);
        } else {
            render_canvas(*slot.vga, s.width, s.height, slot.image, cursor);
        }
        std::string error;
        const bool ok =
            s.frames_dir.empty() || write_png(s.frames_dir + "/" + frame_file_name(number), slot.image, &error);

        lock.lock();
        if (!ok) {
            fail(p, error);
            return;
        }
        slot.state = s.encoder != nullptr ? SlotState::Done : SlotState::Free;
        p.changed.notify_all();
    }
}

void encode(FramePipeline& p) {
    Lock lock(p.mutex);
    for (;;) {
        FramePipeline::Slot* slot = nullptr;
        p.changed.wait(lock, [&] {
            if (p.failed || (p.closing && p.encoded == p.submitted)) return true;
            slot = &p.slots[p.encoded % p.slots.size()];
            return p.encoded < p.submitted && slot->state == SlotState::Done;
        });
        if (p.failed || (p.closing && p.encoded == p.submitted)) return;
        lock.unlock();
        std::string error;
        const bool ok = encoder_write_frame(*p.settings.encoder, slot->image.rgb.data(), slot->image.rgb.size(), error);
        lock.lock();
        if (!ok) {
            fail(p, error);
            return;
        }
        slot->state = SlotState::Free;
        ++p.encoded;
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
    p.slots.resize(static_cast<size_t>(workers) + 4);
    for (int i = 0; i < workers; ++i) p.threads.emplace_back(work, std::ref(p));
    if (settings.encoder != nullptr) p.threads.emplace_back(encode, std::ref(p));
}

bool pipeline_submit(FramePipeline& p, uint64_t time, const VgaState& vga, std::string& error) {
    Lock lock(p.mutex);
    FramePipeline::Slot& slot = p.slots[p.submitted % p.slots.size()];
    p.changed.wait(lock, [&] { return p.failed || slot.state == SlotState::Free; });
    if (p.failed) {
        error = p.error;
        return false;
    }
    lock.unlock();
    *slot.vga = vga;
    slot.time = time;
    lock.lock();
    slot.state = SlotState::Pending;
    ++p.submitted;
    p.changed.notify_all();
    return true;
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
