// Where the readers of outside files get their bytes: an open file of the
// storage layer, or bytes in memory (tests, fuzz targets).
#pragma once

#include <cstdint>
#include <vector>

#include "host/base/error.h"
#include "transfer/layer.h"

struct DatabaseFile;

namespace qb::transfer {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `count` bytes at `offset`; *read_out is how many arrived
  // (fewer only at the end of the bytes).
  virtual Err read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) = 0;
  // The number of bytes.
  virtual Err size(uint64_t* size_out) = 0;
};

// The bytes of an open file of the storage layer.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(DatabaseFile* file) : file_(file) {}
  Err read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) override;
  Err size(uint64_t* size_out) override;

 private:
  DatabaseFile* file_;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Err read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) override;
  Err size(uint64_t* size_out) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The bytes of a host file opened by name (through the file layer) for
// as long as the source lives.
class PathByteSource final : public ByteSource {
 public:
  PathByteSource() = default;
  ~PathByteSource() override;
  PathByteSource(const PathByteSource&) = delete;
  PathByteSource& operator=(const PathByteSource&) = delete;
  // Opens `path` (Latin-1) for reading.
  Err open(const char* path);
  Err read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) override;
  Err size(uint64_t* size_out) override;

 private:
  uint32_t handle_ = 0;
};

// Reads exactly `count` bytes at `offset`; false in *complete_out when the
// bytes end first (the part that arrived is in the buffer).
Err source_read_exact(ByteSource* source, uint8_t* buffer, uint32_t count, uint64_t offset, bool* complete_out);

}  // namespace qb::transfer
