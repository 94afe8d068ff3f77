// Frame borders inside text styles: none (0), thin (1), or a counted
// border record (any other value), drawn this far outside the box and at
// this scale.  Copying a descriptor adds a reference to its record and
// releasing drops one; 0 and 1 are never records.
// Stand-in: borders count their references and draw nothing yet.
#pragma once

#include <cstdint>

struct BorderDesc {
  uint32_t border = 0;
  int32_t inset = 0;  // millipoints
  double scale = 1.0;
};

// Copies `src` (or, without one, no border, inset 0, scale 1.0) and adds a
// reference.
void border_desc_copy(BorderDesc* dst, const BorderDesc* src);
// Drops the reference; the descriptor is left with no border.
void border_desc_release(BorderDesc* desc);
void shared_block_addref(uint32_t border);
void shared_block_release(uint32_t border);
// The references a record has (tests).
uint32_t shared_block_refs(uint32_t border);
