/*
 * Builds one enhanced metafile out of two: both are checked, their drawing records copied, and a
 * fresh header and end record written around them. emf_merge first converts inputs that are not
 * enhanced, then passes everything to emf_join and keeps the result in an EmfPicture. Within
 * emf_join, check has to succeed before append runs, because append walks the records by their own
 * sizes without testing them again. The header is filled in last, once the byte count, record
 * count, bounds and handle count are known.
 */
#include "render/metafiles/emf_merge.h"

#include <algorithm>
#include <cstring>

#include "host/base/bytes.h"
#include "render/metafiles/wmf_play.h"

struct EmfPicture {
  std::vector<uint8_t> bytes;
};

namespace {

constexpr uint32_t kHeader = 1, kEof = 14, kSaveDc = 33, kRestoreDc = 34;
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kHeaderSize = 88, kEofSize = 20;
constexpr uint32_t kStockObject = 0x80000000;

// Records whose first field (at offset 8) is an object slot.
bool names_object(uint32_t type) {
  // A type missing from this list would go through append with its slot unshifted, so the second
  // picture would reach for one of the first picture's objects.
  switch (type) {
    case 37:  // select object
    case 38:  // create pen
    case 39:  // create brush
    case 40:  // delete object
    case 48:  // select palette
    case 49:  // create palette
    case 50:  // set palette entries
    case 51:  // resize palette
    case 82:  // create font
    case 93:  // create mono brush
    case 94:  // create pattern brush
    case 95:  // create extended pen
      return true;
    default:
      return false;
  }
}

struct Rect {
  // The edges are inclusive, so 0, 0, 0, 0 covers one point and the default, with right below
  // left, is the empty rectangle that a union starts from.
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  void widen(const Rect& r) {
    if (r.empty()) return;
    // Taking r whole keeps the default zeros out of the union: edges 50 to 60 would otherwise
    // widen to 0 to 60.
    if (empty()) {
      *this = r;
      return;
    }
    left = std::min(left, r.left), top = std::min(top, r.top);
    right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
  }
  static Rect read(const uint8_t* p) { return {get_le32s(p), get_le32s(p + 4), get_le32s(p + 8), get_le32s(p + 12)}; }
  void write(uint8_t* p) const {
    put_le32(p, static_cast<uint32_t>(left)), put_le32(p + 4, static_cast<uint32_t>(top));
    put_le32(p + 8, static_cast<uint32_t>(right)), put_le32(p + 12, static_cast<uint32_t>(bottom));
  }
};

// One checked picture: where its drawing records lie (after the header, up
// to the end record) and what its header says.
struct Picture {
  uint32_t body = 0, body_end = 0, records = 0;
  uint32_t handles = 1;
  Rect bounds, frame;
  int32_t device[4] = {0, 0, 0, 0};
};

Err damaged() { return err_make(1, "BadEmf"); }

// Walks the records up to the end record and fills out along the way, so out is meaningful only on
// success. At each step at is no greater than bytes, which keeps the subtractions below from
// wrapping.
Err check(const uint8_t* p, uint32_t length, Picture* out) {
  if (!p || length < kHeaderSize) return damaged();
  const uint32_t header_size = get_le32(p + 4);
  if (get_le32(p) != kHeader || header_size < kHeaderSize || header_size % 4 || header_size > length ||
      get_le32(p + 40) != kSignature)
    return damaged();
  const uint32_t bytes = get_le32(p + 48);
  if (bytes < header_size || bytes > length) return damaged();
  out->bounds = Rect::read(p + 8);
  out->frame = Rect::read(p + 24);
  // At least 1, because emf_join subtracts one for slot 0 and a count of 0 would wrap around.
  out->handles = std::max<uint32_t>(1, p[56] | (p[57] << 8));
  for (int i = 0; i < 4; ++i) out->device[i] = get_le32s(p + 72 + 4 * i);
  out->body = header_size;
  for (uint32_t at = header_size;;) {
    if (bytes - at < 8) return damaged();
    const uint32_t type = get_le32(p + at), size = get_le32(p + at + 4);
    if (size < 8 || size % 4 || size > bytes - at) return damaged();
    // append reads and rewrites the slot at offset 8, so such a record needs at least 12 bytes.
    if (names_object(type) && size < 12) return damaged();
    if (type == kEof) {
      out->body_end = at;
      return {};
    }
    if (type == kHeader) return damaged();
    ++out->records;
    at += size;
  }
}

void put_record(std::vector<uint8_t>* out, uint32_t type, uint32_t size, uint32_t arg) {
  const size_t at = out->size();
  out->resize(at + size, 0);
  put_le32(out->data() + at, type);
  put_le32(out->data() + at + 4, size);
  if (size >= 12) put_le32(out->data() + at + 8, arg);
}

// Appends the picture's drawing records, its object slots moved up by `shift`.
void append(const uint8_t* p, const Picture& picture, uint32_t shift, std::vector<uint8_t>* out) {
  // This save and the restore below are the two extra records that emf_join counts for each
  // picture.
  put_record(out, kSaveDc, 8, 0);
  for (uint32_t at = picture.body; at < picture.body_end;) {
    const uint32_t type = get_le32(p + at), size = get_le32(p + at + 4);
    const size_t to = out->size();
    out->insert(out->end(), p + at, p + at + size);
    if (shift && names_object(type)) {
      const uint32_t slot = get_le32(p + at + 8);
      // With a shift of 2, slot 1 becomes 3; a number with the high bit set is a stock object and
      // stays.
      if (!(slot & kStockObject)) put_le32(out->data() + to + 8, slot + shift);
    }
    at += size;
  }
  put_record(out, kRestoreDc, 12, static_cast<uint32_t>(-1));
}

}  // namespace

