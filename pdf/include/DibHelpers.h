// Small helpers for device-independent bitmaps on their way into a PDF image: where the
// colour table lies, colour tables as RGB triplets, and rows in top-down order.
#pragma once

#include <win/gdirecords.h>

// The colour table of a DIB held in memory: the header's address plus biSize.
const BYTE* DibColorTable(const BITMAPINFOHEADER* header);

// Packs `count` colour-table entries (B, G, R, reserved; 0x00RRGGBB read as little-endian
// words) in place into `count` triplets R, G, B from the start of the buffer. Returns
// 3 x count.
int PackRgbTriplets(void* values, WORD count);

// Reverses the order of `rows` rows of `rowBytes` bytes in place.
void FlipDibRows(BYTE* bits, int rowBytes, int rows);
