// 32-bit address words.
//
// The desktop's blocks (window definitions, icon data, menus) keep
// addresses in 32-bit words: the text buffer of an indirected icon, its
// validation string, the sprite area of a window.  Pointers do not fit, so
// such a word names a registered region of memory and an offset in it:
//     bits 31..20  region number, 1 to 4094
//     bits 19..0   offset in the region (regions are at most 1 MB)
// Words of region 0 (among them 0 and 1, which mean "none" in those blocks)
// and of region 4095 (among them -1) never resolve.
//
// Resolving checks the region and the offset, and says how many bytes lie
// between the address and the end of its region, so every use of such a
// word is bounded.  The regions are the program's data: the turn of the
// desktop's global mutex guards them; there is no lock of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/base/error.h"

using Addr32 = uint32_t;

constexpr unsigned kAddr32OffsetBits = 20;
constexpr size_t kAddr32MaxRegion = size_t{1} << kAddr32OffsetBits;

// Registers `size` bytes at `base` (size at most 1 MB).  The error "flex2"
// when every region number is in use, "Addr32Big" when the region is too
// large.
Err addr32_region_add(void* base, size_t size, uint32_t* region_out);
// Moves or resizes a region (a block that grew); false for an unknown region.
bool addr32_region_move(uint32_t region, void* base, size_t size);
// Forgets a region; its words no longer resolve.
void addr32_region_remove(uint32_t region);

// The word for `offset` bytes into `region` (the offset must lie inside).
Addr32 addr32_make(uint32_t region, size_t offset);
// The address a word names, or null when it names no live region or lies
// outside it.  `room` (optional) receives the bytes from there to the end of
// the region.
char* addr32_resolve(Addr32 word, size_t* room = nullptr);
// The word for a pointer into a live region, or 0 when it lies in none.
Addr32 addr32_find(const void* pointer);
