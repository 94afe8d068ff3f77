// The cache both sides of a benchmark run with, stated once: either the
// same size on both (ours' block cache budget, SQLite's cache_size), or
// each side as it ships (ours' default budget, SQLite with no cache_size
// pragma, its own default).  `--cache MB` gives the first, `--cache
// shipped` the second.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/files/block_cache.h"

struct BenchCache {
  int mb = -1;  // -1: each side as it ships

  bool shipped() const { return mb < 0; }
  // Parses "shipped" or a whole number of megabytes; false for anything else.
  bool parse(const char* text) {
    if (std::strcmp(text, "shipped") == 0) {
      mb = -1;
      return true;
    }
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 1 || v > 65536) return false;
    mb = static_cast<int>(v);
    return true;
  }
  uint64_t ours_budget() const { return shipped() ? kDefaultCacheBudget : static_cast<uint64_t>(mb) << 20; }
  void apply_ours() const { blockfile_set_cache_budget(ours_budget()); }
  // The statement that sets SQLite's cache, or "" as shipped.
  std::string sqlite_pragma() const { return shipped() ? "" : "PRAGMA cache_size=-" + std::to_string(mb * 1024); }
  // The same for the sqlite3 shell's command line.
  std::string sqlite_shell_option() const { return shipped() ? "" : " -cmd '" + sqlite_pragma() + "' "; }
  std::string describe() const {
    if (shipped())
      return "each side as it ships: ours' default block cache budget (" + std::to_string(kDefaultCacheBudget >> 20) +
             " MiB), SQLite its default cache_size";
    return std::to_string(mb) + " MiB on both sides (ours' block cache budget; SQLite PRAGMA cache_size=-" +
           std::to_string(mb * 1024) + ")";
  }
  // The value to pass on to another benchmark's --cache.
  std::string argument() const { return shipped() ? "shipped" : std::to_string(mb); }
};
