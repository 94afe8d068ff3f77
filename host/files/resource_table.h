// The resources built into the program: generated at build time by
// tools/resgen from resources/ and ended by an entry with a null name.
//
// Each resource's bytes are a 4-byte little-endian length (the resource's
// total size, that word included) followed by a RISC OS file.
#pragma once

#include <cstdint>

struct EmbeddedResource {
  const char* name;
  const unsigned char* bytes;
  uint32_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
