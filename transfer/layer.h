// qb::transfer, the namespace of the transfer/ layer, and the
// layers it may call: all of those below it (docs/architecture.md).
// Every file of the layer includes this header, so that it names the
// functions and types of the namespaced layers below as it did before
// they had namespaces of their own.
#pragma once

// Below it and still at global scope: platform/, host/, fields/, catalogue/,
// storage/, sql/lookup/, language/, sql/, recordsets/, desktop/,
// language/windows/, render/.

namespace qb::layouts {}
namespace qb::dbwindows {}
namespace qb::recordviews {}

namespace qb::transfer {
using namespace qb::recordviews;
using namespace qb::dbwindows;
using namespace qb::layouts;
}  // namespace qb::transfer
