/*
 * Copies whole named resources into flex blocks with a 0 byte after them, and finds bitmaps by a
 * built name. The public functions share find_file, which turns a missing resource into an error.
 */
#include "desktop/core/resource_ops.h"

#include <cctype>
#include <cstring>
#include <string>

#include "host/files/resources.h"

namespace {

Err find_file(const char* name, const uint8_t** file, size_t* size) {
  if (name[0] == '.') ++name;
  ResourceBytes r;
  if (!resource_find(name, &r)) return err_make(1, "ResLoad", name);
  return resource_file(name, r, file, size);
}

}  // namespace

Err resource_load_append(const char* name, FlexAnchor* anchor, long* length) {
  const uint8_t* file;
  size_t size;
  QB_TRY(find_file(name, &file, &size));
  const long at = *length;
  if (at < 0 || at > flex_size(anchor)) return err_make(1, "flex2");
  // The extra byte holds the terminator, which *length leaves out: 5 bytes appended at 10 ask for
  // 16, put the 0 at 15 and set *length to 15, where the next append overwrites it.
  QB_TRY(flex_extend(anchor, at + static_cast<long>(size) + 1));
  std::memcpy(anchor->bytes() + at, file, size);
  anchor->bytes()[at + static_cast<long>(size)] = '\0';
  *length = at + static_cast<long>(size);
  return Err();
}

// A failure leaves *length at 0, whereas resource_load_append leaves it unchanged.
Err resource_load(const char* name, FlexAnchor* anchor, long* length) {
  *length = 0;
  const uint8_t* file;
  size_t size;
  QB_TRY(find_file(name, &file, &size));
  QB_TRY(flex_alloc(static_cast<long>(size) + 1, anchor));
  std::memcpy(anchor->bytes(), file, size);
  anchor->bytes()[size] = '\0';
  *length = static_cast<long>(size);
  return Err();
}

const uint8_t* bitmap_resource(const char* name, size_t* size) {
  std::string full = "IDB_S_";
  // toupper is undefined for most negative values, hence the unsigned char.
  for (const char* p = name; *p; ++p) full += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const uint8_t* file;
  if (find_file(full.c_str(), &file, size)) {
    *size = 0;
    return nullptr;
  }
  return file;
}
