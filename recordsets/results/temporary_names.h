// Names for the temporary files of record sets (stored rows, sort runs).
#pragma once

#include <string>

#include "host/base/error.h"

// A name that nothing has yet in a folder of the user's own inside the
// host's temporary folder (made owner-only, or found so and owned by
// them: nobody else can put a file or a link at the name, nor read what
// goes there), its leaf beginning with `prefix`.  "NoTmpDir" when the
// folder cannot be made.
Err temporary_name(const char* prefix, std::string* out);
