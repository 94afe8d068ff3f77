// Files by name: catalogue information, RISC OS information kept in
// RISCOS.EA, loading, saving, removing, renaming and replacing files.
//
// Names passed here are host paths (host/files/riscos_names.h turns RISC OS names
// and path variables into host paths).  Every operation works through the
// FileSystem of platform/fs.h.
//
// Error numbers: the internal diagnostics (texts that begin "Error" and
// name an operation) are 0, unless they pass on the host's error number;
// the rest are 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/files/catinfo.h"
#include "host/base/error.h"
#include "host/files/riscos_time.h"

// Fills the catalogue information of `path`.  Nothing there is object type
// 0 and success.  The file type is file_type_of(path) (host/files/filetype.h),
// the time stamp the last modification time.
Err windfile_catinfo(const char* path, CatInfo* info_out);

// A convenience over windfile_catinfo; each output may be null.  The type
// is -1 for nothing there, the file type for a file, 0x1000 for a
// directory; the length is 0 for anything but a file.
Err file_read_catinfo(const char* path, int* type_out, uint32_t* load_out, uint32_t* exec_out,
                      uint32_t* length_out);

// -1 for a name that begins with a control character or names nothing, the
// file type for a file, 0x1000 for a directory.
Err file_object_type(const char* path, int* type_out);

// Records RISC OS information of a file.  The host keeps the time stamp
// (its modification time) and the attributes (its permission bits) itself;
// the file type that `load` gives (a typed load word, or one with bits only
// inside 0xFFF00 and an `exec` of 0) goes into the file's type attribute
// (host/files/filetype.h), which a file system without extended attributes does
// not keep (success: the extension decides there).  No RISCOS.EA is ever
// written.  A missing file is "File '<path>' not found".
Err windfile_setinfo(const char* path, uint32_t load, uint32_t exec, int32_t attributes);

// Saves `length` bytes as the file `path` with the given load and exec
// words.  The data goes to a new file that then replaces `path` in one
// step (with the old file's permission bits; a new file has the default
// ones): a failed save leaves any old file whole.  The type the words give
// is kept in the new file's type attribute before that step, so a save
// that reports success has both, and one that fails leaves the old file as
// it was.  Words of 0 and 0 record nothing.  Failures "Couldn't create file '<path>'", "Couldn't save
// file '<path>'", or the error of recording the information.
Err windfile_save(const char* path, uint32_t load, uint32_t exec, const void* buffer, uint32_t length);
// windfile_save recording only the file type (the time stamp stays the
// file's own).
Err windfile_save_typed(const char* path, int type, const void* buffer, uint32_t length);

// Saves a file made piece by piece: `produce` is given a put function that
// appends bytes.  The pieces go to a new file beside `path` that replaces
// it in one step only when every put and `produce` itself succeeded, so a
// failed save leaves any old file whole and no new file behind (the error
// is produce's, else "Couldn't create file '<path>'" or "Couldn't save file
// '<path>'").  A `type` other than -1 is recorded as the file's type.  The
// new file keeps the permission bits of the file it replaces, except a
// scratch file (the scrap file of a data transfer): that is made for its
// owner only (mode 0600) and not synced, as nothing needs it after a crash.
using SavePut = std::function<Err(const void* data, uint32_t length)>;
using SaveProducer = std::function<Err(const SavePut& put)>;
Err windfile_save_pieces(const char* path, int type, const SaveProducer& produce, bool scratch);

// Reads the whole file into `buffer`, which holds `size` bytes and must be
// large enough for the file's length (windfile_catinfo gives it; a larger
// file is "ErBuffOv").  Not a file: windfile_type_error.
Err windfile_load(const char* path, void* buffer, uint32_t size);

// "<path> is a file" (1), "<path> is a directory" (2), else "<path> not
// found".
Err windfile_type_error(const char* path, uint32_t object_type);

// Removes a file.  A file that is not there is success; a refused removal
// of a read-only file is tried again after clearing its read-only mark.
Err windfile_remove(const char* path);
// Removes the file and returns its error, or `pending` when it succeeds.
Err windfile_remove_pass(const char* path, Err pending);

// Renames a file; never replaces one.  The folder is synced after, so that
// the new name outlives a machine that stops.  Failures: "File '<from>' not found",
// "File '<to>' already exists", "Error <errno> in windfile_rename".
Err windfile_rename(const char* from, const char* to);

// A name beside `path` (in its folder, so that a rename can move a file
// there onto `path` in one step) that names nothing now.
std::string windfile_sibling_name(const char* path);

// Replaces `target` by `source`: the source's data is synced, then renamed
// over the target in one atomic step, taking the target's permission bits.
// On failure both files stay as they were and the error is returned.
// `skip_checks` skips reading the target's information first.
Err windfile_replace(const char* target, const char* source, int ignored, bool skip_checks);

// Attributes are not copied between host files; succeeds.
Err windfile_copy_attributes(const char* from, uint32_t attributes);

// Nudges the file's modification time so that watchers see a change, and
// puts it back.  The file must exist and be writable.
Err windfile_tinker(const char* path);
// Sets the file's modification time.
Err windfile_set_time(const char* path, RiscosTime time);

// `flags` with bit 6 set when the attributes allow reading (bit 0 or 7) and
// bit 7 set when they allow writing (bit 1 or 7), each cleared otherwise.
uint32_t catinfo_access_flags(const CatInfo& info, uint32_t flags);

// Makes a new empty file in the host's directory for temporary files whose
// name begins with `prefix` and copies its path into `buffer` (at most
// `size` bytes with the terminator; "ErBuffOv" when it does not fit).
// Failure: "NoTmpDir".
Err temp_file_name(const char* prefix, char* buffer, size_t size);

// Runs an action on a file after an optional check.  When `path` differs
// from `previous_path` (or there is none) and names something, `check` runs
// first: its error is returned; a message from it is put to the user in a
// question box whose confirming button runs the action; with no message
// the action runs at once.  `type` is as file_object_type gives it.
using FileCheck = std::function<Err(const char* path, int type, std::string* message_out)>;
using FileAction = std::function<Err(const char* path, int type)>;
Err file_checked_action(const char* path, const char* previous_path, const FileCheck& check,
                        const FileAction& action);
