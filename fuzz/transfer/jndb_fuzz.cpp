// Any bytes as a "JnDb" file: the header, both chains, the descriptions,
// the form, the type scan and every record (the first thousand) read and
// decoded, or the format's error; never a read outside the bytes or an
// endless chain.
#include <cstdint>
#include <memory>
#include <vector>

#include "transfer/jndb_format.h"

using namespace qb::transfer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<ForeignReader> reader;
  if (jndb_open_reader(std::make_unique<MemoryByteSource>(std::vector<uint8_t>(data, data + size)), "fuzz.jdb",
                       &reader))
    return 0;
  std::vector<uint8_t> bytes;
  std::vector<ForeignValue> values;
  for (int32_t n = 0; n < reader->record_count() && n < 1000; ++n)
    if (!reader->read_record(n, &bytes)) reader->decode(&bytes, &values).ignore();
  return 0;
}
