/*
 * Builds the bytes of a Draw file front to back in one block that grows on demand. Starting an
 * object reserves and zeroes its fixed part and hands back its offset; the caller appends the
 * contents, and drawfile_end_object takes everything from that offset to `used` as the object.
 * Nested objects must therefore be ended innermost first. A reservation may move the block, so
 * offsets are kept across calls and pointers are taken again after each one.
 */
#include "render/drawfiles/drawfile_buffer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr uint32_t kGrowthSlack = 256;

// Makes room for `n` more bytes after `used` without moving `used`.  The
// block grows by half its size at least, so that a drawing of many small
// objects is copied a few times in all rather than once per object.
Err ensure_room(DrawBuffer* buffer, uint32_t n) {
  const uint64_t need = uint64_t{buffer->used} + n;
  // Strictly less, so that `used` stays below `size` after every success. With size 256 and used
  // 40, n = 216 needs exactly 256 and grows the block to 512.
  if (need < buffer->size) return Err();
  // The sum is formed in 64 bits and cannot wrap; a block whose size would not fit the 32-bit
  // fields is refused as lack of memory.
  if (need + kGrowthSlack > 0xFFFFFFFFu) return err_make(1, "flex2");
  const uint32_t least = static_cast<uint32_t>(need + kGrowthSlack);
  const uint64_t grown = uint64_t{buffer->size} + buffer->size / 2;
  // With size 1000, used 990 and n = 20, `least` is 1266 and `grown` 1500, so 1500 is tried first
  // and 1266 only if that fails.
  uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(least, grown), 0xFFFFFFFFu));
  // Short of memory for the larger block, the least that serves.
  if (size > least && flex_extend(&buffer->data, size)) size = least;
  if (size == least) QB_TRY(flex_extend(&buffer->data, size));
  // Recorded only once the block has grown, so a failure leaves both counters as they were.
  buffer->size = size;
  return Err();
}

// The pointer holds only until the next call that may grow the block.
uint8_t* at(DrawBuffer* buffer, uint32_t offset) { return reinterpret_cast<uint8_t*>(buffer->data.bytes()) + offset; }

// One reservation covers all the words, so a path element is written whole or not at all.
Err put_words(DrawBuffer* buffer, std::initializer_list<uint32_t> words) {
  uint32_t offset;
  QB_TRY(drawfile_reserve(buffer, static_cast<uint32_t>(4 * words.size()), &offset));
  for (uint32_t w : words) put_le32(at(buffer, offset), w), offset += 4;
  return Err();
}

// A text's string: the characters, a NUL and zeros to a whole word.
uint32_t string_room(std::string_view text) { return (static_cast<uint32_t>(text.size()) + 4) & ~3u; }

// `p` needs string_room(text) bytes. Three characters take 4 bytes and four take 8, so there is
// always space for the NUL.
void put_string(uint8_t* p, std::string_view text) {
  std::memset(p, 0, string_room(text));
  std::memcpy(p, text.data(), text.size());
}

// Both kinds of text object hold these seven words in the same order; `p` points at the colour
// word.
void put_text_fields(uint8_t* p, const DrawTextLook& look) {
  put_le32(p, look.colour);
  put_le32(p + 4, look.background);
  put_le32(p + 8, look.style);
  put_le32(p + 12, static_cast<uint32_t>(look.xsize));
  put_le32(p + 16, static_cast<uint32_t>(look.ysize));
  put_le32(p + 20, static_cast<uint32_t>(look.x));
  put_le32(p + 24, static_cast<uint32_t>(look.y));
}

// Starts an object of `type` with `head` bytes, type and size written.
Err start_object(DrawBuffer* buffer, uint32_t type, uint32_t head, uint32_t* offset_out) {
  uint32_t offset;
  QB_TRY(drawfile_reserve(buffer, head, &offset));
  // Reserved bytes are not cleared by the reservation; fields the caller leaves alone must read as
  // zero.
  std::memset(at(buffer, offset), 0, head);
  put_le32(at(buffer, offset), type);
  // A provisional size, covering the fixed part only, until drawfile_end_object or
  // drawfile_add_font_entry replaces it.
  put_le32(at(buffer, offset) + 4, head);
  *offset_out = offset;
  return Err();
}

