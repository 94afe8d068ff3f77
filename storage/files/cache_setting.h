// The storage settings of the profile: section "Storage", read once as the
// program starts (in the step that reads the user's choices) and as qbtool
// starts.
//
//   cachesize=N   the memory the block caches of each database opened from
//                 then on may take, in megabytes (as SQLite's cache_size):
//                 a whole number from 0 to 65536; 0 keeps each cache at the
//                 few buffers its file's header asks for.  Absent, empty or
//                 not such a number: the engine's default (64).
#pragma once

#include <cstdint>

#include "host/base/error.h"

inline constexpr const char* kStorageSection = "Storage";
inline constexpr uint64_t kMostCacheMegabytes = 65536;

// The budget in bytes that a profile value gives, or `fallback` for a value
// that is not a whole number of megabytes in range.
uint64_t storage_cache_budget_of(const char* value, uint64_t fallback);
// Reads the section and hands the budget to the block caches.
Err storage_settings_load();
