// Integer synthesis of the drum, bass, lead, pad and pluck samples.
#include "synth.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int64_t kOne = std::int64_t{1} << 30;
constexpr std::int64_t kPiQ30 = 3373259426;  // pi * 2^30
constexpr int kTableBits = 14;
constexpr int kTableSize = 1 << kTableBits;
// Two channels on one side at volume 64 stay below full scale at this peak.
constexpr int kSamplePeak = 112;

// sin(x) for x in [0, pi/2], Q30 in and out, by its Taylor series.
std::int64_t taylor_sine(std::int64_t x) {
    const std::int64_t x2 = (x * x) >> 30;
    std::int64_t term = x;
    std::int64_t sum = x;
    for (std::int64_t n = 1; n <= 9; ++n) {
        term = -(term * x2 >> 30) / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

const std::array<std::int32_t, kTableSize + 1>& sine_table() {
    static const auto table = [] {
        std::array<std::int32_t, kTableSize + 1> t{};
        constexpr int quarter = kTableSize / 4;
        for (int j = 0; j <= quarter; ++j) {
            const auto v = static_cast<std::int32_t>(std::min(kOne, taylor_sine(kPiQ30 * j / (2 * quarter))));
            t[static_cast<std::size_t>(j)] = v;
            t[static_cast<std::size_t>(2 * quarter - j)] = v;
            t[static_cast<std::size_t>(2 * quarter + j)] = -v;
            t[static_cast<std::size_t>((4 * quarter - j) % kTableSize)] = -v;
        }
        t[kTableSize] = t[0];
        return t;
    }();
    return table;
}

// exp(-1 / tau) in Q30 for a time constant of tau samples (tau >= 8).
std::int64_t decay_q30(std::int64_t tau) {
    return kOne - kOne / tau + kOne / (2 * tau * tau) - kOne / (6 * tau * tau * tau);
}

std::int64_t millis_to_samples(std::int64_t millis, double rate) {
    return static_cast<std::int64_t>(millis * static_cast<std::int64_t>(rate) / 1000);
}

// Phase of a partial of `cycles` cycles per `period` samples at sample i, as a fraction of 2^32.
std::uint32_t partial_phase(std::int64_t cycles, std::int64_t i, std::int64_t period) {
    const std::int64_t turns = (cycles * i) % period;
    return static_cast<std::uint32_t>((turns << 32) / period);
}

void fade_tail(std::vector<std::int64_t>& wave, std::size_t count) {
    count = std::min(count, wave.size());
    for (std::size_t k = 0; k < count; ++k) {
        std::int64_t& v = wave[wave.size() - 1 - k];
        v = v * static_cast<std::int64_t>(k) / static_cast<std::int64_t>(count);
    }
}

ModSample one_shot(const char* name, const std::vector<std::int64_t>& wave, int peak, std::uint8_t volume) {
    ModSample s;
    s.name = name;
    s.data = to_sample_data(wave, peak);
    if (s.data.size() % 2 != 0) s.data.push_back(0);
    s.volume = volume;
    return s;
}

ModSample looped(const char* name, const std::vector<std::int64_t>& wave, int peak, std::uint8_t volume) {
    ModSample s = one_shot(name, wave, peak, volume);
    s.loop_start = 2;
    s.loop_length = wave.size();
    return s;
}

}  // namespace

std::int32_t sine_q30(std::uint32_t phase) {
    const auto& t = sine_table();
    const std::uint32_t index = phase >> (32 - kTableBits);
    const std::int64_t frac = (phase >> (16 - kTableBits)) & 0xFFFF;
    const std::int64_t a = t[index];
    const std::int64_t b = t[index + 1];
    return static_cast<std::int32_t>(a + (((b - a) * frac) >> 16));
}

std::int32_t Noise::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::int32_t>(state >> 16) - 32768;
}

std::vector<std::int64_t> additive_wave(int length, int period, const std::vector<Partial>& partials) {
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length), 0);
    for (const Partial& p : partials) {
        for (int i = 0; i < length; ++i) {
            const std::uint32_t phase = partial_phase(p.cycles, i, period) + p.phase;
            wave[static_cast<std::size_t>(i)] += (static_cast<std::int64_t>(sine_q30(phase)) * p.amplitude) >> 16;
        }
    }
    return wave;
}

std::vector<std::int8_t> to_sample_data(const std::vector<std::int64_t>& wave, int peak) {
    std::int64_t largest = 1;
    for (std::int64_t v : wave) largest = std::max(largest, v < 0 ? -v : v);
    std::vector<std::int8_t> data(2, 0);
    data.reserve(wave.size() + 2);
    for (std::int64_t v : wave) {
        const std::int64_t scaled = v * peak * 2 / largest;
        const std::int64_t rounded = scaled >= 0 ? (scaled + 1) / 2 : -((-scaled + 1) / 2);
        data.push_back(static_cast<std::int8_t>(rounded));
    }
    return data;
}

ModSample make_kick() {
    const std::int64_t length = millis_to_samples(380, kRateAtC3);
    const auto rate = static_cast<std::int64_t>(kRateAtC3);
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    std::uint32_t phase = 0;
    constexpr std::int64_t kHz = 1 << 16;
    std::int64_t sweep = 130 * kHz;  // above the 46 Hz floor
    std::int64_t click = 260 * kHz;
    std::int64_t env = kOne;
    const std::int64_t sweep_decay = decay_q30(millis_to_samples(28, kRateAtC3));
    const std::int64_t click_decay = decay_q30(millis_to_samples(3, kRateAtC3) + 8);
    const std::int64_t env_decay = decay_q30(millis_to_samples(170, kRateAtC3));
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t hz = 46 * kHz + sweep + click;
        phase += static_cast<std::uint32_t>((hz << 16) / rate);
        wave[static_cast<std::size_t>(i)] = (static_cast<std::int64_t>(sine_q30(phase)) * env) >> 30;
        sweep = sweep * sweep_decay >> 30;
        click = click * click_decay >> 30;
        env = env * env_decay >> 30;
    }
    fade_tail(wave, 400);
    return one_shot("kick", wave, kSamplePeak, 60);
}