// Fewer than 4 available bytes count as size 0 and so fail the same test as a short sprite. The
// error carries the sprite's name when its 12 bytes are within reach, with control characters
// shown as '?'.
Err check_sprite(const uint8_t* sprite, uint32_t available, uint32_t* size_out) {
  const uint32_t size = available >= 4 ? get_le32(sprite) : 0;
  if (size < 44 || size % 4 != 0 || size > available) {
    char name[13] = {};
    if (available >= 16) {
      std::memcpy(name, sprite + 4, 12);
      for (char& c : name)
        if (c != 0 && (static_cast<unsigned char>(c) < 32 || c == 127)) c = '?';
    }
    return err_make(1, "BadSprite", name);
  }
  *size_out = size;
  return Err();
}

}  // namespace

Err drawfile_buffer_new(DrawBuffer** buffer_out) {
  *buffer_out = new (std::nothrow) DrawBuffer;
  return *buffer_out ? Err() : err_make(1, "flex2");
}

// Accepts null. Deleting the buffer also releases its export font names through their destructor,
// and errors from freeing are dropped so that `pending` reaches the caller unchanged.
Err drawfile_free(DrawBuffer* buffer, Err pending) {
  if (!buffer) return pending;
  flex_free(&buffer->data).ignore();
  delete buffer;
  return pending;
}

Err drawfile_create(DrawBuffer* buffer, std::string_view creator) {
  QB_TRY(flex_extend(&buffer->data, 256));
  buffer->size = 256;
  buffer->used = draw::kHeaderSize;
  uint8_t* p = at(buffer, 0);
  // Clears the minor version and the box, which are not written separately.
  std::memset(p, 0, draw::kHeaderSize);
  put_le32(p, draw::kMagic);
  put_le32(p + 4, draw::kMajorVersion);
  std::memset(p + draw::kCreatorOffset, ' ', draw::kCreatorSize);
  // Copied over the spaces, so a short creator stays padded and a long one is cut; no NUL is
  // added.
  std::memcpy(p + draw::kCreatorOffset, creator.data(), std::min<size_t>(creator.size(), draw::kCreatorSize));
  return Err();
}

// The new bytes hold no defined contents; the caller must fill all `n` of them.
Err drawfile_reserve(DrawBuffer* buffer, uint32_t n, uint32_t* offset_out) {
  QB_TRY(ensure_room(buffer, n));
  if (offset_out) *offset_out = buffer->used;
  buffer->used += n;
  return Err();
}

// `bytes` must not point into this buffer's own block, which the reservation may move before the
// copy. It may be null when `n` is 0.
Err drawfile_append(DrawBuffer* buffer, const void* bytes, uint32_t n) {
  uint32_t offset;
  QB_TRY(drawfile_reserve(buffer, n, &offset));
  if (n) std::memcpy(at(buffer, offset), bytes, n);
  return Err();
}

Err drawfile_start_path(DrawBuffer* buffer, uint32_t* offset_out, uint32_t fill, uint32_t outline, int32_t width,
                        uint32_t style) {
  uint32_t offset;
  QB_TRY(start_object(buffer, draw::kPath, draw::kPathElements, &offset));
  uint8_t* p = at(buffer, offset);
  put_le32(p + draw::kPathFill, fill);
  put_le32(p + draw::kPathOutline, outline);
  put_le32(p + draw::kPathWidth, static_cast<uint32_t>(width));
  put_le32(p + draw::kPathStyle, style);
  *offset_out = offset;
  return Err();
}

// Must come straight after drawfile_start_path, before the first element. Three lengths take 8 +
// 12 = 20 bytes.
Err drawfile_path_dash(DrawBuffer* buffer, int32_t start, const int32_t* lengths, uint32_t count) {
  uint32_t offset;
  QB_TRY(drawfile_reserve(buffer, 8 + 4 * count, &offset));
  put_le32(at(buffer, offset), static_cast<uint32_t>(start));
  put_le32(at(buffer, offset + 4), count);
  for (uint32_t i = 0; i < count; ++i) put_le32(at(buffer, offset + 8 + 4 * i), static_cast<uint32_t>(lengths[i]));
  return Err();
}

