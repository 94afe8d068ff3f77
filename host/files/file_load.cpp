/*
 * Reads a file's type from its catalogue entry and its bytes into a new block, passing the block
 * to the caller only when every step has succeeded.
 */
#include "host/files/file_load.h"

#include "host/files/catinfo.h"
#include "host/files/file_ops.h"
#include "host/files/filetype.h"
#include "host/files/riscos_names.h"
#include "host/files/windfile.h"

Err file_load_whole(const char* path, int* type_out, FlexAnchor* anchor, uint32_t* length_out) {
  *length_out = 0;
  CatInfo info;
  QB_TRY(windfile_catinfo(path, &info));
  if (info.object_type == kObjectDirectory) {
    *type_out = host_leaf(path)[0] == '!' ? kTypeApplication : kFileTypeDirectory;
    return Err();
  }
  if (info.object_type != kObjectFile) return windfile_type_error(path, info.object_type);

  WindHandle file = 0;
  QB_TRY(windfile_open(kOpenRead, path, &file));
  uint64_t size = 0;
  Err e = windfile_size(file, &size);
  if (!e && size > 0x7FFFFFFE) e = err_make(1, "ErBuffOv");
  FlexAnchor block;
  if (!e && size > 0) e = flex_alloc(static_cast<long>(size), &block);
  if (!e && size > 0) e = windfile_getbytes(file, block.bytes(), static_cast<uint32_t>(size));
  // Earlier steps are skipped once an error is pending, but the close runs regardless, so the
  // handle is not leaked. An empty file skips allocation and reading.
  e = windfile_close(&file, e);
  if (e) return flex_free_pass(&block, e);
  flex_move(anchor, &block);
  *type_out = load_word_type(info.load);
  *length_out = static_cast<uint32_t>(size);
  return Err();
}
