// Any text as a group list, and labels and steps of what it gives: no
// crash, and a list that parses is ascending without overlaps.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphs/graph_grouping.h"

using namespace qb::graphs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<double> groups;
  if (!grouplist_parse(text, &groups)) {
    if (groups.empty() || groups.size() % 2) abort();
    for (size_t i = 0; i < groups.size(); i += 2) {
      if (!(groups[i + 1] > groups[i])) abort();
      if (i && groups[i] < groups[i - 1]) abort();
    }
    GraphGrouping g;
    g.list = true;
    g.groups = groups;
    for (double v : groups) grouping_label(g, 1, v), grouping_label(g, 2, v);
    GraphGrouping s;
    s.steps = true;
    if (!grouping_steps(&s, true, groups.front(), groups.back())) {
      if (!(s.width > 0) || s.count < 1 || s.count > kMaxGraphGroups) abort();
      grouping_label(s, 2, groups.front());
    }
  }
  return 0;
}