Err drawfile_path_move(DrawBuffer* buffer, int32_t x, int32_t y) {
  return put_words(buffer, {draw::kTagMove, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

Err drawfile_path_line(DrawBuffer* buffer, int32_t x, int32_t y) {
  return put_words(buffer, {draw::kTagLine, static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
}

Err drawfile_path_bezier(DrawBuffer* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  return put_words(buffer, {draw::kTagBezier, static_cast<uint32_t>(x1), static_cast<uint32_t>(y1),
                            static_cast<uint32_t>(x2), static_cast<uint32_t>(y2), static_cast<uint32_t>(x3),
                            static_cast<uint32_t>(y3)});
}

Err drawfile_path_close(DrawBuffer* buffer) { return put_words(buffer, {draw::kTagCloseLine}); }

// Writes only the tag at which a walk over the elements stops; the object's size is still set by
// drawfile_end_object.
Err drawfile_path_end(DrawBuffer* buffer) { return put_words(buffer, {draw::kTagEnd}); }

Err drawfile_close_path_object(DrawBuffer* buffer, uint32_t offset) {
  QB_TRY(ensure_room(buffer, 8));  // both tags, so that a failure adds neither
  // Neither tag can fail or move the block now, since `used` + 8 is already below `size`.
  QB_TRY(drawfile_path_close(buffer));
  QB_TRY(drawfile_path_end(buffer));
  return drawfile_end_object(buffer, offset);
}

// Draws three sides and leaves the fourth to the close tag. The object gets the placeholder box,
// not `box`, until the box pass runs.
Err drawfile_add_box_path(DrawBuffer* buffer, const DrawBox& box, uint32_t fill, uint32_t outline) {
  const uint32_t used = buffer->used;
  // The whole path at once: 40 bytes of header, four 12-byte elements and two 4-byte tags, 96 in
  // all.
  QB_TRY(ensure_room(buffer, 40 + 4 * 12 + 8));
  uint32_t offset;
  Err e = drawfile_start_path(buffer, &offset, fill, outline, 0, 2u << draw::kStyleEndCapShift | 2u << draw::kStyleStartCapShift);
  if (!e) e = drawfile_path_move(buffer, box.x0, box.y0);
  if (!e) e = drawfile_path_line(buffer, box.x1, box.y0);
  if (!e) e = drawfile_path_line(buffer, box.x1, box.y1);
  if (!e) e = drawfile_path_line(buffer, box.x0, box.y1);
  if (!e) e = drawfile_close_path_object(buffer, offset);
  // Drops a partly written path; the block keeps any size it has gained.
  if (e) buffer->used = used;
  return e;
}

Err drawfile_start_group(DrawBuffer* buffer, uint32_t* offset_out) {
  QB_TRY(start_object(buffer, draw::kGroup, draw::kGroupMembers, offset_out));
  std::memset(at(buffer, *offset_out + draw::kGroupName), ' ', 12);
  return Err();
}

// The embedded object must be ended before tag data is appended, or its size would take in that
// data.
Err drawfile_start_tagged(DrawBuffer* buffer, uint32_t tag, uint32_t* offset_out) {
  QB_TRY(start_object(buffer, draw::kTagged, draw::kTaggedObject, offset_out));
  put_le32(at(buffer, *offset_out + draw::kTaggedTag), tag);
  return Err();
}

Err drawfile_end_object(DrawBuffer* buffer, uint32_t offset) {
  uint8_t* p = at(buffer, offset);
  const uint32_t type = get_le32(p);
  const uint32_t length = buffer->used - offset;
  if (type == draw::kGroup) {
    if (length == draw::kGroupMembers) {  // no member: the group goes
      buffer->used = offset;
      return Err();
    }
    // The first member's size fills the group only when it is the sole one. A 96-byte path makes a
    // group of 132 bytes, and 132 - 36 = 96. The first test makes sure that the member's size word
    // has been written.
    if (length >= draw::kGroupMembers + draw::kObjectHeader &&
        length - draw::kGroupMembers == get_le32(p + draw::kGroupMembers + 4)) {  // one member: it stands alone
      // The member moves down over the group's header, so the group's name is lost and offsets
      // kept into the member no longer hold.
      std::memmove(p, p + draw::kGroupMembers, length - draw::kGroupMembers);
      buffer->used -= draw::kGroupMembers;
      return Err();
    }
  }
  put_le32(p + 4, length);
  // Font tables and options objects have no box, and a shorter object has no room for one.
  if (type != draw::kFontTable && type != draw::kOptions && length >= draw::kBoxedHeader)
    draw_put_box(p + draw::kBox, kDrawPlaceholderBox);
  return Err();
}

Err drawfile_add_text(DrawBuffer* buffer, const DrawTextLook& look, std::string_view text) {
  uint32_t offset;
  // Sized for the string at once, so nothing after this can fail: "Hello" takes 8 bytes after the
  // 52 of the fixed part.
  QB_TRY(start_object(buffer, draw::kText, draw::kTextString + string_room(text), &offset));
  uint8_t* p = at(buffer, offset);
  put_text_fields(p + draw::kTextColour, look);
  put_string(p + draw::kTextString, text);
  return drawfile_end_object(buffer, offset);
}

Err drawfile_add_transformed_text(DrawBuffer* buffer, const int32_t matrix[6], uint32_t font_flags,
                                  const DrawTextLook& look, std::string_view text) {
  uint32_t offset;
  QB_TRY(start_object(buffer, draw::kTransformedText, draw::kTTextString + string_room(text), &offset));
  uint8_t* p = at(buffer, offset);
  for (int i = 0; i < 6; ++i) put_le32(p + draw::kTTextMatrix + 4 * i, static_cast<uint32_t>(matrix[i]));
  put_le32(p + draw::kTTextFlags, font_flags);
  put_text_fields(p + draw::kTTextColour, look);
  put_string(p + draw::kTTextString, text);
  return drawfile_end_object(buffer, offset);
}

Err drawfile_add_sprite(DrawBuffer* buffer, const uint8_t* sprite, uint32_t available, const DrawBox& box) {
  uint32_t size, offset;
  QB_TRY(check_sprite(sprite, available, &size));
  // The 48 zero bytes after the sprite come from start_object's clearing.
  QB_TRY(start_object(buffer, draw::kSprite, draw::kSpriteData + size + 48, &offset));
  std::memcpy(at(buffer, offset + draw::kSpriteData), sprite, size);
  QB_TRY(drawfile_end_object(buffer, offset));
  // Must follow drawfile_end_object, which would overwrite it with the placeholder.
  draw_put_box(at(buffer, offset + draw::kBox), box);
  return Err();
}

Err drawfile_add_transformed_sprite(DrawBuffer* buffer, const int32_t matrix[6], const uint8_t* sprite,
                                    uint32_t available) {
  uint32_t size, offset;
  QB_TRY(check_sprite(sprite, available, &size));
  QB_TRY(start_object(buffer, draw::kTransformedSprite, draw::kTSpriteData + size, &offset));
  uint8_t* p = at(buffer, offset);
  for (int i = 0; i < 6; ++i) put_le32(p + draw::kTSpriteMatrix + 4 * i, static_cast<uint32_t>(matrix[i]));
  std::memcpy(p + draw::kTSpriteData, sprite, size);
  return drawfile_end_object(buffer, offset);
}

Err drawfile_start_font_table(DrawBuffer* buffer, uint32_t* offset_out, uint32_t* entry_out) {
  QB_TRY(start_object(buffer, draw::kFontTable, draw::kFontEntries, offset_out));
  *entry_out = *offset_out + draw::kFontEntries;
  return Err();
}

// `*entry_inout` is where the next entry starts, which may lie inside the padding of the last.
// With the entry at 48, "Abc" ends at 53 and is padded to 56; a one-letter name then fits from 53
// without raising `used`. The table must still be the last object in the buffer.
Err drawfile_add_font_entry(DrawBuffer* buffer, uint32_t table, uint32_t* entry_inout, const char* name,
                            uint32_t number) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  const uint32_t entry = *entry_inout;
  const uint32_t end = (entry + length + 2 + 3) & ~3u;  // number, name, NUL, zeros to a word
  if (end > buffer->used) QB_TRY(ensure_room(buffer, end - buffer->used));
  uint8_t* p = at(buffer, entry);
  std::memset(p, 0, end - entry);
  p[0] = static_cast<uint8_t>(number);
  std::memcpy(p + 1, name, length);
  buffer->used = std::max(buffer->used, end);
  // Kept current after each entry, so the table needs no drawfile_end_object.
  put_le32(at(buffer, table + 4), buffer->used - table);
  *entry_inout = entry + length + 2;
  return Err();
}

Err drawexport_write_font_table(DrawBuffer* buffer) {
  if (drawexport_check_empty(&buffer->fonts)) return Err();
  const uint32_t used = buffer->used;
  uint32_t table, entry;
  Err e = drawfile_start_font_table(buffer, &table, &entry);
  // Starts at 1 because number 0 has no name in the list.
  for (uint32_t n = 1; !e && n < buffer->fonts.count(); ++n)
    e = drawfile_add_font_entry(buffer, table, &entry, buffer->fonts.name(n), n);
  if (e) buffer->used = used;
  return e;
}
