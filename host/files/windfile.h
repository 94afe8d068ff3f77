// Open files of the file layer.
//
// The rest of the program reads and writes host files only through these
// operations (and those of host/files/file_ops.h), which sit on the FileSystem of
// platform/fs.h, so that tests can make any of them fail.
//
// A file is opened by a RISC OS open reason and named by a WindHandle: a
// 32-bit word that is 0 when no file is open.  A handle carries a current
// position, as a stream does: the plain reads and writes work there, the
// "at" forms seek first and leave the position after the bytes they moved.
// A handle of a closed file, or one never given out, is refused with an
// error and never reaches another file.
//
// Error numbers: "ErrOpen" is 214; the internal diagnostics (texts that
// begin "Error" and name an operation) are 0; the rest are 1.
//
// Handles may be used from one thread at a time each; opening and closing
// are safe from any thread.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "platform/fs.h"

using WindHandle = uint32_t;

// Open reasons: bits 4-7 choose the mode.
inline constexpr uint32_t kOpenRead = 0x40;    // an existing file, reading
inline constexpr uint32_t kOpenCreate = 0x80;  // created or emptied, reading and writing
inline constexpr uint32_t kOpenUpdate = 0xC0;  // an existing file, reading and writing

// Opens `path`.  Failure: error 214 "Cannot open file '<path>'", and
// `*handle_out` is 0.
Err windfile_open(uint32_t reason, const char* path, WindHandle* handle_out);

// Takes, changes or lets go of the open file's advisory lock (shared for
// reading, exclusive for writing) without waiting.  A lock that another
// open holds, in this program or another, refuses it: "FileInUse", naming
// `name`.  A file system that keeps no locks grants every lock (nothing
// better can be done there).  Other failures: "Error <errno> in
// windfile_lock".
Err windfile_lock(WindHandle handle, FsLock kind, const char* name);
// The same for the file's commit lock (FsFile::lock_commit).
Err windfile_lock_commit(WindHandle handle, FsLock kind, const char* name);

// Closes the file held in `*handle` and sets the word to 0; a 0 handle does
// nothing.  Returns `pending` unless the close itself fails while nothing
// was pending ("Error in windfile_close").
Err windfile_close(WindHandle* handle, Err pending);

// The length of the open file; the position stays where it was.
Err windfile_size(WindHandle handle, uint64_t* size_out);

// Sets the file's length, cutting it or extending it with zeros.  Failure:
// "Disc full" when the disc is full, else "Error <errno> while setting
// file extent".
Err windfile_setextent(WindHandle handle, uint64_t size);

// Makes everything written to the file so far durable on the disc.
// Failure: "Disc full" or "Error <errno> in windfile_flush".
Err windfile_flush(WindHandle handle);

// Reads up to `*count_inout` bytes at `*offset_inout` (or at the current
// position when `offset_inout` is null).  Takes the bytes read off
// `*count_inout` (0 afterwards means all were read) and adds them to
// `*offset_inout`.  Reaching the end of the file is no error; reading
// nothing because the file failed is.
Err windfile_getbytesatex(WindHandle handle, void* buffer, uint32_t* count_inout,
                          uint64_t* offset_inout);
// The same with the count and offset given by value: the number of bytes
// read is not reported, so a short read is no error here.
Err windfile_getbytesat(WindHandle handle, void* buffer, uint32_t count, uint64_t offset);
// Reads exactly `count` bytes at the current position; fewer give "Read
// past end of file".
Err windfile_getbytes(WindHandle handle, void* buffer, uint32_t count);

// Writes all `count` bytes at the current position / at `offset`.  A write
// that does not put every byte is an error: "DiscFull" ("Disc full") when
// the file system had no room for them (windfile_no_room), else "Error in
// windfile_putbytes" / "Error in windfile_putbytesat" (a failing device).
Err windfile_putbytes(WindHandle handle, const void* buffer, uint32_t count);
Err windfile_putbytesat(WindHandle handle, const void* buffer, uint32_t count, uint64_t offset);

// True when a failed write or sync's error number means that there was no
// room: the disc (or the user's quota) is full, or the file reached the
// largest size allowed.  Such failures are reported as "DiscFull", which
// tells the user what to do, rather than as a failure of the call.
bool windfile_no_room(int error_number);

// The number of files open now (for tests that check nothing leaks).
int windfile_open_count();
