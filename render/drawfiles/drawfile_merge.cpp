/*
 * Appends in stages: the source's font names are entered first to get a renumbering table, room is
 * reserved, the objects are copied as they stand, and then the appended stretch alone is
 * renumbered and transformed in place. The old end of the buffer serves as the rollback mark for
 * the stages after the copy. Flex blocks can move when one is allocated or resized, so addresses
 * are taken late.
 */
#include "render/drawfiles/drawfile_merge.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "render/drawfiles/drawfile_transform.h"
#include "render/drawfiles/drawfile_walk.h"

namespace {

// The export list supplies the font table at the end, so the source's own table, with its old
// numbers, must not come along.
bool left_out_of_merge(uint32_t type) {
  return type == draw::kFontTable || type == draw::kTextArea || type == draw::kTextColumn ||
         type == draw::kOptions;
}

// Renumbers the fonts of the texts from `first` to `end` of `data`, inside
// groups too (not inside tagged objects, whose data is their owner's).
Err remap_fonts(DrawBuffer* buffer, uint32_t first, uint32_t end, const uint8_t remap[256]) {
  // 0 means not looked up yet, which works because font numbers start at 1; the lookup succeeds at
  // most once per call.
  uint32_t fallback = 0;
  // The ends of the open groups, innermost last, take the place of recursion: a group at 100 of 60
  // bytes pushes 160, and the walk goes on at 136, its first member.
  std::vector<uint32_t> group_ends;
  uint32_t at = first;
  for (;;) {
    while (!group_ends.empty() && at >= group_ends.back()) group_ends.pop_back();
    const uint32_t limit = group_ends.empty() ? end : group_ends.back();
    uint8_t* data = reinterpret_cast<uint8_t*>(buffer->data.bytes());
    DrawObject object;
    if (at >= limit || !drawfile_object_at(data, at, limit, &object)) break;
    at = object.end();
    if (!drawfile_has_fields(object)) continue;
    uint32_t style_at;
    switch (object.type) {
      case draw::kGroup:
        group_ends.push_back(object.end());
        at = object.offset + draw::kGroupMembers;
        continue;
      case draw::kText: style_at = draw::kTextStyle; break;
      case draw::kTransformedText: style_at = draw::kTTextStyle; break;
      default: continue;
    }
    uint8_t* style = data + object.offset + style_at;
    if (*style == 0) continue;  // the system font
    uint32_t number = remap[*style];
    if (number == 0) {
      // A number the source's table does not name.
      if (fallback == 0) QB_TRY(drawexport_font_index(&buffer->fonts, kDrawFallbackFont, &fallback));
      number = fallback;
      // Entering the name may have moved the block, so both pointers are taken again.
      data = reinterpret_cast<uint8_t*>(buffer->data.bytes());
      style = data + object.offset + style_at;
    }
    *style = static_cast<uint8_t>(number);
  }
  return Err();
}

}  // namespace

Err drawfile_merge(DrawBuffer* buffer, const FlexAnchor* source, int32_t start, uint32_t end, int32_t e,
                   int32_t f, double a, double d, double line_width_factor, uint32_t colour_map) {
  assert(buffer->used >= draw::kHeaderSize);  // the header is written first
  const uint32_t first = start < 0 ? draw::kHeaderSize : static_cast<uint32_t>(start);
  const long source_size = flex_size(source);
  if (end > source_size) end = static_cast<uint32_t>(source_size);
  if (first >= end) return Err();
  uint8_t remap[256];
  QB_TRY(drawexport_merge_fonts(&buffer->fonts, reinterpret_cast<const uint8_t*>(source->bytes()), first, end, remap));

  // Room first, so that a failure leaves the buffer as it was.
  const uint32_t old_used = buffer->used;
  // The span of the source is an upper bound, since objects are either left out or copied at their
  // own size.
  QB_TRY(drawfile_reserve(buffer, end - first));
  buffer->used = old_used;

  // The block of the source may be the buffer's own: take addresses only now.
  const uint8_t* from = reinterpret_cast<const uint8_t*>(source->bytes());
  uint8_t* to = reinterpret_cast<uint8_t*>(buffer->data.bytes());
  DrawObject object;
  for (uint32_t at = first; drawfile_object_at(from, at, end, &object); at = object.end()) {
    if (left_out_of_merge(object.type)) continue;
    std::memmove(to + buffer->used, from + object.offset, object.size);
    buffer->used += object.size;
  }
  if (buffer->used == old_used) return Err();
  if (Err failed = remap_fonts(buffer, old_used, buffer->used, remap)) {
    buffer->used = old_used;
    return failed;
  }

  DrawTransform t;
  t.a = a, t.d = d, t.e = e, t.f = f;
  t.line_width_factor = line_width_factor;
  t.colour_map = colour_map;
  uint32_t size = buffer->used;
  uint32_t range_end = buffer->used;
  Err failed = draw_transform_range(&buffer->data, 0, &size, old_used, &range_end, t);
  buffer->used = failed ? old_used : size;
  // The transform can grow or shrink the block (a text gains 28 bytes when a or d is not
  // positive), so its size is read back.
  buffer->size = static_cast<uint32_t>(flex_size(&buffer->data));
  return failed;
}
