// Catalogue blocks from a damaged file or another station, with symbol lists
// kept as their stored bytes (the catalogue alone).
#include "chunk_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return chunk_fuzz::run(data, size); }
