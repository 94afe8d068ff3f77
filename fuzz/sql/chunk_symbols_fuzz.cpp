// Catalogue blocks from a damaged file or another station, with symbol lists
// decoded and encoded again by the query compiler, as the program does.
#include "../catalogue/chunk_round_trip.h"
#include "sql/catalogue_symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (sql_install_catalogue_symbols(), true);
  (void)installed;
  return chunk_fuzz::run(data, size);
}