// Both pictures are checked before out is touched. Neither input may point into out, whose
// contents are replaced before the records are copied.
Err emf_join(const uint8_t* a, uint32_t a_length, bool a_enhanced, const uint8_t* b, uint32_t b_length,
             bool b_enhanced, std::vector<uint8_t>* out) {
  Picture first, second;
  if (a_enhanced) QB_TRY(check(a, a_length, &first));
  if (b_enhanced) QB_TRY(check(b, b_length, &second));
  // Object slot 0 is the picture itself; each picture's own slots follow.
  const uint32_t first_slots = a_enhanced ? first.handles - 1 : 0;
  const uint32_t second_slots = b_enhanced ? second.handles - 1 : 0;
  // Handle counts of 3 and 4 give 2 and 3 slots, and 6 handles with slot 0 included. The sum must
  // fit the 16-bit field written at offset 56.
  if (first_slots + second_slots + 1 > 0xFFFF) return damaged();

  // Room for the header, filled in at the end.
  out->assign(kHeaderSize, 0);
  Rect bounds, frame;
  // Pictures of 5 and 7 records come to 2 + (5 + 2) + (7 + 2) = 18.
  uint32_t records = 2;  // header and end
  const int32_t* device = nullptr;
  if (a_enhanced) {
    append(a, first, 0, out);
    bounds.widen(first.bounds), frame.widen(first.frame);
    records += first.records + 2, device = first.device;
  }
  if (b_enhanced) {
    append(b, second, first_slots, out);
    bounds.widen(second.bounds), frame.widen(second.frame);
    records += second.records + 2;
    if (!device) device = second.device;
  }
  const size_t end = out->size();
  out->resize(end + kEofSize, 0);
  put_le32(out->data() + end, kEof);
  put_le32(out->data() + end + 4, kEofSize);
  put_le32(out->data() + end + 12, 16);  // palette offset: none follow
  put_le32(out->data() + end + 16, kEofSize);

  // Taken after the last resize, since growing the vector may move its bytes.
  uint8_t* h = out->data();
  put_le32(h, kHeader);
  put_le32(h + 4, kHeaderSize);
  bounds.write(h + 8);
  frame.write(h + 24);
  put_le32(h + 40, kSignature);
  put_le32(h + 44, 0x10000);
  put_le32(h + 48, static_cast<uint32_t>(out->size()));
  put_le32(h + 52, records);
  const uint32_t handles = first_slots + second_slots + 1;
  h[56] = static_cast<uint8_t>(handles), h[57] = static_cast<uint8_t>(handles >> 8);
  if (device)
    for (int i = 0; i < 4; ++i) put_le32(h + 72 + 4 * i, static_cast<uint32_t>(device[i]));
  return {};
}

// On success the caller owns the picture and frees it with emf_delete; on failure merged_out stays
// null.
Err emf_merge(const void* a, uint32_t a_length, int a_enhanced, const void* b, uint32_t b_length, int b_enhanced,
              EmfPicture** merged_out) {
  *merged_out = nullptr;
  // Windows metafiles join as the enhanced metafiles they convert to; one
  // that does not convert is left out.
  std::vector<uint8_t> a_converted, b_converted;
  bool a_enh = a_enhanced != 0, b_enh = b_enhanced != 0;
  // The converted bytes live in a_converted, which has to outlast the emf_join call. If the
  // conversion fails, a_enh stays false and emf_join never looks at the pointer.
  if (!a_enh && wmf_to_emf(static_cast<const uint8_t*>(a), a_length, &a_converted).ok()) {
    a = a_converted.data(), a_length = uint32_t(a_converted.size()), a_enh = true;
  }
  if (!b_enh && wmf_to_emf(static_cast<const uint8_t*>(b), b_length, &b_converted).ok()) {
    b = b_converted.data(), b_length = uint32_t(b_converted.size()), b_enh = true;
  }
  auto* picture = new EmfPicture;
  Err e = emf_join(static_cast<const uint8_t*>(a), a_length, a_enh, static_cast<const uint8_t*>(b), b_length, b_enh,
                   &picture->bytes);
  if (e) {
    delete picture;
    return e;
  }
  *merged_out = picture;
  return {};
}

// The usual use is two calls: one without a buffer for the size, then one with a buffer of at
// least that many bytes.
Err emf_get_bits(EmfPicture* picture, uint32_t* size_out, void* buffer) {
  if (!picture) return err_make(1, "BadEmf");
  *size_out = static_cast<uint32_t>(picture->bytes.size());
  if (buffer && !picture->bytes.empty()) std::memcpy(buffer, picture->bytes.data(), picture->bytes.size());
  return {};
}

// Null is accepted, as deleting a null pointer does nothing.
void emf_delete(EmfPicture* picture) { delete picture; }

EmfPicture* emf_picture_make(std::vector<uint8_t> bytes) {
  auto* picture = new EmfPicture;
  picture->bytes = std::move(bytes);
  return picture;
}
