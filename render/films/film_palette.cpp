/*
 * Keeps equal palettes as one counted block each, in a linked list guarded by a single lock.
 * palcreate searches the list before allocating, and palrelease takes a block out when its last
 * use goes. As equal palettes share a block, callers can compare pointers instead of entries.
 */
#include "render/films/film_palette.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "render/films/film_message.h"

namespace {

// Films are made and freed by whichever thread holds the coroutine baton;
// the lock keeps the list whole whatever calls it.
std::mutex list_lock;
SharedPalette* list_head = nullptr;

bool same(const SharedPalette* p, const uint32_t* words, uint32_t size_word) {
  if (p->size_word != size_word) return false;
  const size_t n = size_word & 0x3FFFFFFFu;
  // With no entries memcmp is skipped, so `words` is not read.
  return n == 0 || std::memcmp(p->entries(), words, n * sizeof(uint32_t)) == 0;
}

}  // namespace

SharedPalette* palcreate(const uint32_t* words, uint32_t size_word) {
  const size_t n = size_word & 0x3FFFFFFFu;
  // Held from the search to the linking, so that two threads cannot both add the same palette.
  std::lock_guard<std::mutex> hold(list_lock);
  for (SharedPalette* p = list_head; p; p = p->next) {
    if (same(p, words, size_word)) {
      ++p->uses;
      return p;
    }
  }
  void* block = std::malloc(sizeof(SharedPalette) + n * sizeof(uint32_t));
  if (!block) {
    builder_error_nomem("palcreate");
    return nullptr;
  }
  auto* p = static_cast<SharedPalette*>(block);
  p->next = list_head;
  p->uses = 1;
  p->size_word = size_word;
  if (n) std::memcpy(p->entries(), words, n * sizeof(uint32_t));
  list_head = p;
  return p;
}

void palrelease(SharedPalette** palette) {
  SharedPalette* p = *palette;
  if (!p) return;
  *palette = nullptr;
  std::lock_guard<std::mutex> hold(list_lock);
  // Counting down and unlinking under one lock keeps palcreate from finding a palette whose uses
  // have reached 0.
  if (--p->uses > 0) return;
  for (SharedPalette** link = &list_head; *link; link = &(*link)->next) {
    if (*link == p) {
      *link = p->next;
      break;
    }
  }
  std::free(p);
}

int palette_list_length() {
  std::lock_guard<std::mutex> hold(list_lock);
  int n = 0;
  for (const SharedPalette* p = list_head; p; p = p->next) ++n;
  return n;
}
