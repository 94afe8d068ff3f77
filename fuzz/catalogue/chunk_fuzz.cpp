// Catalogue blocks from a damaged file or another station, with symbol lists
// kept as their stored bytes (the catalogue alone).
#include "chunk_round_trip.h"

// The catalogue's hooks into the fields layer, as at the program's start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cat_install_field_services();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return chunk_fuzz::run(data, size); }
