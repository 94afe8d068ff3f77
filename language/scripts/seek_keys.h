// The key values of a remote seek, as a request carries them.
//
// Data block: one entry per key value, to the end of the block; an entry
// is the text's length, then its bytes.  A length below 128 is one byte;
// any other is four bytes, most significant first, with the top bit of the
// first set (so the length itself is the other 31 bits).
//
// A length that runs past the end of the block is damage: the whole block
// is refused ("ErSeekKeys"), nothing is read beyond it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/base/error.h"

Err seek_keys_read(const uint8_t* data, size_t length, std::vector<std::string>* keys);
void seek_keys_write(const std::vector<std::string>& keys, std::string* out);
