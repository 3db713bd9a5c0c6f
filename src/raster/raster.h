// The software rasteriser: the triangle fillers, the winding test and the scaled copy
// of the demo's frames. (Recordings and screenshots scale the frames they keep with
// capture's own copy, ScaleFrameTo4By3.)
//
// Every buffer here is 320 columns x 200 rows of palette indices, pixel (x, y) at
// offset y * 320 + x. Nothing is ever written outside its 64000 bytes.
#pragma once

#include <cstdint>

// The buffer's shape.
constexpr int32_t kRowLength = 320;   // bytes a row
constexpr int32_t kLastColumn = 319;
constexpr int32_t kLastRow = 199;

// Paints the solid triangle (x1, y1), (x2, y2), (x3, y3) in `colour` into `target`,
// clipped to the buffer. Built for corners whose coordinate differences fit in a
// signed 16-bit value.
void FillTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                  uint8_t colour, uint8_t* target);

// The same bytes as FillTriangle, painted the plain way: the rows walked one by one,
// each span written with naturally aligned stores in address order (a byte head, a
// 16-bit head, 32-bit stores, 16-bit and byte tails). What the benchmarks set
// FillTriangle against.
void FillTriangleAlignedStores(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3,
                               int16_t y3, uint8_t colour, uint8_t* target);

// Whether FillTriangle takes these corners as they are: each fits in 16 bits and no
// two are more than 32767 apart in x or in y.
bool FitsFillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// FillTriangle for corners anywhere in the 32-bit range. Corners that fit in 16 bits
// and lie no more than 32767 apart in x and in y go to FillTriangle unchanged; any
// other triangle paints, on each row of the buffer, the span from floor(lo + 0.5) to
// floor(hi + 0.5) of its exact edge positions lo and hi on that row, clipped to the
// buffer: its visible part is exactly what the whole triangle covers.
void FillLargeTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       uint8_t colour, uint8_t* target);

// Twice the signed area of the triangle, in 32-bit two's-complement arithmetic:
// positive when the corners run clockwise on the screen (y down), negative when
// counter-clockwise, 0 when they lie on one line.
int32_t TriangleOrientation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                            int32_t y3);

// Copies the whole W x H source (row length W, W * H <= 65536), scaled, into the
// destination rectangle with inclusive corners (X1, Y1) and (X2, Y2), given in either
// order (swapped corners mirror the copy), clipped to the destination.
void StretchBlit(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, const uint8_t* source,
                 uint16_t W, uint16_t H, uint8_t* destination);
