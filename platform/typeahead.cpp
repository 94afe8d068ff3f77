/*
 * Keeps a first-in, first-out queue of character codes per thread, so it needs no lock, and a push
 * on one thread is not seen by another.
 */
#include "platform/typeahead.h"

#include <deque>

namespace {

std::deque<int32_t>& queue() {
  thread_local std::deque<int32_t> q;
  return q;
}

bool printable(int32_t code) { return code >= 32 && code <= 255 && code != 127; }

}  // namespace

void typeahead_push(int32_t code) { queue().push_back(code); }

bool typeahead_pop(int32_t* code) {
  if (queue().empty()) return false;
  *code = queue().front();
  queue().pop_front();
  return true;
}

int32_t typeahead_waiting() { return static_cast<int32_t>(queue().size()); }

int typeahead_collect(char* buffer, int32_t* count, int32_t limit) {
  std::deque<int32_t>& q = queue();
  // With *count 3 and limit 5 at most two characters are taken; no terminating zero is written.
  while (!q.empty() && *count < limit && printable(q.front())) {
    buffer[(*count)++] = static_cast<char>(static_cast<unsigned char>(q.front()));
    q.pop_front();
  }
  return 0;
}

void typeahead_clear() { queue().clear(); }
