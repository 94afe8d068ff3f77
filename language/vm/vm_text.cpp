/*
 * Narrows, searches and joins text values, changing the first operand's slot in place. Searches
 * take a Bytes view of each slot and go through find_from; a narrowed text just gets a new offset
 * and length. Routines that need new bytes reserve room in the block's workspace, copy, commit,
 * and then make the slot borrow the result. A reserve may move the workspace, so a pointer taken
 * before it goes stale and sources are read again by anchor and offset. A block the slot owns is
 * freed after the copy, since it may be the source. Picture joins call the shared table of
 * vm_picture_services.
 */
#include "language/vm/vm_text.h"

#include <cstring>

#include "host/base/bytes.h"
#include "host/clipboard/pseudo_types.h"
#include "host/files/filetype.h"
#include "host/text/territory.h"
#include "language/vm/vm_pictures.h"
#include "language/vm/vm_workspace.h"

namespace {

constexpr uint32_t kDrawHeader = 40;
struct Bytes {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// A slot that is no text, or whose length is zero or below, gives an empty view with a null
// pointer, so callers test the length before they read. The view owns nothing and may go stale
// when the workspace grows.
Bytes bytes_of(const ScriptValue& v) {
  if (!vm_is_text(v) || v.value.text.length <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(v.value.text.bytes()), static_cast<uint32_t>(v.value.text.length)};
}

const uint8_t* fold_table() { return territory_casefold_table(territory_current()); }

// The first occurrence of the pattern at or after `from`, compared through
// `fold` (none: exactly); -1 when none.
int64_t find_from(Bytes text, Bytes pattern, uint32_t from, const uint8_t* fold) {
  // An empty pattern matches at `from` itself, the end of the text included: length 3 and `from` 3
  // give 3, `from` 4 gives -1.
  if (pattern.length == 0) return from <= text.length ? from : -1;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge last
  // position.
  if (pattern.length > text.length) return -1;
  const uint32_t last = text.length - pattern.length;
  for (uint32_t at = from; at <= last; ++at) {
    uint32_t i = 0;
    if (fold) {
      while (i < pattern.length && fold[text.data[at + i]] == fold[pattern.data[i]]) ++i;
    } else {
      while (i < pattern.length && text.data[at + i] == pattern.data[i]) ++i;
    }
    if (i == pattern.length) return at;
  }
  return -1;
}

const Bytes kLineFeed{reinterpret_cast<const uint8_t*>("\n"), 1};

// An empty separator is replaced, so the result has at least one byte. The counting loops rely on
// that to move forward after each hit.
Bytes separator_of(const ScriptValue& s) {
  Bytes b = bytes_of(s);
  return b.length ? b : kLineFeed;
}

// Finds the next n separators from *position: after each but the last the
// position moves past it; it ends at the start of the last one found, or
// at the end of the text when fewer were found.  Gives the number found.
int32_t skip_separators(Bytes text, Bytes separator, uint32_t* position, int32_t n) {
  // With "a,b,c", separator "," and n = 2 from position 0, the hits are 1 and 3 and the position
  // ends at 3, on the second comma. With n of 0 or less the position stays where it was.
  int32_t found = 0;
  uint32_t at = *position;
  while (found < n) {
    const int64_t hit = find_from(text, separator, at, fold_table());
    if (hit < 0) {
      *position = text.length;
      return found;
    }
    ++found;
    *position = static_cast<uint32_t>(hit);
    // The next search starts behind the whole separator, so hits do not overlap, while *position
    // stays at the start of this one.
    at = static_cast<uint32_t>(hit) + separator.length;
  }
  return found;
}

// Whether the bytes are a run of Draw objects that ends exactly at `end`:
// each at least 8 bytes, a multiple of 4, inside the run.
bool draw_objects_sound(const uint8_t* data, uint32_t start, uint32_t end) {
  uint32_t at = start;
  while (at < end) {
    // `at` is below `end` here, so the difference cannot wrap, and 8 bytes must remain before the
    // size word at offset 4 may be read.
    if (end - at < 8) return false;
    const uint32_t size = get_le32(data + at + 4);
    // The lower bound of 8 also makes the walk advance; a size of 0 would loop for ever. Comparing
    // with what remains avoids an overflow in at + size.
    if (size < 8 || size % 4 != 0 || size > end - at) return false;
    at += size;
  }
  return true;
}

bool is_metafile(uint32_t type) {
  return type == static_cast<uint32_t>(kTypeWinMetafile) || type == static_cast<uint32_t>(kTypeWinMetafilePlaceable) ||
         type == static_cast<uint32_t>(kTypeEnhMetafile);
}

// Both pictures played into one enhanced metafile, kept in the workspace.
Err merge_metafiles(CodeBlock* block, ScriptValue* left, const ScriptValue& right) {
  const VmPictureServices& pictures = vm_picture_services();
  // All three services are needed, so they are tested before anything is created; the left operand
  // is unchanged on this refusal.
  if (!pictures.emf_merge || !pictures.emf_get_bits || !pictures.emf_delete) return err_make(1, "NoEmfMerge");
  const Bytes a = bytes_of(*left), b = bytes_of(right);
  const auto enhanced = static_cast<uint32_t>(kTypeEnhMetafile);
  EmfPicture* merged = nullptr;
  QB_TRY(pictures.emf_merge(a.data, a.length, left->value.text.content_type == enhanced, b.data, b.length,
                            right.value.text.content_type == enhanced, &merged));
  uint32_t size = 0, at = 0;
  // Called twice: with a null buffer for the size, then with the room reserved for that many
  // bytes. The reserve may move the workspace, so the destination is worked out after it.
  Err e = pictures.emf_get_bits(merged, &size, nullptr);
  if (!e) e = vm_workspace_reserve(block, size, true, &at);
  if (!e) e = pictures.emf_get_bits(merged, &size, block->workspace.bytes() + at);
  // Deleted before the error is looked at, so the merged picture is released on failure too.
  pictures.emf_delete(merged);
  QB_TRY(e);
  vm_workspace_commit(block, at, size);
  if (left->value.text.owns()) value_free_text(&left->value, Err()).ignore();
  value_borrow_bytes(&left->value, &block->workspace, at, static_cast<int32_t>(size), enhanced);
  return {};
}

}  // namespace

// Changes offset and length without touching bytes, so an owned block stays with the slot. For a
// text of 5 bytes, start 3 and count 10 leave the last 2. A negative start becomes 0 and does not
// shorten the count: start -2 and count 3 give the first 3 bytes.
void vm_text_sub(ScriptValue* s, int64_t start, int64_t count) {
  const int64_t length = s->value.text.length;
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (count < 0) count = 0;
  if (count > length - start) count = length - start;
  s->value.text.offset += static_cast<uint32_t>(start);
  s->value.text.length = static_cast<int32_t>(count);
}

Err vm_text_repeat(CodeBlock* block, ScriptValue* s, int32_t n) {
  const Bytes b = bytes_of(*s);
  // Multiplied in 64 bits, since 65536 bytes repeated 65536 times would wrap to 0 in 32. A count
  // of 0 or less gives an empty result.
  const uint64_t total = n > 0 ? uint64_t{b.length} * static_cast<uint64_t>(n) : 0;
  uint32_t at = 0;
  Err e = total > kVmMaxText ? err_make(0, "flex2") : vm_workspace_reserve(block, total, false, &at);
  // On failure the slot still ends as a valid empty text of the same content type, so a caller may
  // report the error and carry on with it.
  if (e) {
    if (s->value.text.owns()) value_free_text(&s->value, Err()).ignore();
    value_borrow_bytes(&s->value, &block->workspace, 0, 0, s->value.text.content_type);
    return e;
  }
  // The source may lie in the workspace: read it by offset after the growth.
  const FlexAnchor* source = s->value.text.anchor_ref();
  const uint32_t source_offset = s->value.text.offset;
  // b.length still holds after the growth, though b.data may not. "ab" three times is written at
  // offsets 0, 2 and 4 from `at`.
  for (int32_t i = 0; i < n && b.length; ++i)
    std::memmove(block->workspace.bytes() + at + uint64_t{b.length} * static_cast<uint32_t>(i),
                 source->bytes() + source_offset, b.length);
  vm_workspace_commit(block, at, static_cast<uint32_t>(total));
  if (s->value.text.owns()) value_free_text(&s->value, Err()).ignore();
  value_borrow_bytes(&s->value, &block->workspace, at, static_cast<int32_t>(total), s->value.text.content_type);
  return {};
}

int32_t vm_text_find(const ScriptValue& text, const ScriptValue& pattern, int32_t start, bool exact) {
  const Bytes t = bytes_of(text), p = bytes_of(pattern);
  // Goes from 1-based to 0-based in 64 bits, so the lowest integer cannot overflow. A start past
  // the end becomes the length, where an empty pattern alone can match: "abc" with start 9 and an
  // empty pattern gives 4.
  int64_t from = start == kIntNull ? 0 : int64_t{start} - 1;
  if (from < 0) from = 0;
  if (from > t.length) from = t.length;
  const int64_t hit = find_from(t, p, static_cast<uint32_t>(from), exact ? nullptr : fold_table());
  return hit < 0 ? 0 : static_cast<int32_t>(hit + 1);
}

int32_t vm_instr(const ScriptValue& text, const ScriptValue& pattern, int32_t start) {
  if (vm_value_is_null(text) || vm_value_is_null(pattern)) return kIntNull;
  return vm_text_find(text, pattern, start, false);
}

// Counts hits that do not overlap: "aaaa" holds the separator "aa" twice. An empty text gives 0.
int32_t vm_incount(const ScriptValue& text, const ScriptValue& separator) {
  const Bytes t = bytes_of(text), sep = separator_of(separator);
  int32_t count = 0;
  for (int64_t at = find_from(t, sep, 0, fold_table()); at >= 0;
       at = find_from(t, sep, static_cast<uint32_t>(at) + sep.length, fold_table()))
    ++count;
  return count;
}

void vm_item(ScriptValue* text, int32_t n, int32_t count, const ScriptValue& separator) {
  const Bytes t = bytes_of(*text), sep = separator_of(separator);
  if (n == kIntNull || n < 1) {
    vm_text_sub(text, 0, 0);
    return;
  }
  if (count == kIntNull) count = 1;
  uint32_t start = 0;
  // For item 2 of "a,b,c" one separator is skipped: start lands on 1 and moves past the comma to
  // 2. When there are too few items start is the end of the text, and the window comes out empty.
  if (n > 1) {
    skip_separators(t, sep, &start, n - 1);
    if (start < t.length) start += sep.length;
  }
  uint32_t end = start;
  // Stops in front of the separator that closes the last wanted item, or at the end of the text.
  // From start 2 in "a,b,c", count 1 ends at 3 and gives "b"; count 2 ends at 5 and gives "b,c".
  skip_separators(t, sep, &end, count);
  vm_text_sub(text, start, int64_t{end} - start);
}

int32_t vm_itemno(const ScriptValue& text, const ScriptValue& item, const ScriptValue& separator) {
  if (vm_value_is_null(text) || vm_value_is_null(item)) return kIntNull;
  const int32_t p = vm_text_find(text, item, kIntNull, false);
  if (p < 1) return kIntNull;
  // The item number is one more than the separators in front of the match. For "c" in "a,b,c" the
  // match is at 5, "a,b," holds two, and the result is 3. The cut is made on a borrowed slot, so
  // the caller's text keeps its window.
  ScriptValue before;
  vm_slot_borrow(&before, &text);
  vm_text_sub(&before, 0, p - 1);
  return vm_incount(before, separator) + 1;
}

Err vm_lookup(CodeBlock* block, ScriptValue* table, const ScriptValue& key, int32_t column) {
  const Bytes t = bytes_of(*table), k = bytes_of(key);
  // Read before the slot is changed, because null_text and the found field both store it back.
  const int collation = table->collation ? table->collation : key.collation;
  auto null_text = [&] {
    if (table->value.text.owns()) value_free_text(&table->value, Err()).ignore();
    vm_value_set_null(table, kTypeText);
    table->collation = collation;
  };
  if (!vm_is_text(*table) || table->value.text.content_type != kContentText || t.length == 0 ||
      vm_value_is_null(key) || column == kIntNull) {
    null_text();
    return {};
  }
  uint32_t line = 0;
  while (line < t.length) {
    uint32_t end = line;
    while (end < t.length && t.data[end] != '\r' && t.data[end] != '\n') ++end;
    uint32_t tab = line;
    while (tab < end && t.data[tab] != '\t') ++tab;
    // A line without a TAB has tab == end and is passed over, so a bare key does not match.
    if (tab < end && territory_collate(collation, t.data + line, tab - line, k.data, k.length) == 0) {
      uint32_t field = line;
      // Steps over column - 1 TABs. In "k<TAB>x<TAB>y" column 2 starts at 2 and stops at 3. A line
      // with too few fields leaves field at end, which gives an empty text rather than null; a
      // column below 1 acts as 1.
      for (int32_t skip = 1; skip < column && field < end; ++skip) {
        while (field < end && t.data[field] != '\t') ++field;
        if (field < end) ++field;
      }
      uint32_t stop = field;
      while (stop < end && t.data[stop] != '\t') ++stop;
      const void* backslash = std::memchr(t.data + field, '\\', stop - field);
      table->collation = collation;
      table->literal = 0;
      if (!backslash) {
        vm_text_sub(table, field, stop - field);
        return {};
      }
      // Unescaped into the workspace; the table's bytes are read by
      // offset, since they may lie in the workspace too.
      uint32_t at = 0;
      // The length of the raw field is enough, since each byte written uses up at least one byte
      // read.
      if (Err e = vm_workspace_reserve(block, stop - field, false, &at)) {
        null_text();
        return e;
      }
      const uint8_t* from = reinterpret_cast<const uint8_t*>(table->value.text.bytes());
      uint8_t* to = reinterpret_cast<uint8_t*>(block->workspace.bytes()) + at;
      uint32_t n = 0;
      for (uint32_t i = field; i < stop; ++i) {
        uint8_t c = from[i];
        // A backslash that ends the field or stands before another character is kept as it is, so
        // "\q" stays two bytes.
        if (c == '\\' && i + 1 < stop) {
          const uint8_t next = from[i + 1];
          if (next == 'n' || next == 'N') c = '\n', ++i;
          else if (next == 't' || next == 'T') c = '\t', ++i;
          else if (next == '\\') ++i;
        }
        to[n++] = c;
      }
      vm_workspace_commit(block, at, n);
      if (table->value.text.owns()) value_free_text(&table->value, Err()).ignore();
      value_borrow_bytes(&table->value, &block->workspace, at, static_cast<int32_t>(n), kContentText);
      return {};
    }
    line = end;
    // CR, LF and CR LF each end one line. At least one byte is passed unless the text is at its
    // end, so the outer loop finishes.
    if (line < t.length && t.data[line] == '\r') ++line;
    if (line < t.length && t.data[line] == '\n') ++line;
  }
  null_text();
  return {};
}

Err vm_concat(CodeBlock* block, ScriptValue* left, ScriptValue* right) {
  if (vm_value_is_null(*right)) return {};
  if (vm_value_is_null(*left)) {
    // The right operand is taken over whole; a block it owns goes with it.
    if (left->value.text.owns()) value_free_text(&left->value, Err()).ignore();
    vm_slot_move(left, right);
    // Ownership went to the left slot with the move. Resetting the right one keeps the block from
    // being freed twice.
    if (right->value.text.owns()) value_init_text(&right->value);
    left->literal = 0;
    return {};
  }
  Err e = vm_resolve_link(block, left);
  if (!e) e = vm_resolve_link(block, right);
  // A link that cannot be resolved leaves the left operand as an empty text along with the error.
  if (e) {
    if (left->value.text.owns()) value_free_text(&left->value, Err()).ignore();
    value_borrow_bytes(&left->value, &block->workspace, block->workspace_used, 0, left->value.text.content_type);
    return e;
  }
  const uint32_t type = left->value.text.content_type;
  const bool draw_result = type == kFileTypeDraw;
  if (left->type == kTypeGraphic && !draw_result) {
    return is_metafile(type) ? merge_metafiles(block, left, *right) : Err();
  }
  Bytes r = bytes_of(*right);
  uint32_t skip = 0;
  if (right->value.text.content_type == kFileTypeDraw) {
    if (r.length < kDrawHeader) return err_make(1, "ErDrawJoin");
    skip = kDrawHeader;
  }
  if (draw_result) {
    const Bytes l = bytes_of(*left);
    // The right operand's objects are walked from behind its header, or from byte 0 when it has
    // none. The left length must be a multiple of 4 so that the objects added stay on word
    // boundaries.
    if (l.length < kDrawHeader || l.length % 4 != 0 || !draw_objects_sound(r.data, skip, r.length))
      return err_make(1, "ErDrawJoin");
    if (!vm_picture_services().drawfile_bbox) return err_make(1, "NoDrawJoin");
  }
  const uint32_t added = r.length - skip;
  const uint32_t left_length = static_cast<uint32_t>(left->value.text.length);
  const FlexAnchor* const ws = &block->workspace;
  // Texts of the workspace are read by offset: growing it moves them.
  const uint32_t right_offset = right->value.text.offset + skip;
  const FlexAnchor* right_anchor = right->value.text.anchor_ref();
  uint32_t start = 0;
  // A left operand that ends exactly where the used workspace ends is extended in place, which
  // spares a chain of joins from copying the growing text each time. With offset 100, length 20
  // and 120 bytes used, the right side is written at 120 and start stays 100. A Draw result must
  // also begin on a multiple of 4.
  if (vm_text_in_workspace(block, *left) && left->value.text.offset + left_length == block->workspace_used &&
      (!draw_result || left->value.text.offset % 4 == 0)) {
    start = left->value.text.offset;
    uint32_t at = 0;
    QB_TRY(vm_workspace_reserve(block, added, false, &at));
  } else {
    const FlexAnchor* left_anchor = left->value.text.anchor_ref();
    const uint32_t left_offset = left->value.text.offset;
    // The sum is taken in 64 bits so that two long texts cannot wrap to a small request.
    QB_TRY(vm_workspace_reserve(block, uint64_t{left_length} + added, draw_result, &start));
    std::memmove(ws->bytes() + start, left_anchor->bytes() + left_offset, left_length);
  }
  if (added) std::memmove(ws->bytes() + start + left_length, right_anchor->bytes() + right_offset, added);
  const uint32_t total = left_length + added;
  vm_workspace_commit(block, start, total);
  if (left->value.text.owns()) value_free_text(&left->value, Err()).ignore();
  value_borrow_bytes(&left->value, &block->workspace, start, static_cast<int32_t>(total), type);
  left->literal = 0;
  // Runs last, because it works on the joined bytes in their final place; the objects added begin
  // at left_length.
  if (draw_result && added)
    vm_picture_services().drawfile_bbox(reinterpret_cast<uint8_t*>(ws->bytes() + start), total, left_length, total);
  return {};
}

// One table for the program, created at the first call and returned by reference, so an entry set
// through it is seen by later joins and merges.
VmPictureServices& vm_picture_services() {
  static VmPictureServices services;
  return services;
}
