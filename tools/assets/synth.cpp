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

namespace {

constexpr std::int64_t kHz = 1 << 16;  // frequencies in Q16 Hz

// A Chamberlin state-variable filter in Q30, run twice a sample: `f` is 2 sin(pi fc / 2 rate),
// `damp` is 1 / Q. It is stable while f < 2 - damp, so f is held well inside that.
struct Filter {
    std::int64_t low = 0, band = 0, high = 0;
    std::int64_t f = 0, damp = kOne;
    void tune(std::int64_t cutoff_hz, std::int64_t rate, std::int64_t q_damp) {
        damp = q_damp;
        f = 2 * std::int64_t{sine_q30(static_cast<std::uint32_t>((cutoff_hz << 30) / rate))};
        f = std::min(f, (2 * kOne - damp) / 2);
    }
    void step(std::int64_t in) {
        for (int k = 0; k < 2; ++k) {
            low += band * f >> 30;
            high = in - low - (band * damp >> 30);
            band += high * f >> 30;
        }
    }
};

// A soft clip, tanh's Pade form, in Q30: loud hits get round shoulders, not flat tops.
std::int64_t saturate(std::int64_t x) {
    x = std::clamp(x, -5 * kOne / 2, 5 * kOne / 2);
    const std::int64_t x2 = x * x >> 30;
    return x * ((27 * kOne + x2) >> 10) / ((27 * kOne + 9 * x2) >> 10);
}

std::uint32_t phase_step(std::int64_t hz_q16, std::int64_t rate) {
    return static_cast<std::uint32_t>((hz_q16 << 16) / rate);
}

// A drum's sample count and rate: the drums are built for C-3.
std::int64_t drum_rate() { return static_cast<std::int64_t>(kRateAtC3); }
std::int64_t drum_samples(std::int64_t millis) { return millis_to_samples(millis, kRateAtC3); }

// Cymbal metal: six square waves at the classic drum machine's inharmonic ratios, summed.
std::int64_t metal(std::array<std::uint32_t, 6>& phases, std::int64_t rate) {
    static constexpr std::array<std::int64_t, 6> kHzs = {205, 304, 370, 523, 540, 800};
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < phases.size(); ++k) {
        phases[k] += phase_step(kHzs[k] * 2 * kHz, rate);
        sum += (phases[k] < 0x80000000u ? kOne : -kOne) / 6;
    }
    return sum;
}

// Hats and cymbals: metal and noise through a high-pass, with a decay of `tau_millis`.
std::vector<std::int64_t> cymbal_wave(std::int64_t millis, std::int64_t tau_millis, std::int64_t cutoff_hz,
                                      int noise_share, std::uint32_t seed) {
    const std::int64_t length = drum_samples(millis), rate = drum_rate();
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    Noise noise{seed};
    std::array<std::uint32_t, 6> phases{};
    Filter hp, hp2;
    hp.tune(cutoff_hz, rate, kOne * 5 / 4);
    hp2.tune(cutoff_hz, rate, kOne * 5 / 4);
    std::int64_t env = kOne;
    const std::int64_t decay = decay_q30(drum_samples(tau_millis) + 8);
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t n = std::int64_t{noise.next()} << 15;
        const std::int64_t mix = (metal(phases, rate) * (8 - noise_share) + n * noise_share) / 8;
        hp.step(mix);
        hp2.step(hp.high);
        // A two-millisecond rise keeps the stick's click without a step; the clip rounds off the
        // metal's spikes so the hit is dense rather than one peak.
        const std::int64_t rise = std::min<std::int64_t>(i, 32);
        wave[static_cast<std::size_t>(i)] = saturate(2 * (hp2.high * env >> 30) * rise / 32);
        env = env * decay >> 30;
    }
    fade_tail(wave, static_cast<std::size_t>(length / 8));
    return wave;
}

// A partial's weight through a resonant low-pass at harmonic `cutoff` (Q16 harmonics):
// flat below, falling with the fourth power above, a bump of `resonance`/64 at the corner.
std::int64_t low_pass_weight(std::int64_t h, std::int64_t cutoff, std::int64_t resonance) {
    const std::int64_t c2 = cutoff * cutoff >> 16, h2 = (h * h) << 16;
    const std::int64_t c4 = c2 * c2 >> 16, h4 = h2 * h2 >> 16;
    const std::int64_t base = (c4 << 16) / (c4 + h4 + 1);
    const std::int64_t d = (h << 16) - cutoff;
    const std::int64_t near = d * d >> 16;
    const std::int64_t bump = resonance * 1024 * 65536 / (65536 + 4 * near);
    return base + bump;
}

struct Voice {
    std::int64_t cycles;  // per `period` samples
    std::int64_t weight;  // Q16
};

