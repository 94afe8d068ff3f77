// The fuzz targets of the one fuzz program (fuzz/CMakeLists.txt writes the
// table): each target's libFuzzer entry points under names of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
  const char* name;                                  // "tree_walk"
  int (*input)(const uint8_t* data, size_t size);    // its LLVMFuzzerTestOneInput
  int (*initialize)(int* argc, char*** argv);        // its LLVMFuzzerInitialize, or null
};

// Ends with a row of nulls.
extern const FuzzTarget kFuzzTargets[];
