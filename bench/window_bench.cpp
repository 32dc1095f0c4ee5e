// Speed of drawing a mode 13h picture and the text screen into a window: the scale of the window
// hosts beside the portable RGB canvas and a plain fill of as many window bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/display.h"

namespace {

std::unique_ptr<VgaState> busy_picture() {
    auto vga = std::make_unique<VgaState>();
    vga_set_mode(*vga, 0x13);
    for (int i = 0; i < 64000; ++i) vga->memory[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) % 251);
    return vga;
}

// A whole new picture each time (a moving scene), with the colours unchanged or cycled.
void window_scale(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool cycle = state.range(2) != 0;
    auto vga = busy_picture();
    Scaler scaler;
    std::vector<uint32_t> window(static_cast<size_t>(w) * h);
    uint8_t shift = 0;
    for (auto _ : state) {
        if (cycle) vga->dac[3 * (++shift % 256)] ^= 1;
        draw_scaled(*vga, nullptr, false, scaler, PixelPacking{}, reinterpret_cast<uint8_t*>(window.data()), w * 4, w,
                    h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(window_scale)->Args({800, 600, 0})->Args({1066, 800, 0})->Args({1600, 1200, 0})->Args({1600, 1200, 1});

// The text screen, every cell a character: its 720 x 400 picture is drawn afresh each refresh
// (the cursor blinks), then scaled.
void text_window_scale(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto vga = std::make_unique<VgaState>();
    vga_set_mode(*vga, 3);
    for (int i = 0; i < 2000; ++i) {
        vga->text[2 * i] = static_cast<uint8_t>(0x21 + i % 0xDE);
        vga->text[2 * i + 1] = 0x07;
    }
    Scaler scaler;
    std::vector<uint32_t> window(static_cast<size_t>(w) * h);
    bool cursor = false;
    for (auto _ : state) {
        cursor = !cursor;
        draw_scaled(*vga, nullptr, cursor, scaler, PixelPacking{}, reinterpret_cast<uint8_t*>(window.data()), w * 4, w,
                    h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(text_window_scale)->Args({720, 400})->Args({1066, 800})->Args({1600, 1200});

// The portable RGB canvas of the same size, as intro-render draws frames.
void rgb_canvas(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto vga = busy_picture();
    RgbImage out;
    for (auto _ : state) {
        render_canvas(*vga, w, h, out, false);
        benchmark::DoNotOptimize(out.rgb.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(rgb_canvas)->Args({800, 600})->Args({1600, 1200});

// The baseline: as many bytes of window filled with one value.
void plain_window_fill(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> window(static_cast<size_t>(w) * h);
    uint32_t v = 0;
    for (auto _ : state) {
        std::fill(window.begin(), window.end(), ++v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(plain_window_fill)->Args({800, 600})->Args({1600, 1200});

}  // namespace
