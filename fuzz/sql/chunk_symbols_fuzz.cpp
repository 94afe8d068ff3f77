// Catalogue blocks from a damaged file or another station, with symbol lists
// decoded and encoded again by the query compiler, as the program does.
#include "../catalogue/chunk_round_trip.h"
#include "sql/symbols/catalogue_symbols.h"

// The hooks of the program's start-up: the catalogue's into the fields
// layer, the query compiler's symbol lists into the catalogue.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cat_install_field_services();
  sql_install_catalogue_symbols();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return chunk_fuzz::run(data, size); }
