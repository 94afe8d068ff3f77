// Palettes shared between the frames of films.
//
// A palette is its size word (the number of entries in the low 30 bits; the
// two top bits are flags that take part in comparison) and its entries,
// palette words 0xBBGGRR00.  Equal palettes (same size word, same entries)
// are held once in a process-wide list and counted by their users, so that
// the frames of an animation, which mostly share one palette, store it once.
#pragma once

#include <cstdint>

struct SharedPalette {
  SharedPalette* next;  // the process-wide list
  uint32_t uses;
  uint32_t size_word;
  // The entries follow the record.
  uint32_t count() const { return size_word & 0x3FFFFFFFu; }
  const uint32_t* entries() const { return reinterpret_cast<const uint32_t*>(this + 1); }
  uint32_t* entries() { return reinterpret_cast<uint32_t*>(this + 1); }
};

// The shared palette holding `words`, its use count raised (a new palette
// with one use when none is equal); null with the builder message (context
// "palcreate") when out of memory.
SharedPalette* palcreate(const uint32_t* words, uint32_t size_word);
// Gives up one use; the last use unlinks and frees the palette.  Nulls the
// reference; a null reference is left alone.
void palrelease(SharedPalette** palette);
// How many distinct palettes are held now (tests).
int palette_list_length();
