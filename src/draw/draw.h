// Scaler and block copies on 320-wide surfaces of one byte per pixel.
#pragma once

#include <cstdint>

// Fills all 64,000 bytes of frame from the window (x, y, w, h) of a 320-wide source:
// frame[r][c] = source[(y + floor(max(r-1,0) h / 200)) * 320 + x + floor(max(c-1,0) w / 320)].
void stretch_window(uint8_t* frame, const uint8_t* source, int32_t x, int32_t y, int32_t w, int32_t h);

// Copies a packed w x h block to (x, y) of a 320-wide destination, no clipping.
void blit_block(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* destination, const uint8_t* source);

// As blit_block, but a source byte of 0 leaves the destination byte as it is.
void blit_block_keyed(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* destination, const uint8_t* source);