// A tone whose brightness falls during its first `attack` samples: each harmonic of each voice
// through a low-pass whose corner glides from `open` to `closed` harmonics (Q16). `attack` is a
// whole number of periods, so from there on the wave repeats every `period` samples.
std::vector<std::int64_t> swept_wave(const std::vector<Voice>& voices, int harmonics, std::int64_t period,
                                     std::int64_t attack, std::int64_t length, std::int64_t open, std::int64_t closed,
                                     std::int64_t resonance, std::int64_t (*shape)(std::int64_t h)) {
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length), 0);
    std::vector<std::int64_t> weights(static_cast<std::size_t>(harmonics) + 1);
    for (std::int64_t i = 0; i < length; ++i) {
        const std::int64_t left = std::max<std::int64_t>(attack - i, 0);
        const std::int64_t sweep =
            ((left << 16) / std::max<std::int64_t>(attack, 1)) * left / std::max<std::int64_t>(attack, 1);
        const std::int64_t cutoff = closed + ((open - closed) * sweep >> 16);
        if (i <= attack || i == 0) {
            for (int h = 1; h <= harmonics; ++h) {
                weights[static_cast<std::size_t>(h)] = low_pass_weight(h, cutoff, resonance) * shape(h) >> 16;
            }
        }
        std::int64_t sum = 0;
        for (const Voice& v : voices) {
            for (int h = 1; h <= harmonics; ++h) {
                const std::int64_t s = sine_q30(partial_phase(v.cycles * h, i, period));
                sum += (s * weights[static_cast<std::size_t>(h)] >> 16) * v.weight >> 16;
            }
        }
        wave[static_cast<std::size_t>(i)] = sum;
    }
    return wave;
}

std::int64_t saw_shape(std::int64_t h) { return 65536 / h; }
// Odd harmonics strong, even ones at a third: between a square and a saw, hollow and bright.
std::int64_t reed_shape(std::int64_t h) { return (h % 2 == 1 ? 65536 : 21845) / h; }

// A looped tone: the swept attack, then a loop of one period.
ModSample swept_loop(const char* name, const std::vector<Voice>& voices, int harmonics, std::int64_t period,
                     std::int64_t attack_periods, std::int64_t open, std::int64_t closed, std::int64_t resonance,
                     std::int64_t (*shape)(std::int64_t), std::uint8_t volume) {
    const std::int64_t attack = period * attack_periods;
    ModSample s =
        one_shot(name, swept_wave(voices, harmonics, period, attack, attack + period, open, closed, resonance, shape),
                 kSamplePeak, volume);
    s.loop_start = 2 + static_cast<std::size_t>(attack);
    s.loop_length = static_cast<std::size_t>(period);
    return s;
}

}  // namespace

// The kick, 200 ms: a click of band-passed noise that dies in 8 ms over a sine body whose pitch
// falls from 250 Hz to 68 Hz within the first 30 ms, held for 40 ms and then decaying, the two
// driven into a soft clip so the hit is loud without a sharp peak.
ModSample make_kick() {
    const std::int64_t length = drum_samples(200), rate = drum_rate();
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    Noise noise{0x4B1C4u};
    Filter click_filter;
    click_filter.tune(3500, rate, kOne);
    std::uint32_t phase = 0;
    std::int64_t sweep = 182 * kHz, body = kOne;
    const std::int64_t sweep_decay = decay_q30(drum_samples(9));
    const std::int64_t body_decay = decay_q30(drum_samples(55));
    const std::int64_t hold = drum_samples(40), click_length = drum_samples(8);
    for (std::int64_t i = 0; i < length; ++i) {
        phase += phase_step(68 * kHz + sweep, rate);
        click_filter.step(std::int64_t{noise.next()} << 15);
        const std::int64_t tone = std::int64_t{sine_q30(phase)} * body >> 30;
        const std::int64_t click = std::max<std::int64_t>(0, click_length - i) * kOne / click_length;
        const std::int64_t snap = (click_filter.band * click >> 30) * 3 / 4;
        wave[static_cast<std::size_t>(i)] = saturate((tone + snap) * 8 / 5);
        sweep = sweep * sweep_decay >> 30;
        if (i >= hold) body = body * body_decay >> 30;
    }
    fade_tail(wave, static_cast<std::size_t>(drum_samples(30)));
    return one_shot("kick", wave, kSamplePeak, 64);
}

// The snare: a body of two falling tones, three quick bursts of band-passed noise like hands
// clapping together, then the noise's tail.
ModSample make_snare() {
    const std::int64_t length = drum_samples(320), rate = drum_rate();
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length));
    Noise noise{0x5EED1234u};
    Filter band;
    band.tune(2600, rate, kOne * 7 / 10);
    std::uint32_t phase_a = 0, phase_b = 0;
    std::int64_t tone_env = kOne, tail_env = kOne * 3 / 5, fall = 40 * kHz;
    const std::int64_t tone_decay = decay_q30(drum_samples(55));
    const std::int64_t tail_decay = decay_q30(drum_samples(95));
    const std::int64_t fall_decay = decay_q30(drum_samples(15));
    const std::int64_t burst = drum_samples(9);
    for (std::int64_t i = 0; i < length; ++i) {
        phase_a += phase_step(180 * kHz + fall, rate);
        phase_b += phase_step(310 * kHz + fall, rate);
        const std::int64_t tone = (std::int64_t{sine_q30(phase_a)} * 3 + std::int64_t{sine_q30(phase_b)} * 2) / 5;
        band.step(std::int64_t{noise.next()} << 15);
        const std::int64_t noise_part = band.band + band.low / 4;
        // The clap: envelopes restarting at 0, 1 and 2 bursts, each falling over a burst, over
        // the tail.
        std::int64_t clap = 0;
        if (i < 3 * burst) clap = kOne - kOne * (i % burst) / burst;
        const std::int64_t env = std::max(clap, tail_env);
        wave[static_cast<std::size_t>(i)] = saturate(((tone * tone_env >> 30) * 6 + (noise_part * env >> 30) * 5) / 7);
        tone_env = tone_env * tone_decay >> 30;
        tail_env = tail_env * tail_decay >> 30;
        fall = fall * fall_decay >> 30;
    }
    fade_tail(wave, 500);
    return one_shot("snare", wave, kSamplePeak, 60);
}

