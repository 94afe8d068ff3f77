// Stand-in for the metafile transform of rendering until metafiles are drawn and written: it refuses.
//
// emf_transform plays a metafile picture (flagged when it is an enhanced
// metafile) through the matrix (a, b, c, d, e, f), (x, y) -> (a x + c y + e,
// b x + d y + f), into a new enhanced metafile, freed with emf_delete
// (render/emf_merge.h).  Here no metafile can be made: "NoEmfTransform".
#pragma once

#include <cstdint>

#include "host/error.h"

struct EmfPicture;

Err emf_transform(const void* bytes, uint32_t length, int enhanced, double a, double b, double c, double d, double e,
                  double f, EmfPicture** out);
