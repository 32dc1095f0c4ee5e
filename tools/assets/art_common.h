// Integer drawing kit for the generated art: palettes as ramps, hashed noise, dithering, shapes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Light, coverage and noise values are fixed point with 12 fraction bits: 0..4096 is 0..1.
constexpr int32_t one = 4096;

struct Rgb {
    int32_t r, g, b;  // 6-bit components 0..63
};

using Palette6 = std::array<uint8_t, 768>;

struct Art {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    Palette6 palette{};
};

struct Ramp {
    int32_t start;
    int32_t count;
};

void set_colour(Palette6& palette, int32_t index, Rgb colour);
Rgb colour_of(const Palette6& palette, int32_t index);
// Fills count entries from start by straight lines through evenly spaced keys, rounding to nearest.
void set_ramp(Palette6& palette, Ramp ramp, std::initializer_list<Rgb> keys);
// Luminance in units of 1/1000 of a 6-bit step (0.299 R + 0.587 G + 0.114 B).
int32_t luminance(Rgb colour);

int32_t clamp32(int32_t v, int32_t lo, int32_t hi);
int64_t isqrt(int64_t v);
// Hermite smoothstep of x between edge0 and edge1, result 0..one.
int32_t smoothstep(int32_t edge0, int32_t edge1, int32_t x);
int32_t lerp(int32_t a, int32_t b, int32_t t);  // t in 0..one

uint32_t hash32(int32_t x, int32_t y, uint32_t seed);
// Value noise at a point given in lattice units with 8 fraction bits; result 0..one-1.
int32_t value_noise(int32_t x8, int32_t y8, uint32_t seed);
// Several octaves, each twice the frequency and half the weight; result 0..one-1.
int32_t fractal_noise(int32_t x8, int32_t y8, int32_t octaves, uint32_t seed);
// Ridged octaves: creases where the noise crosses its middle; result 0..one-1.
int32_t ridged_noise(int32_t x8, int32_t y8, int32_t octaves, uint32_t seed);

int32_t bayer8(int32_t x, int32_t y);  // 0..63
// Maps light 0..one into a ramp with an ordered dither that never leaves the ramp.
uint8_t dither(Ramp ramp, int32_t light, int32_t x, int32_t y);
uint8_t ramp_index(Ramp ramp, int32_t light);  // nearest entry, no dither
// Like dither, but only between a few evenly spaced entries of the ramp: flat bands of tone.
uint8_t dither_bands(Ramp ramp, int32_t bands, int32_t light, int32_t x, int32_t y);

// Angle of (x, y) in 1/65536 turns, 0..65535, counter-clockwise from +x with y up.
int32_t angle16(int32_t x, int32_t y);
// Sine of an angle in 1/65536 turns, times one.
int32_t sin16(int32_t angle);
int32_t cos16(int32_t angle);

// An indexed image as the bytes of an 8-bit RGB PNG, each pixel as a scale x scale block;
// empty when libpng fails.
std::vector<uint8_t> preview_png(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                                 const Palette6& palette, int32_t scale);
