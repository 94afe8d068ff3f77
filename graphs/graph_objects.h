// A readable list of a chart's Draw objects, one a line, for golden tests
// and for qbgraph --objects: type, box, colours, and a text's string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "graphs/layer.h"

namespace qb::graphs {

std::string graph_object_list(const std::vector<uint8_t>& file);

}  // namespace qb::graphs
