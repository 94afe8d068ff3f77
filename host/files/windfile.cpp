/*
 * Keeps a process-wide table of open files and turns each operation on a handle into a call on
 * that slot's FsFile, mapping a failed status to an Err. Opening fills the lowest free slot and
 * builds the handle from its index and generation. Reads, writes, locks and the rest go through
 * with_slot, which resolves the handle under the mutex and then runs without it. Closing empties
 * the slot for reuse, so an old handle fails in find, first for want of a file and later by its
 * generation.
 */
#include "host/files/windfile.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/files/disc_error.h"
#include "host/files/host_files.h"
#include "platform/fs.h"

namespace {

// A handle is (generation << 16) | (slot index + 1): a stale handle, whose
// slot was reused, has the wrong generation and is refused.
struct Slot {
  std::unique_ptr<FsFile> file;
  std::string path;  // as opened, for the words of an error
  uint64_t position = 0;
  // Goes up at each open of the slot, so the first file in slot 0 gets handle 0x00010001. Closing
  // leaves it alone.
  uint16_t generation = 0;
};

std::mutex g_slots_mutex;
// Held by pointer because with_slot goes on using a Slot after unlocking, while another thread's
// open may grow the vector.
std::vector<std::unique_ptr<Slot>> g_slots;  // slots never move
// Counted apart from g_slots.size(), since emptied slots stay in the table.
int g_open = 0;

// Index + 1 must fit the handle's low 16 bits: the last index, 0xFFFE, gives 0xFFFF.
constexpr uint32_t kMaxSlots = 0xFFFF;

// Call with g_slots_mutex held. Handle 0x00020003 means index 2, generation 2; a low half of 0, as
// in the null handle, is refused before the index is formed.
Slot* find(WindHandle handle) {
  uint32_t index = (handle & 0xFFFF);
  if (index == 0 || index > g_slots.size()) return nullptr;
  Slot& s = *g_slots[index - 1];
  if (!s.file || s.generation != (handle >> 16)) return nullptr;
  return &s;
}

Err bad_handle(WindHandle handle) { return err_make(1, "WfBadHan", static_cast<unsigned>(handle)); }

// Runs `op` on the handle's slot.  The slot's file stays owned by the table;
// one handle is used by one thread at a time, so the lock covers only the
// look-up.
template <class Op>
Err with_slot(WindHandle handle, Op op) {
  Slot* slot;
  {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    slot = find(handle);
  }
  if (slot == nullptr) return bad_handle(handle);
  return op(*slot);
}

}  // namespace

Err windfile_open(uint32_t reason, const char* path, WindHandle* handle_out) {
  *handle_out = 0;
  FsOpenMode mode;
  // Bits outside 4-7 are dropped, so 0x4C opens as 0x40 does.
  switch (reason & 0xF0) {
    case kOpenRead: mode = FsOpenMode::kRead; break;
    case kOpenCreate: mode = FsOpenMode::kCreate; break;
    default: mode = FsOpenMode::kUpdate; break;
  }
  // Opened before the lock is taken, so a slow file system does not hold up other threads'
  // look-ups.
  std::unique_ptr<FsFile> file;
  if (host_files()->open(path, mode, &file)) return err_make(214, "ErrOpen", path);

  std::lock_guard<std::mutex> lock(g_slots_mutex);
  size_t index = 0;
  while (index < g_slots.size() && g_slots[index]->file) ++index;
  if (index == g_slots.size()) {
    if (g_slots.size() >= kMaxSlots) {
      // No slot will own this file, so it is closed here; the caller hears of the failed open, not
      // of the close.
      file->close().ignore();
      return err_make(214, "ErrOpen", path);
    }
    g_slots.push_back(std::make_unique<Slot>());
  }
  Slot& s = *g_slots[index];
  s.file = std::move(file);
  s.path = path;
  s.position = 0;
  s.generation = static_cast<uint16_t>(s.generation + 1);
  ++g_open;
  *handle_out = (static_cast<uint32_t>(s.generation) << 16) | static_cast<uint32_t>(index + 1);
  return {};
}

Err windfile_close(WindHandle* handle, Err pending) {
  if (*handle == 0) return pending;
  // File and path are moved out under the lock, which frees the slot at once; the close itself
  // then runs unlocked.
  std::unique_ptr<FsFile> file;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    Slot* s = find(*handle);
    if (s != nullptr) {
      file = std::move(s->file);
      path = std::move(s->path);
      --g_open;
    }
  }
  WindHandle was = *handle;
  *handle = 0;
  // A stale handle is an error here too, but an earlier pending error wins.
  if (!file) return pending ? pending : bad_handle(was);
  FsStatus st = file->close();
  // Reported as a writing failure because a close can be the first to tell of data that did not
  // reach the disc.
  if (st && !pending) return disc_error(st.code(), DiscAction::kWriting, path.c_str());
  return pending;
}

