/*
 * Parses the profile's cache size text strictly into a byte budget and hands that, or the default,
 * to the block caches.
 */
#include "storage/files/cache_setting.h"

#include <cctype>
#include <string>

#include "host/services/profile.h"
#include "storage/files/block_cache.h"

uint64_t storage_cache_budget_of(const char* value, uint64_t fallback) {
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return fallback;
  uint64_t mb = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    mb = mb * 10 + static_cast<uint64_t>(*p - '0');
    // Tested after each digit, so a long run of digits is refused before mb can wrap round.
    if (mb > kMostCacheMegabytes) return fallback;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return fallback;
  // Megabytes to bytes: 64 gives 67108864.
  return mb << 20;
}

Err storage_settings_load() {
  const std::string value = profile_read_string(kStorageSection, "cachesize", "");
  blockfile_set_cache_budget(storage_cache_budget_of(value.c_str(), kDefaultCacheBudget));
  return Err();
}
