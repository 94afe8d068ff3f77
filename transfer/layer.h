// The transfer layer's namespace, qb::transfer, and the layers it may call, all
// of those below it (docs/architecture.md).  Every file of the layer
// includes this header, so that it names the lower layers' functions
// and types as it did before they had namespaces of their own; the
// layers still at global scope need no line here.
#pragma once

namespace qb::transfer {
}  // namespace qb::transfer
