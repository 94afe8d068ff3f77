// The database file a net fuzz target serves: made once, its bytes kept,
// and put back before every input so that no input sees another's changes.
// Also the hooks both targets start with (storage, layouts, no boxes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/services/upcalls.h"
#include "layouts/model/catalogue_hooks.h"
#include "storage/handles/storage_start.h"

class FixtureFile {
 public:
  // Keeps the bytes of the file at `path` as they are now.
  void keep(const std::string& path) {
    path_ = path;
    pristine_.clear();
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) std::abort();
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) pristine_.insert(pristine_.end(), chunk, chunk + n);
    std::fclose(f);
  }
  // Writes the kept bytes back over the file.
  void put_back() const {
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(pristine_.data(), 1, pristine_.size(), f);
    std::fclose(f);
  }

 private:
  std::string path_;
  std::vector<uint8_t> pristine_;
};

// The storage and layout hooks a served database needs; error boxes and
// questions answer at once (the first button).
inline void fixture_install_hooks() {
  storage_install_hooks();
  qb::layouts::layouts_install_catalogue_hooks();
  set_error_box_hook([](const std::string&) {});
  set_question_box_hook([](const std::string&, const std::vector<std::string>&) { return 0; });
}
