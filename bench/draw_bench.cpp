// Speed of the scaler and the block copies, each beside a plain copy of as many bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "draw/draw.h"

namespace {

std::vector<uint8_t> source_picture() {
    std::vector<uint8_t> s(320 * 400);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) % 251);
    return s;
}

// The windows of the zooms: 4 x 2 up to the whole picture.
void stretch(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t> src = source_picture();
    std::vector<uint8_t> frame(64000);
    const int x = (320 - w) / 2, y = 100;
    for (auto _ : state) {
        stretch_window(frame.data(), src.data(), x, y, w, h);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(stretch)->Args({4, 2})->Args({80, 50})->Args({160, 100})->Args({260, 162})->Args({320, 200});

// The baseline: a straight copy of 64,000 bytes.
void plain_frame_copy(benchmark::State& state) {
    const std::vector<uint8_t> src = source_picture();
    std::vector<uint8_t> frame(64000);
    for (auto _ : state) {
        std::memcpy(frame.data(), src.data(), 64000);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64000);
}
BENCHMARK(plain_frame_copy);

template <bool Keyed>
void block(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src(static_cast<size_t>(w * h));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i);
    std::vector<uint8_t> frame(64000);
    for (auto _ : state) {
        if (Keyed) {
            blit_block_keyed(100, 50, w, h, frame.data(), src.data());
        } else {
            blit_block(100, 50, w, h, frame.data(), src.data());
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h);
}
BENCHMARK_TEMPLATE(block, false)->Args({40, 40})->Args({64, 50});
BENCHMARK_TEMPLATE(block, true)->Args({40, 40})->Args({64, 50});

void plain_block_bytes(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0) * state.range(1));
    std::vector<uint8_t> src(n, 1), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(plain_block_bytes)->Args({40, 40})->Args({64, 50});

}  // namespace
