// The file system as the program sees it: names are the program's Latin-1
// text, converted to UTF-8 (the names on disc) on the way down and back on
// the way up.  Every file operation of the host services goes through it;
// whatever file system is in place underneath (the host's, or a test's
// fault-injecting one, platform/fs.h) sees UTF-8 names only.
//
// A name read from a folder that Latin-1 cannot hold is left out of the
// folder's list: the program could not name that file again.
#pragma once

#include <string>

#include "host/base/error.h"
#include "platform/fs.h"

FileSystem* host_files();

// The host's folder for temporary files, as program text; "NoLatin1" when
// its name cannot be held.
Err host_temp_dir(std::string* dir_out);
