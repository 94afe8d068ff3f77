// Text at the edges: inside, text is Latin-1 (one byte a character); Linux
// speaks UTF-8 (terminals, file names, settings files).  Every edge
// converts with this one pair.
//
// Latin-1 to UTF-8 always succeeds: every byte is a character.  UTF-8 to
// Latin-1 meets characters that Latin-1 lacks (above U+00FF) and bytes
// that are not UTF-8 at all: a caller that cannot lose them gets a clear
// error; a caller that can (an import) has each written as "?" and counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/error.h"

std::string latin1_to_utf8(std::string_view latin1);

// True when the bytes are well-formed UTF-8 (whatever characters they hold):
// a text that is not is taken as Latin-1 where the design says so.
bool utf8_is_valid(std::string_view text);

// Converts UTF-8 to Latin-1 into *out.  With `replaced` null, a character
// Latin-1 lacks or a byte that is not UTF-8 is "NoLatin1" with the text
// (those characters shown as "?"), and *out is left empty; otherwise each
// becomes "?" and *replaced counts them.
Err utf8_to_latin1(std::string_view utf8, std::string* out, size_t* replaced = nullptr);
