/*
 * Serves bytes by offset from a block file, a memory buffer or a file opened by path, through one
 * read and size interface. A memory read past the end succeeds with a short count, which
 * source_read_exact turns into a yes or no.
 */
#include "transfer/byte_source.h"

#include <cstring>

#include "host/files/windfile.h"
#include "storage/files/blockfile.h"
#include "storage/files/open_files.h"
#include "transfer/layer.h"

namespace qb::transfer {

Err FileByteSource::read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) {
  return blockfile_read_at(file_, buffer, count, offset, read_out);
}

Err FileByteSource::size(uint64_t* size_out) {
  // Reading once opens a stream that was closed to save handles.
  uint32_t got = 0;
  uint8_t probe = 0;
  // Must come before file_->stream is used; the zero count asks for no data.
  QB_TRY(blockfile_read_at(file_, &probe, 0, 0, &got));
  return windfile_size(file_->stream, size_out);
}

Err MemoryByteSource::read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) {
  *read_out = 0;
  if (offset >= bytes_.size()) return Err();
  // The check above keeps this subtraction from wrapping. With 10 bytes held, offset 8 and count
  // 4, left is 2 and two bytes are copied.
  const uint64_t left = bytes_.size() - offset;
  const uint32_t n = left < count ? static_cast<uint32_t>(left) : count;
  if (n) std::memcpy(buffer, bytes_.data() + offset, n);
  *read_out = n;
  return Err();
}

Err MemoryByteSource::size(uint64_t* size_out) {
  *size_out = bytes_.size();
  return Err();
}

PathByteSource::~PathByteSource() { windfile_close(&handle_, Err()).ignore(); }

Err PathByteSource::open(const char* path) {
  // If closing the earlier file fails, the new path is not opened.
  QB_TRY(windfile_close(&handle_, Err()));
  return windfile_open(kOpenRead, path, &handle_);
}

Err PathByteSource::read(uint8_t* buffer, uint32_t count, uint64_t offset, uint32_t* read_out) {
  // Goes in as the bytes wanted and comes back as those not read: count 100 with 30 left reports
  // 70.
  uint32_t left = count;
  QB_TRY(windfile_getbytesatex(handle_, buffer, &left, &offset));
  *read_out = count - left;
  return Err();
}

Err PathByteSource::size(uint64_t* size_out) { return windfile_size(handle_, size_out); }

// A short read is not an error; on a failed read *complete_out stays unwritten.
Err source_read_exact(ByteSource* source, uint8_t* buffer, uint32_t count, uint64_t offset, bool* complete_out) {
  uint32_t got = 0;
  QB_TRY(source->read(buffer, count, offset, &got));
  *complete_out = got == count;
  return Err();
}

}  // namespace qb::transfer
