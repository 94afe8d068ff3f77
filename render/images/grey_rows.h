// Spreading rows of grey samples into 24-bit pixels: each grey byte becomes
// three equal bytes (blue, green, red alike).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `count` pixels (3 x count bytes) at `bgr` from `count` grey bytes.
// `streaming` is for output larger than the caches: the bytes then go to
// memory without first reading the lines they land in; call
// grey_rows_done() once all such rows are written.  The areas must not
// overlap.
void grey_row_to_bgr(const uint8_t* grey, uint8_t* bgr, size_t count, bool streaming);
// Makes rows written with `streaming` visible to every reader.
void grey_rows_done();
