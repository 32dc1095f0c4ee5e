// The reduced-flashing limiter's cost per frame of the show, in the scenes it works on most,
// beside drawing the picture alone: the machine's states of two seconds of a scene are kept
// first, then fed to the limiter in order, round and round.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/flash_limiter.h"
#include "host/show_run.h"
#include "host/virtual/virtual_host.h"

namespace {

struct Recorded {
    std::vector<std::unique_ptr<VgaState>> states;
    std::vector<uint64_t> times;
};

// Two seconds of the show from `from` seconds on.
const Recorded& recorded(double from) {
    static std::vector<std::pair<double, Recorded>> cache;
    for (const auto& [at, r] : cache) {
        if (at == from) return r;
    }
    Recorded r;
    VirtualConfig config;
    config.data_folder = std::string(BINARY_DIR) + "/data";
    config.sound = false;
    const uint64_t a = static_cast<uint64_t>(from * 1e9), b = a + 2'000'000'000;
    config.stop_at = b;
    config.on_grid = [&](uint64_t t, const VgaState& vga) {
        if (t < a) return;
        r.states.push_back(std::make_unique<VgaState>(vga));
        r.times.push_back(t);
    };
    run_virtual(config);
    cache.emplace_back(from, std::move(r));
    return cache.back().second;
}

uint64_t grid_index(uint64_t t) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(t) * kRefreshHz / 1e9));
}

// range(0): the second of the show; range(1): 1 with the limiter, 0 the picture alone.
void reduced_flashing_frame(benchmark::State& state) {
    const Recorded& r = recorded(static_cast<double>(state.range(0)));
    const bool limited = state.range(1) != 0;
    auto mode = std::make_unique<ReducedFlashing>();
    RgbImage native;
    size_t i = 0;
    uint64_t lap = 0;
    for (auto _ : state) {
        // Each lap goes on from the last one's grid index, as a run does.
        const uint64_t t = r.times[i] + lap * (r.times.back() - r.times.front() + 14'268'000);
        if (limited) {
            benchmark::DoNotOptimize(reduced_flashing_feed(*mode, grid_index(t), t, *r.states[i]).rgb.data());
        } else {
            render_native(*r.states[i], native, cursor_phase_on(t));
            benchmark::DoNotOptimize(native.rgb.data());
        }
        if (++i == r.states.size()) {
            i = 0;
            ++lap;
        }
    }
}
// The flame title's sparks, the tiles, the fire, the plasma, the scroller.
BENCHMARK(reduced_flashing_frame)->ArgsProduct({{72, 82, 95, 110, 137}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
