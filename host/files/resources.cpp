/*
 * Finds named resources in a run-time list first and then in the built-in table, and serves sprite
 * areas and the program's folder. A lookup points at the stored bytes, which resource_file narrows
 * to the file inside, whereas sprite_load_resource checks the area and copies it to the heap.
 * Those copies stay on a list until resource_release or the exit handler frees them; the mutex
 * covers that list, not the run-time resources.
 */
#include "host/files/resources.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "host/files/resource_table.h"
#include "host/services/upcalls.h"
#include "host/text/utf8.h"

namespace {

struct AddedResource {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Run-time resources, newest last.
std::vector<AddedResource>& added() {
  // Built on the first call, so a resource can be added even while static objects elsewhere are
  // still being set up.
  static std::vector<AddedResource> list;
  return list;
}

// One sprite area loaded from a resource.
struct LoadedArea {
  LoadedArea* next;
  uint8_t* area;
};

LoadedArea* g_loaded = nullptr;  // newest first
std::mutex g_loaded_guard;

void release_all_areas() {
  std::lock_guard<std::mutex> lock(g_loaded_guard);
  while (LoadedArea* r = g_loaded) {
    g_loaded = r->next;
    std::free(r->area);
    delete r;
  }
}

const char* leaf_after_dot(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

// Sprite area header (offsets from the start of the area, 32-bit words):
// 0 total size, 4 sprite count, 8 offset of the first sprite, 12 offset of
// the first free byte.  The used part must lie inside the area and the
// first sprite inside the used part.
bool area_header_sound(const uint8_t* area, size_t size) {
  // The size test comes first because the words read reach to byte 15. An area without sprites
  // passes with the words 16, 0, 16, 16, where the first offset equals the free one.
  if (size < 16) return false;
  const uint32_t total = get_le32(area), first = get_le32(area + 8), free = get_le32(area + 12);
  return total >= 16 && total <= size && first >= 16 && first <= free && free <= total;
}

}  // namespace

bool resource_find(const char* name, ResourceBytes* out) {
  const std::vector<AddedResource>& list = added();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (strcasecmp(it->name.c_str(), name) == 0) {
      *out = {it->bytes.data(), it->bytes.size()};
      return true;
    }
  }
  for (const EmbeddedResource* r = kEmbeddedResources; r->name != nullptr; ++r) {
    if (strcasecmp(r->name, name) == 0) {
      *out = {r->bytes, r->size};
      return true;
    }
  }
  return false;
}

Err resource_file(const char* name, const ResourceBytes& resource, const uint8_t** file, size_t* file_size) {
  if (resource.size < 4) return err_make(1, "ResBad", name);
  const uint32_t length = get_le32(resource.bytes);
  // The length counts its own word, so 20 means a file of 16 bytes, and a value under 4 would make
  // the subtraction wrap. Bytes beyond the length are ignored.
  if (length < 4 || length > resource.size) return err_make(1, "ResBad", name);
  *file = resource.bytes + 4;
  *file_size = length - 4;
  return Err();
}

Err resource_add(const char* name, const void* bytes, size_t size) {
  try {
    // Built apart and moved in last, so running out of memory leaves the list unchanged. When the
    // list grows its entries move but their byte buffers don't, which keeps pointers from
    // resource_find valid.
    AddedResource r;
    r.name = name;
    r.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    added().push_back(std::move(r));
  } catch (const std::bad_alloc&) {
    return err_make(1, "flex2");
  }
  return Err();
}

bool resource_remove(const char* name) {
  std::vector<AddedResource>& list = added();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (strcasecmp(it->name.c_str(), name) == 0) {
      // A reverse iterator's base() lies one past its element. With three entries and a match on
      // the last, it.base() is position 3 and next(it).base() is 2, the one to erase.
      list.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

Err sprite_load_resource(const char* name, const char*, uint8_t** area_out) {
  *area_out = nullptr;
  const char* leaf = leaf_after_dot(name);
  ResourceBytes r;
  if (!resource_find(leaf, &r)) return err_make(1, "SprRes", leaf);
  // The length word is the area's total size: the resource is the area.
  if (!area_header_sound(r.bytes, r.size)) return err_make(1, "SprBad", leaf);
  const size_t total = get_le32(r.bytes);
  auto* area = static_cast<uint8_t*>(std::malloc(total));
  auto* record = new (std::nothrow) LoadedArea;
  // Either allocation may have failed alone; free and delete both accept null.
  if (area == nullptr || record == nullptr) {
    std::free(area);
    delete record;
    return err_make(1, "flex2");
  }
  std::memcpy(area, r.bytes, total);
  std::lock_guard<std::mutex> lock(g_loaded_guard);
  // A static initialiser runs once, so the exit handler is registered with the first area loaded
  // and not again.
  static const bool registered = (std::atexit(release_all_areas), true);
  (void)registered;
  record->area = area;
  record->next = g_loaded;
  g_loaded = record;
  *area_out = area;
  return Err();
}

Err resource_release(uint8_t* area, Err pending) {
  std::lock_guard<std::mutex> lock(g_loaded_guard);
  // Matches by address: null, or an area that isn't on the list, frees nothing.
  for (LoadedArea** link = &g_loaded; *link != nullptr; link = &(*link)->next) {
    if ((*link)->area == area) {
      LoadedArea* r = *link;
      *link = r->next;
      std::free(r->area);
      delete r;
      break;
    }
  }
  return pending;
}

uint8_t* wimp_sprites() {
  static uint8_t* area = nullptr;
  // After a failure the pointer stays null, so the next call tries again and shows the box again.
  // Don't pass this area to resource_release: the static would keep the freed address.
  if (area == nullptr) {
    if (Err e = sprite_load_resource(".WIMPSPR", nullptr, &area)) report_error_box(e).ignore();
  }
  return area;
}

void program_directory(char* buffer, size_t size) {
  if (size == 0) return;
  char path[4096];
  // readlink adds no NUL, so the path is taken by its length `n`. When it fails, the folder stays
  // "./".
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dir = "./";
  if (n > 0) {
    // The name on disc is UTF-8; the program's names are Latin-1.
    std::string name;
    size_t lost = 0;
    utf8_to_latin1(std::string_view(path, static_cast<size_t>(n)), &name, &lost).ignore();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) dir = name.substr(0, slash + 1);
  }
  // One byte is kept for the NUL: "/opt/app/" with a size of 5 gives "/opt".
  size_t len = dir.size() < size - 1 ? dir.size() : size - 1;
  std::memcpy(buffer, dir.data(), len);
  buffer[len] = '\0';
}
