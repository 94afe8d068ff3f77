// Any text as a palette file of each accepted type: a load either fails
// and keeps the list, or gives entries; every colour index then answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graphs/graph_palette.h"

using namespace qb::graphs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int type : {0xFFF, 0xDFE, 0xFED, 0x123}) {
    GraphColourList list;
    list.entries = {1, 2, 3};
    if (graph_palette_load(&list, type, text)) {
      if (list.entries.size() != 3) abort();
      continue;
    }
    for (int32_t i = -2; i < 40; i++) {
      uint32_t fill = 0, outline = 0;
      (void)list.colour(i);
      graph_series_colours(list, i & 3, i, &fill, &outline);
    }
  }
  return 0;
}
