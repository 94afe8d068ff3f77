// A database file given a password before the program opens it: an owner
// with that password (full access), and nobody else any right, so that
// opening the file asks for it.  Done through the engine in the test's
// process, before the program starts.
#pragma once

#include <string>

namespace e2e {

// Fails the test (a gtest failure) when the file cannot be given one.
void give_owner_password(const std::string& path, const char* password);
// The owner as above, and a user "Reader" with `reader` as password in a
// group "Readers" that may only browse, search, sort and print.
void give_reader_password(const std::string& path, const char* owner, const char* reader);

}  // namespace e2e
