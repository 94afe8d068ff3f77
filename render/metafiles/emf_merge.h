// Joining metafile pictures into one enhanced metafile.
//
// emf_join copies the records of two enhanced metafiles, first then second,
// into one new enhanced metafile, each picture's records kept between a
// save and a restore of the drawing state so that one cannot change how the
// other draws.  The second picture's object slots are moved past the
// first's so their objects never collide; stock objects keep their numbers.
// The new header counts the records and bytes, takes the union of the two
// bounds and frames, the larger handle count, and the first picture's
// device sizes.  A Windows (not enhanced) metafile is left out, as is its
// place in the union.  Palettes held in the end records are not carried.
//
// A damaged picture (no readable header, a record shorter than 8 bytes or
// not a multiple of 4, a record running past the data or the header's byte
// count, no end record) fails with "BadEmf", as does a join whose object
// slots would not fit the header's 16-bit handle count; nothing outside
// the given bytes is read.
//
// emf_merge makes the same join as a picture handle, a Windows metafile
// joining as the enhanced metafile it converts to (render/metafiles/wmf_play.h; one
// that does not convert is left out): emf_get_bits copies
// its bytes (or, without a buffer, gives their size); emf_delete frees it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"

struct EmfPicture;

Err emf_join(const uint8_t* a, uint32_t a_length, bool a_enhanced, const uint8_t* b, uint32_t b_length,
             bool b_enhanced, std::vector<uint8_t>* out);

Err emf_merge(const void* a, uint32_t a_length, int a_enhanced, const void* b, uint32_t b_length, int b_enhanced,
              EmfPicture** merged_out);
Err emf_get_bits(EmfPicture* picture, uint32_t* size_out, void* buffer);
void emf_delete(EmfPicture* picture);
// A picture handle holding these enhanced metafile bytes.
EmfPicture* emf_picture_make(std::vector<uint8_t> bytes);