ModSample make_closed_hat() { return one_shot("closed hat", cymbal_wave(70, 16, 2800, 3, 0xC105EDu), kSamplePeak, 40); }

ModSample make_open_hat() { return one_shot("open hat", cymbal_wave(420, 120, 2600, 3, 0x0BE11u), kSamplePeak, 36); }

// The crash: mostly noise over the metal, bright, ringing for over a second.
ModSample make_crash() { return one_shot("crash", cymbal_wave(1500, 420, 2200, 6, 0xC4A5u), kSamplePeak, 40); }

// The bass: a saw and a square under one low-pass whose corner closes from the 16th harmonic to
// the 4th in a tenth of a second, with a little resonance: a round body with a bite at each note.
ModSample make_bass() {
    return swept_loop("bass", {{kBassCycles, 65536}}, 24, kLoopSamples, 1, 16 * 65536, 4 * 65536, 20, reed_shape,
                      kBassVolume);
}

// The lead: three saws a few cents apart, bright at the start of the note and settling to a
// warm sustain; the loop carries the saws' slow beating, so a held note shimmers without vibrato.
ModSample make_lead() {
    return swept_loop("lead", {{kLeadCycles - 1, 14000}, {kLeadCycles, 65536}, {kLeadCycles + 1, 14000}}, 14,
                      kLoopSamples, 1, 14 * 65536, 5 * 65536, 18, saw_shape, 40);
}

ModSample make_pad() {
    std::vector<Partial> partials;
    for (std::int64_t h = 1; h <= 12; ++h) {
        const std::int64_t weight = 100 * 36 / (36 + h * h);
        const auto amplitude = static_cast<std::int32_t>(weight * 65536 / h);
        partials.push_back({(kPadCycles - 1) * h, amplitude * 3 / 4});
        partials.push_back({kPadCycles * h, amplitude});
        partials.push_back({(kPadCycles + 1) * h, amplitude * 3 / 4});
    }
    return looped("pad", additive_wave(kPadLoopSamples, kPadLoopSamples, partials), kSamplePeak, 40);
}

ModSample make_pluck() {
    const std::int64_t length = millis_to_samples(700, kRateAtC2) / 2 * 2;
    std::vector<std::int64_t> wave(static_cast<std::size_t>(length), 0);
    for (std::int64_t h = 1; h <= 12; ++h) {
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
    return one_shot("pluck", wave, kSamplePeak, 30);
}

namespace {

// A chord stab on C-2 (C4): root, third and fifth, each two saws a few cents apart, under a
// low-pass that closes over the first half second; the level falls slowly, so a stab rings
// into the next one and the chord is heard whole.
ModSample chord_stab(const char* name, std::int64_t third_ratio) {
    constexpr std::int64_t kPeriod = kLoopSamples * 100;
    constexpr std::int64_t kRoot = kLeadCycles * 100;
    const std::int64_t third = kRoot * third_ratio / 1'000'000, fifth = kRoot * 1'498'307 / 1'000'000;
    std::vector<Voice> voices;
    for (std::int64_t root : {kRoot, third, fifth}) {
        voices.push_back({root - 12, 40000});
        voices.push_back({root + 12, 40000});
    }
    const std::int64_t length = millis_to_samples(1100, kRateAtC2) / 2 * 2;
    std::vector<std::int64_t> wave =
        swept_wave(voices, 8, kPeriod, millis_to_samples(450, kRateAtC2), length, 10 * 65536, 3 * 65536, 12, saw_shape);
    std::int64_t env = kOne;
    const std::int64_t decay = decay_q30(millis_to_samples(380, kRateAtC2));
    for (std::int64_t& v : wave) {
        v = v * env >> 30;
        env = env * decay >> 30;
    }
    fade_tail(wave, static_cast<std::size_t>(millis_to_samples(150, kRateAtC2)));
    return one_shot(name, wave, kSamplePeak, 48);
}

}  // namespace

ModSample make_minor_stab() { return chord_stab("minor stab", 1'189'207); }
ModSample make_major_stab() { return chord_stab("major stab", 1'259'921); }
