// Stand-in for the record merge (field maps and the merge run) until it is built: a merge runs its clean-up at once and answers "ErNotImp".
//
// The real merge pairs the source's fields with the destination's through
// a field map, shows the map window or runs at once, and calls the
// completion (which runs the merge) and then the clean-up, each with the
// caller's argument; the clean-up runs exactly once whatever happens.
#pragma once

#include <cstdint>

#include "host/error.h"

struct DatabaseCatalogue;
struct TableDesc;

using MergeCompletion = Err (*)(void* argument);
using MergeCleanup = Err (*)(void* argument, Err pending);

// Merge flag bits the callers pass on.
inline constexpr uint32_t kMergeKeepIds = 1u << 0;       // no rights check on the destination
inline constexpr uint32_t kMergeNoWindows = 1u << 1;     // no window chains are opened
inline constexpr uint32_t kMergeEveryTable = 1u << 4;    // one map per table the two share

// Merges the source table's records into the destination table.
inline Err merge_start(DatabaseCatalogue*, TableDesc*, DatabaseCatalogue*, TableDesc*, MergeCompletion,
                       MergeCleanup cleanup, void* argument, uint32_t) {
  return cleanup(argument, err_make(1, "ErNotImp", "Merging records"));
}
