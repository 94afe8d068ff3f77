// GIF pictures read as films: every image of the file becomes one frame the
// size of the whole animation, composed onto a canvas with the file's
// transparency and disposal, and handed to a frame callback with its mask
// and palette.  A still picture is a film of one frame.
//
// File layout (numbers little-endian): "GIF" and three version bytes; the
// logical screen (width 2, height 2, flags 1: bit 7 a global colour table of
// 2^(bits 0-2 + 1) RGB entries follows, background index 1, aspect 1);
// then blocks: 0x21 extensions (label, sub-blocks of a size byte 1-255 and
// that many bytes, a size 0 ending them): label 0xF9 is a graphic control
// extension (size 4: flags (bit 0 transparent index present, bits 2-4
// disposal), delay in centiseconds (2), transparent index (1)); label 0xFF
// "NETSCAPE2.0" with a sub-block of 3 bytes starting 1 asks to loop; 0x2C
// images (left, top, width, height (2 each), flags (bit 7 local table, bit 6
// interlaced, bits 0-2 table size), the local table, the LZW minimum code
// size, data sub-blocks); 0x3B ends the file.  Other bytes between blocks
// are skipped; the end of the data counts as the end of the file.
//
// Composing:
//  - the canvas is as large as the screen and every image placed on it;
//    canvases of no pixel are "File format not recognised", and of more than
//    2^26 pixels out of memory;
//  - the canvas holds 8-bit indices into its own palette of 256 entries
//    until an image's colours no longer fit beside the colours still
//    visible, and 32-bit pixels 0x00BBGGRR from then to the end of the file;
//  - an image paints its pixels other than its transparent index, and marks
//    them opaque in the mask; pixels its data does not reach stay as they
//    were; indices past its colour table are black;
//  - a previous image whose control extension had the transparent bit and
//    disposal 2 or above leaves its rectangle cleared: transparent, pixel 0;
//  - interlaced images give their rows in passes from rows 0, 4, 2, 1 by
//    steps 8, 8, 4, 2.
// Every read is bounded by the data: nothing is read or painted outside the
// file or the canvas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/films/film_builder.h"

// Called once, before the first image, with the canvas size and the loop
// flag; nonzero to go on.
using PictureScreenCallback = int (*)(void* context, uint32_t width, uint32_t height, int loop);
// Called for every image with the canvas (8 bpp, stride = width, or 32 bpp,
// stride = 4 x width), the transparent index (always -1: the mask says it),
// the mask (8 bpp, nonzero = opaque) and the canvas palette (256 palette
// words 0xBBGGRR00); nonzero to go on.
using PictureFrameCallback = int (*)(void* context, const FilmImage* image, int transparent, const FilmImage* mask,
                                     const uint32_t* palette);

inline constexpr uint64_t kGifMaxCanvas = uint64_t{1} << 26;

// 1 when the file was read to its end; 0 when it is no GIF (no message), on
// a failure (the builder message says which) or when a callback refused.
int animfromgif(const uint8_t* data, size_t length, PictureScreenCallback screen, PictureFrameCallback frame,
                void* context);

// Clears the builder message and reads the picture; a failure that left no
// message becomes "File format not recognised".
int picture_load_film(const uint8_t* data, size_t length, PictureScreenCallback screen, PictureFrameCallback frame,
                      void* context);
