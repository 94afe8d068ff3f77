// Stand-in for the metafile services of rendering until metafiles are drawn and written: merging refuses.
//
// emf_merge plays two metafile pictures (each flagged when it is an
// enhanced metafile) into one new enhanced metafile; emf_get_bits copies
// its bytes (or, without a buffer, gives their size); emf_delete frees it.
// Here no metafile can be made: emf_merge fails with "NoEmfMerge".
#pragma once

#include <cstdint>

#include "host/error.h"

struct EmfPicture;

Err emf_merge(const void* a, uint32_t a_length, int a_plain, const void* b, uint32_t b_length, int b_plain,
              EmfPicture** merged_out);
Err emf_get_bits(EmfPicture* picture, uint32_t* size_out, void* buffer);
void emf_delete(EmfPicture* picture);