namespace {

// EAGAIN means that another open holds the lock; ENOLCK and ENOTSUP mean that no locks are kept
// here, which counts as granted.
Err lock_result(FsStatus st, const char* name) {
  if (!st) return {};
  if (st.code() == EAGAIN) return err_make(1, "FileInUse", name);
  if (st.code() == ENOLCK || st.code() == ENOTSUP) return {};
  return disc_error(st.code(), DiscAction::kLocking, name);
}

}  // namespace

Err windfile_lock_commit(WindHandle handle, FsLock kind, const char* name) {
  return with_slot(handle, [&](Slot& s) -> Err { return lock_result(s.file->lock_commit(kind), name); });
}

Err windfile_lock(WindHandle handle, FsLock kind, const char* name) {
  return with_slot(handle, [&](Slot& s) -> Err { return lock_result(s.file->lock(kind), name); });
}

Err windfile_size(WindHandle handle, uint64_t* size_out) {
  *size_out = 0;
  return with_slot(handle, [&](Slot& s) -> Err {
    if (FsStatus st = s.file->size(size_out)) return disc_error(st.code(), DiscAction::kReading, s.path.c_str());
    return {};
  });
}

Err windfile_setextent(WindHandle handle, uint64_t size) {
  // The slot's position is not moved, so after a cut it may lie beyond the new end.
  return with_slot(handle, [&](Slot& s) -> Err {
    FsStatus st = s.file->truncate(size);
    if (!st) return {};
    if (windfile_no_room(st.code())) return err_make(1, "DiscFull");
    return err_make(1, "ErrExt", st.code());
  });
}

Err windfile_flush(WindHandle handle) {
  return with_slot(handle, [&](Slot& s) -> Err {
    FsStatus st = s.file->sync();
    if (!st) return {};
    return disc_error(st.code(), DiscAction::kSyncing, s.path.c_str());
  });
}

Err windfile_getbytesatex(WindHandle handle, void* buffer, uint32_t* count_inout,
                          uint64_t* offset_inout) {
  return with_slot(handle, [&](Slot& s) -> Err {
    if (offset_inout) s.position = *offset_inout;
    size_t got = 0;
    FsStatus st = s.file->read_at(s.position, buffer, *count_inout, &got);
    // An error that comes after some bytes were read is passed over: the caller sees a short read.
    if (st && got == 0) return disc_error(st.code(), DiscAction::kReading, s.path.c_str());
    // Asking for 100 bytes at 50 in a file of 120 gets 70: the position and offset become 120 and
    // the count left is 30.
    s.position += got;
    *count_inout -= static_cast<uint32_t>(got);
    if (offset_inout) *offset_inout += got;
    return {};
  });
}

Err windfile_getbytesat(WindHandle handle, void* buffer, uint32_t count, uint64_t offset) {
  return windfile_getbytesatex(handle, buffer, &count, &offset);
}

Err windfile_getbytes(WindHandle handle, void* buffer, uint32_t count) {
  uint32_t left = count;
  QB_TRY(windfile_getbytesatex(handle, buffer, &left, nullptr));
  // The position has already moved past the bytes that were read.
  if (left != 0) return err_make(1, "Read past end of file");
  return {};
}

namespace {

Err put_bytes(WindHandle handle, const void* buffer, uint32_t count, const uint64_t* offset) {
  return with_slot(handle, [&](Slot& s) -> Err {
    if (offset) s.position = *offset;
    size_t put = 0;
    FsStatus st = s.file->write_at(s.position, buffer, count, &put);
    // Moved before the status is looked at, so a failed write leaves the position after the bytes
    // that did go out.
    s.position += put;
    if (st) return disc_error(st.code(), DiscAction::kWriting, s.path.c_str());
    // A short write with no error status is still a failure, and EIO stands in for the missing
    // number.
    if (put != count) return disc_error(EIO, DiscAction::kWriting, s.path.c_str());
    return {};
  });
}

}  // namespace

Err windfile_putbytes(WindHandle handle, const void* buffer, uint32_t count) {
  return put_bytes(handle, buffer, count, nullptr);
}

Err windfile_putbytesat(WindHandle handle, const void* buffer, uint32_t count, uint64_t offset) {
  return put_bytes(handle, buffer, count, &offset);
}

bool windfile_no_room(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

int windfile_open_count() {
  std::lock_guard<std::mutex> lock(g_slots_mutex);
  return g_open;
}
