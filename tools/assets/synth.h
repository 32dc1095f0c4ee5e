// Fixed-point synthesis of the module's 8-bit samples: drums and stabs as one-shots, bass, lead
// and pad as seamless loops, with filters, clipping and envelopes built in. Integer maths only, so every build writes
// the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "mod_writer.h"

// Playback rates (Hz) of a sample at C-2 (period 428) and at C-3 (period 214) on a PAL clock.
constexpr double kRateAtC2 = 7093789.2 / (2 * 428);
constexpr double kRateAtC3 = 7093789.2 / (2 * 214);

// A looped wave is kLoopSamples long; a partial of it makes a whole number of cycles over
// the loop, so the loop closes exactly. The cycle counts tune C-2 to the pitch named.
constexpr int kLoopSamples = 2534;
constexpr int kBassCycles = 20;  // C-2 plays 65.41 Hz (C2)
constexpr int kLeadCycles = 80;  // C-2 plays 261.63 Hz (C4)
constexpr int kPadLoopSamples = 12702;
constexpr int kPadCycles = 200;  // two saws of 200 and 201 cycles: C-2 plays 130.81 Hz (C3), beating slowly

// sin(2 pi phase / 2^32) in Q30.
std::int32_t sine_q30(std::uint32_t phase);

// Our own noise: xorshift32, never seeded with 0.
struct Noise {
    std::uint32_t state;
    std::int32_t next();  // uniform in -32768..32767
};

struct Partial {
    std::int64_t cycles;      // whole cycles per `period` samples of additive_wave
    std::int32_t amplitude;   // relative weight (any scale; the wave is normalised)
    std::uint32_t phase = 0;  // start phase, a fraction of 2^32
};

// Sum of sines over `length` samples; partial cycles are counted per `period` samples.
std::vector<std::int64_t> additive_wave(int length, int period, const std::vector<Partial>& partials);

// Scales the wave so that its largest magnitude is `peak` (1..127), rounds, and puts the two
// leading zero bytes in front.
std::vector<std::int8_t> to_sample_data(const std::vector<std::int64_t>& wave, int peak);

// The instruments. The drums and the crash are built for playing at C-3; bass, lead, pad
// (looped), pluck and the chord stabs (one-shots) are tuned at C-2.
ModSample make_kick();
ModSample make_snare();
ModSample make_closed_hat();
ModSample make_open_hat();
ModSample make_crash();
constexpr int kBassVolume = 24;  // the bass sample's own volume, the level it plays at in the themes
ModSample make_bass();
ModSample make_lead();
ModSample make_pad();
ModSample make_pluck();
ModSample make_minor_stab();  // C-2 plays C minor (C4, E flat 4, G4)
ModSample make_major_stab();  // C-2 plays C major
