/*
 * Stores the live paste buffer and one saved buffer, each an anchored block whose capacity may
 * exceed the length in use. Replacing the contents ends in announce, which records kind and
 * length, raises the flag and sends the change notice; appending and preparing raise the flag but
 * send no notice. pastebuf_receive lowers that flag between the transfer and the continuation to
 * learn whether the continuation stored something.
 */
#include "host/clipboard/pastebuf.h"

#include <cstdlib>
#include <cstring>

#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/text/line_ends.h"

namespace {

// One paste buffer: the block's size is its capacity.
struct PasteBuffer {
  int32_t kind = -1;
  FlexAnchor data;
  long length = 0;
};

PasteBuffer g_live;
PasteBuffer g_saved;
// Clearing, saving and restoring leave this as it is.
bool g_set = false;

// Lengths are 32-bit quantities wherever the data goes.
constexpr long kMaxLength = 0x7FFFFFFF;

// Paste-buffer change notice for the database windows.
constexpr uint32_t kPasteBufferChanged = 4;

Err bad_range() { return err_make(1, "ErBuffOv"); }

bool range_ok(const FlexAnchor* anchor, long offset, long length) {
  const long size = flex_size(anchor);
  // Comparing with size - offset avoids a sum that could overflow. For a block of 10, offset 8
  // with length 3 fails since 3 > 2, while offset 10 with length 0 passes.
  return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

void empty_record(PasteBuffer* b) {
  flex_free(&b->data).ignore();
  b->kind = -1;
  b->length = 0;
}

void move_record(PasteBuffer* to, PasteBuffer* from) {
  flex_move(&to->data, &from->data);
  to->kind = from->kind;
  to->length = from->length;
  from->kind = -1;
  from->length = 0;
}

// The block now holds the new contents.
void announce(int32_t kind, long length) {
  g_live.kind = kind;
  g_live.length = length;
  g_set = true;
  // Sent last, so that a service reading the buffer during the call finds the new contents.
  clip_services().selection_set_current(kPasteBufferChanged);
}

// Takes a freshly made block as the new contents.
void adopt(int32_t kind, FlexAnchor* block, long length) {
  flex_move(&g_live.data, block);
  announce(kind, length);
}

// Makes room for `added` more bytes.
Err grow_for(long added) {
  if (added > kMaxLength - g_live.length) return err_make(1, "flex2");
  const long need = g_live.length + added;
  if (flex_size(&g_live.data) >= need) return Err();
  // Leaves 1024 to 1027 bytes spare, so a run of short appends need not reallocate each time: a
  // need of 10 gives 1037, rounded down to 1036.
  return flex_realloc((need + 1027) & ~3L, &g_live.data);
}

}  // namespace

Err pastebuf_set(int32_t kind, FlexAnchor* anchor, long offset, long length) {
  if (!range_ok(anchor, offset, length)) return bad_range();
  if (anchor == &g_live.data) {
    // The bytes must move before the block is cut, or the tail would be lost. Offset 4 and length
    // 6 in a block of 10 moves bytes 4-9 to 0-5, then cuts to 6.
    if (offset > 0 && length > 0) std::memmove(g_live.data.bytes(), g_live.data.bytes() + offset, static_cast<size_t>(length));
    // Cutting the block down cannot lose data; should it fail, the larger
    // block simply stays as capacity.
    flex_realloc(length, &g_live.data).ignore();
    announce(kind, length);
    return Err();
  }
  FlexAnchor block;
  QB_TRY(flex_alloc(length, &block));
  if (length > 0) std::memcpy(block.bytes(), anchor->bytes() + offset, static_cast<size_t>(length));
  adopt(kind, &block, length);
  return Err();
}

Err pastebuf_set_from(int32_t kind, const void* data, long length) {
  if (length < 0 || (length > 0 && !data)) return bad_range();
  if (length > kMaxLength) return err_make(1, "flex2");
  FlexAnchor block;
  QB_TRY(flex_alloc(length, &block));
  if (length > 0) std::memcpy(block.bytes(), data, static_cast<size_t>(length));
  adopt(kind, &block, length);
  return Err();
}

void pastebuf_clear() { empty_record(&g_live); }

Err pastebuf_append(FlexAnchor* anchor, long offset, long length) {
  if (!range_ok(anchor, offset, length)) return bad_range();
  // Adding nothing does not raise the flag, so pastebuf_receive does not count it as a store.
  // Appending also leaves the kind alone; a caller starting from an empty buffer has to set it
  // first.
  if (length == 0) return Err();
  QB_TRY(grow_for(length));
  // Read through the anchor after growing: it may be the buffer's own.
  std::memmove(g_live.data.bytes() + g_live.length, anchor->bytes() + offset, static_cast<size_t>(length));
  g_live.length += length;
  g_set = true;
  return Err();
}

Err pastebuf_append_string(const void* text, long length) {
  if (length < 0 || (length > 0 && !text)) return bad_range();
  if (length == 0) return Err();
  // Bytes of the buffer itself are found again by offset after it grows.
  const auto at = reinterpret_cast<uintptr_t>(text);
  const auto base = reinterpret_cast<uintptr_t>(g_live.data.get());
  // The base is 0 when there is no block. Subtracting avoids overflow in base plus size: with base
  // 1000 and capacity 64, address 1010 becomes offset 10.
  if (base != 0 && at >= base && at - base < static_cast<uintptr_t>(flex_size(&g_live.data)))
    return pastebuf_append(&g_live.data, static_cast<long>(at - base), length);
  QB_TRY(grow_for(length));
  std::memcpy(g_live.data.bytes() + g_live.length, text, static_cast<size_t>(length));
  g_live.length += length;
  g_set = true;
  return Err();
}

// The anchor handed out is the live one, so an address taken from it may go stale at the next
// store, and the length must be fetched again.
void pastebuf_get(int32_t* kind_out, FlexAnchor** anchor_out, long* length_out) {
  if (kind_out) *kind_out = g_live.kind;
  if (anchor_out) *anchor_out = &g_live.data;
  if (length_out) *length_out = g_live.length;
}

long pastebuf_capacity() { return flex_size(&g_live.data); }

Err pastebuf_prepare(int32_t kind, long length, char** data_out) {
  if (length < 0) return bad_range();
  if (length > kMaxLength) return err_make(1, "flex2");
  // Kind and length change only once the resize has succeeded.
  QB_TRY(flex_realloc(length, &g_live.data));
  g_live.kind = kind;
  g_live.length = length;
  g_set = true;
  if (data_out) *data_out = g_live.data.bytes();
  return Err();
}

void pastebuf_normalise_text() {
  if (g_live.kind == kFileTypeText) text_strip_cr(&g_live.data, 0, &g_live.length);
}

// There is one level of saving: a second save before a restore frees what the first one kept, and
// a restore with nothing saved leaves the live buffer empty.
void pastebuf_save() {
  empty_record(&g_saved);
  move_record(&g_saved, &g_live);
}

void pastebuf_restore() {
  empty_record(&g_live);
  move_record(&g_live, &g_saved);
}

void pastebuf_free_all() {
  empty_record(&g_live);
  empty_record(&g_saved);
}

void pastebuf_init() {
  static bool registered = false;
  // atexit returns 0 on success, so a failed registration is tried again at the next call.
  if (!registered) registered = std::atexit(pastebuf_free_all) == 0;
}

bool pastebuf_was_set() { return g_set; }
void pastebuf_reset_set_flag() { g_set = false; }

Err pastebuf_receive(const int32_t* message, const std::function<Err(Err)>& continuation) {
  XferReceiver receiver;
  receiver.file = [](const char* path, int32_t type, bool scrap) -> Err {
    // The name is stored without a terminating NUL; its length marks the end.
    if (!scrap) return pastebuf_set_from(kTypeIndirect, path, static_cast<long>(std::strlen(path)));
    FlexAnchor block;
    int32_t loaded_type = -1;
    QB_TRY(clip_services().file_load_block(path, &loaded_type, &block));
    // The transfer names the type; the scrap file's own may be lost on the way.
    adopt(type >= 0 ? type : loaded_type, &block, flex_size(&block));
    return Err();
  };
  receiver.memory = [](int32_t type, long length, FlexAnchor** anchor_out, long* offset_out) -> Err {
    QB_TRY(pastebuf_prepare(type, length, nullptr));
    *anchor_out = &g_live.data;
    *offset_out = 0;
    return Err();
  };
  Err transfer = clip_services().xfer_reply(message, receiver);
  // Lowered after the transfer's own stores, so only the continuation can keep the buffer filled.
  // Without a continuation the received data is cleared too.
  g_set = false;
  Err answer = continuation ? continuation(transfer) : transfer;
  if (!g_set) pastebuf_clear();
  return answer;
}
