/*
 * Helpers that copy a string into an owned heap block, load a whole file into a terminated block,
 * and copy a path's leaf into a fixed buffer.
 */
#include "desktop/core/file_utils.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "host/files/catinfo.h"
#include "host/files/file_ops.h"
#include "host/files/riscos_names.h"
#include "host/files/windfile.h"

Err heapstr_assign(char** anchor, const char* text, size_t length) {
  if (*anchor && text) {
    // std::less_equal orders pointers even into unrelated blocks, where a plain <= need not.
    const std::less_equal<const char*> le;
    const size_t held = std::strlen(*anchor);
    // Text inside the held string, its terminator included, must not go on to the free below,
    // which would destroy the source before it is copied.
    if (le(*anchor, text) && le(text, *anchor + held)) return Err();
  }
  std::free(*anchor);
  *anchor = nullptr;
  if (!text || length == 0) return Err();
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return err_make(1, "flex2");
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  *anchor = copy;
  return Err();
}

Err file_load_into(const char* path, int* type_out, FlexAnchor* anchor, long* counter, bool flex) {
  CatInfo info;
  QB_TRY(windfile_catinfo(path, &info));
  if (info.object_type != kObjectFile) return windfile_type_error(path, info.object_type);
  const uint32_t length = info.length;
  if (anchor) {
    QB_TRY(flex ? flex_alloc(static_cast<long>(length) + 1, anchor) : fixed_alloc(static_cast<long>(length) + 1, anchor));
    // From here on a failure must pass through this, which frees the block by the allocator that
    // made it.
    auto release = [&](Err e) { return flex ? flex_free_pass(anchor, e) : fixed_free_pass(anchor, e); };
    WindHandle h = 0;
    Err e = windfile_open(kOpenRead, path, &h);
    uint64_t size = 0;
    if (!e) e = windfile_size(h, &size);
    // Read what the catalogue said, no more: a file that changed since is
    // an error, never a write past the block.
    if (!e && size != length) e = err_make(1, "FileChanged", path);
    if (!e && length > 0) e = windfile_getbytes(h, anchor->bytes(), length);
    // Runs on failure as well, carrying the earlier error along, so an opened handle is not left
    // behind.
    e = windfile_close(&h, e);
    if (e) return release(e);
    anchor->bytes()[length] = '\0';
  }
  // The type and counter change only after a complete load.
  if (type_out) *type_out = load_word_type(info.load);
  if (counter) *counter += static_cast<long>(length);
  return Err();
}

Err copy_leafname(const char* path, char* buffer, size_t size) {
  const char* leaf = host_leaf(path);
  const size_t length = std::strlen(leaf);
  // The terminator needs a byte too: a leaf of 8 characters needs a size of 9.
  if (length >= size) return err_make(484, "ErBuffOv:Buffer overflow");
  std::memcpy(buffer, leaf, length + 1);
  return Err();
}
