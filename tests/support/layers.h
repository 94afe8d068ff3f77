// The test programs test every layer from outside it: each test file
// names any layer's functions and types without its namespace, as the
// layers' own files do.  Precompiled into every test file, with
// file_namespace.h (tests/CMakeLists.txt).
#pragma once

namespace qb::layouts {}
namespace qb::dbwindows {}
namespace qb::recordviews {}
namespace qb::transfer {}
namespace qb::net {}
namespace qb::graphs {}
namespace qb::shell {}

using namespace qb::layouts;
using namespace qb::dbwindows;
using namespace qb::recordviews;
using namespace qb::transfer;
using namespace qb::net;
using namespace qb::graphs;
using namespace qb::shell;
