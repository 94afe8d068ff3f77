// Pasting: what another program (or this one, after Cut and Copy) left on
// the clipboard, of the first of the accepted types it holds, comes into
// the paste buffer, and the paste buffer's data of an accepted type is
// handed over.  Text has its CR characters removed (CR LF and a CR alone
// both become one line end).  Text holding a character the program's
// character set lacks is refused with "ClipLatin1", never changed.
#pragma once

#include <cstdint>
#include <string>

#include "host/base/error.h"

// `types` ends with -1.  *kind_out is -1 and *data empty when nothing of an
// accepted type is there.
Err pastebuf_paste(const int32_t* types, std::string* data, int32_t* kind_out = nullptr);
