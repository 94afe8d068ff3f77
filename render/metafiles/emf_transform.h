// Metafile pictures through a transformation matrix.
//
// emf_transform plays an enhanced metafile picture (the enhanced flag set)
// through the matrix (a, b, c, d, e, f), (x, y) -> (a x + c y + e,
// b x + d y + f), into a new enhanced metafile freed with emf_delete
// (render/metafiles/emf_merge.h).
//
// When b and c are both 0 the picture is played into its bounds rectangle
// scaled and moved: left and right times a, top and bottom times d (each
// truncated), then e and f (truncated) added; the new picture's bounds are
// that rectangle, so a = d = 2 with no move doubles them.  Otherwise every
// point goes through the matrix and the bounds are those of what was drawn.
//
// A Windows metafile (plain or placeable) is turned into an enhanced one
// first (render/metafiles/wmf_play.h).  Damaged bytes give "BadEmf".
#pragma once

#include <cstdint>

#include "host/base/error.h"

struct EmfPicture;

Err emf_transform(const void* bytes, uint32_t length, int enhanced, double a, double b, double c, double d, double e,
                  double f, EmfPicture** out);
