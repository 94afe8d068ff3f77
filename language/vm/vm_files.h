// Files that the runtime library reads (language/vm/vm_file_functions.cpp):
// shared by FileData and the commands that load an output file.
#pragma once

#include <string>

#include "host/base/error.h"

// Reads the whole file at the path (Latin-1, through the file layer);
// *found_out is false when no file is there (not an error).
Err vm_read_file(const char* path, bool* found_out, int* file_type_out, std::string* bytes_out);
// A text file's bytes as Latin-1: decoded from UTF-8 when they are valid
// UTF-8 ("?" for what Latin-1 lacks), else taken as they are; CRs removed;
// with `controls_to_spaces`, every other control character but LF a space.
std::string vm_decode_text(const std::string& bytes, bool controls_to_spaces);