ModSample make_snare() {
    const std::int64_t length = millis_to_samples(300, kRateAtC3);
    const auto rate = static_cast<std::int64_t>(kRateAtC3);
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    Noise noise{0x5EED1234u};
    std::uint32_t phase_a = 0;
    std::uint32_t phase_b = 0;
    std::int64_t tone_env = kOne;
    std::int64_t noise_env = kOne;
    std::int64_t low = 0;
    std::int64_t band = 0;
    const std::int64_t tone_decay = decay_q30(millis_to_samples(45, kRateAtC3));
    const std::int64_t noise_decay = decay_q30(millis_to_samples(75, kRateAtC3));
    for (std::int64_t i = 0; i < length; ++i) {
        phase_a += static_cast<std::uint32_t>((std::int64_t{185} << 32) / rate);
        phase_b += static_cast<std::uint32_t>((std::int64_t{330} << 32) / rate);
        const std::int64_t tone = (std::int64_t{sine_q30(phase_a)} * 3 + std::int64_t{sine_q30(phase_b)} * 2) / 5;
        const std::int64_t white = std::int64_t{noise.next()} << 15;
        low += (white - low) / 3;        // gentle low-pass takes the fizz off
        band += (low - band) / 40;       // subtract the rumble
        const std::int64_t hiss = low - band;
        wave[static_cast<std::size_t>(i)] = ((tone * tone_env >> 30) * 5 + (hiss * noise_env >> 30) * 7) / 8;
        tone_env = tone_env * tone_decay >> 30;
        noise_env = noise_env * noise_decay >> 30;
    }
    fade_tail(wave, 400);
    return one_shot("snare", wave, kSamplePeak, 54);
}

namespace {

std::vector<std::int64_t> hat_wave(std::int64_t millis, std::int64_t tau_millis, std::uint32_t seed) {
    const std::int64_t length = millis_to_samples(millis, kRateAtC3);
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    Noise noise{seed};
    std::int64_t env = kOne;
    std::int64_t low1 = 0;
    std::int64_t low2 = 0;
    const std::int64_t decay = decay_q30(millis_to_samples(tau_millis, kRateAtC3));
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t white = std::int64_t{noise.next()} << 15;
        low1 += (white - low1) / 2;
        low2 += (low1 - low2) / 2;
        const std::int64_t high = white - low2;  // keeps the top octave or so
        wave[static_cast<std::size_t>(i)] = high * env >> 30;
        env = env * decay >> 30;
    }
    fade_tail(wave, 80);
    return wave;
}

}  // namespace

ModSample make_closed_hat() { return one_shot("closed hat", hat_wave(90, 14, 0xC105EDu), kSamplePeak, 30); }

ModSample make_open_hat() { return one_shot("open hat", hat_wave(360, 95, 0x0BE11u), kSamplePeak, 30); }

ModSample make_bass() {
    std::vector<Partial> partials;
    for (std::int64_t h = 1; h <= 24; ++h) {
        const std::int64_t weight = (h % 2 == 1 ? 100 : 60) * 25 / (25 + h * h);
        partials.push_back({kBassCycles * h, static_cast<std::int32_t>(weight * 65536 / h)});
    }
    return looped("bass", additive_wave(kLoopSamples, kLoopSamples, partials), kSamplePeak, 32);
}

ModSample make_lead() {
    std::vector<Partial> partials;
    for (std::int64_t h = 1; h <= 10; ++h) {
        const std::int64_t weight = (h % 2 == 1 ? 100 : 45) * 64 / (64 + h * h);
        partials.push_back({kLeadCycles * h, static_cast<std::int32_t>(weight * 65536 / h)});
    }
    return looped("lead", additive_wave(kLoopSamples, kLoopSamples, partials), kSamplePeak, 36);
}

ModSample make_pad() {
    std::vector<Partial> partials;
    for (std::int64_t h = 1; h <= 12; ++h) {
        const std::int64_t weight = 100 * 36 / (36 + h * h);
        const auto amplitude = static_cast<std::int32_t>(weight * 65536 / h);
        partials.push_back({kPadCycles * h, amplitude});
        partials.push_back({(kPadCycles + 1) * h, amplitude});
    }
    return looped("pad", additive_wave(kPadLoopSamples, kPadLoopSamples, partials), kSamplePeak, 32);
}

ModSample make_pluck() {
    const std::int64_t length = millis_to_samples(700, kRateAtC2) / 2 * 2;
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length), 0);
    for (std::int64_t h = 1; h <= 10; ++h) {
        const std::int64_t weight = (h % 2 == 1 ? 100 : 70) * 65536 / h;
        std::int64_t env = kOne;
        const std::int64_t decay = decay_q30(millis_to_samples(320, kRateAtC2) * 3 / (2 + h));
        for (std::int64_t i = 0; i < length; ++i) {
            const std::int64_t s = sine_q30(partial_phase(kLeadCycles * h, i, kLoopSamples));
            wave[static_cast<std::size_t>(i)] += ((s * env) >> 30) * weight >> 16;
            env = env * decay >> 30;
        }
    }
    fade_tail(wave, 300);
    return one_shot("pluck", wave, kSamplePeak, 32);
}
