// The servable list: which database files are opened through the station
// that serves them and which are opened directly.
//
// The list is the text file "Defaults/Servable.txt" under the application
// directory (message token "Servable").  Items are separated by commas and
// line ends:
//   | a comment       a line that begins with "|" (after spaces)
//   Server p1 p2 ...  files whose path matches a pattern go through their
//                     server
//   Client p1 p2 ...  files that match are opened directly
// The keywords are the texts of "SvrInc" and "SvrExc" with their trailing
// space, compared without regard to case; patterns are separated by single
// spaces and matched without regard to case against the whole path ("*"
// any run of characters, "#" any one).  The first keyword item sets the
// verdict of files that match nothing: after a first "Server" item they are
// opened directly, after a first "Client" item through the server.  Later
// matches override earlier ones.  With no file every file that has a
// server goes through it.
//
// Anything else that begins with a character above the space stops the
// parse with the verdict so far, and names the item (up to its first comma
// or space) in the warning "BadSvrF".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/base/error.h"
#include "net/layer.h"

namespace qb::net {

// The verdict for `path` from the list's text; `*bad_item_out` (when
// given) receives an unrecognised item, else is left empty.
bool servable_parse(std::string_view text, std::string_view path, std::string* bad_item_out);

// Whether a path matches a pattern without regard to case.
bool servable_match(std::string_view pattern, std::string_view path);

// server_file_servable: the verdict from the list file, loaded again only
// when its load and exec words change.  An unrecognised item is shown as
// the warning "BadSvrF" through the error box once per parse.
Err server_file_servable(const char* path, bool* servable_out);
// Forgets the cached list (tests).
void servable_forget();

}  // namespace qb::net
