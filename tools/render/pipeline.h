// The frame pipeline: the show thread hands over copies of the VGA state; worker threads
// turn them into pictures and PNG files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "files/whole_file.h"
#include "machine/machine.h"

struct PipelineSettings {
    bool native_size = false;
    int width = 0;
    int height = 0;
    std::string frames_dir;
    int workers = 1;
};

struct FramePipeline {
    enum class SlotState { Free, Pending, Working };
    struct Slot {
        std::unique_ptr<VgaState> vga = std::make_unique<VgaState>();
        uint64_t time = 0;
        RgbImage picture;  // the presented picture at native size, when it is not the state's own
        bool has_picture = false;
        RgbImage image;
        SlotState state = SlotState::Free;
    };

    PipelineSettings settings;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    uint64_t submitted = 0;  // frames handed over
    uint64_t taken = 0;      // frames a worker has started on
    bool closing = false;
    bool failed = false;
    std::string error;
    WholeFileSet frames;  // written and closed, under temporary names until the commit
    std::vector<std::thread> threads;

    FramePipeline() = default;
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;
    ~FramePipeline();
};

void pipeline_start(FramePipeline& pipeline, const PipelineSettings& settings);
// Copies the state of frame `submitted` (its number in the part), or the picture presented for
// it when there is one; waits while every slot is busy. False with the first error any thread met.
bool pipeline_submit(FramePipeline& pipeline, uint64_t time, const VgaState& vga, const RgbImage* picture,
                     std::string& error);
// Waits until every frame handed over is written.
bool pipeline_finish(FramePipeline& pipeline, std::string& error);
// Puts the new PNGs in place of the folder's frames, once everything else the run writes is
// complete: afterwards the folder holds this run's frames and no other file of their naming;
// on a failure, the frames that were there. Frames not committed are removed with the pipeline.
bool pipeline_commit_frames(FramePipeline& pipeline, std::string& error);

// frame-000000.png, ...
std::string frame_file_name(uint64_t number);
// A name of that naming: frame-, six or more digits, .png.
bool is_frame_file_name(const std::string& name);
