/*
 * Counts references to border records in one map shared by the program; an entry lasts only while
 * its count is above zero.
 */
#include "render/borders.h"

#include <map>

namespace {

std::map<uint32_t, uint32_t>& refs() {
  static std::map<uint32_t, uint32_t> r;
  return r;
}

bool is_record(uint32_t border) { return border > 1; }

}  // namespace

void shared_block_addref(uint32_t border) {
  if (is_record(border)) ++refs()[border];
}

void shared_block_release(uint32_t border) {
  if (!is_record(border)) return;
  auto it = refs().find(border);
  if (it != refs().end() && --it->second == 0) refs().erase(it);
}

uint32_t shared_block_refs(uint32_t border) {
  auto it = refs().find(border);
  return it == refs().end() ? 0 : it->second;
}

// A reference dst already holds is overwritten, not dropped, so release it before copying over it.
void border_desc_copy(BorderDesc* dst, const BorderDesc* src) {
  *dst = src ? *src : BorderDesc{};
  shared_block_addref(dst->border);
}

void border_desc_release(BorderDesc* desc) {
  shared_block_release(desc->border);
  desc->border = 0;
}
