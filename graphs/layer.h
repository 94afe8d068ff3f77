// The graphs layer's namespace, qb::graphs, and the layers it may call, all
// of those below it (docs/architecture.md).  Every file of the layer
// includes this header, so that it names the lower layers' functions
// and types as it did before they had namespaces of their own; the
// layers still at global scope need no line here.
#pragma once

namespace qb::transfer {}
namespace qb::net {}

namespace qb::graphs {
using namespace qb::net;
using namespace qb::transfer;
}  // namespace qb::graphs
