// Enhanced metafiles that the program records and hands on (clipboard,
// pictures).  The recorder writes the metafile's own byte format: a header
// record with the description, the drawing records, and the end record.
//
// Recorded metafiles are kept in a table and named by 32-bit handles (never
// 0) until deleted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device_context.h"

class MetafileRecorder : public DeviceContext {
 public:
  explicit MetafileRecorder(std::string description);
  int32_t resolution_x() const override { return 96; }
  int32_t resolution_y() const override { return 96; }
  // Appends one record (type, then its parameter words); the size is added.
  void add_record(uint32_t type, const std::vector<uint32_t>& params);
  // Ends the metafile and gives its bytes; the recorder is then empty.
  std::vector<uint8_t> finish();

 private:
  std::string description_;
  std::vector<uint8_t> records_;
  uint32_t record_count_ = 0;
  int32_t bounds_[4] = {0, 0, -1, -1};
};

// Keeps the bytes of a finished metafile; its handle.
uint32_t metafile_store(std::vector<uint8_t> bytes);
// The bytes of a kept metafile, or null.
const std::vector<uint8_t>* metafile_bytes(uint32_t handle);
void metafile_delete(uint32_t handle);
