#include "storage/records/record_compress.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/base/lzw.h"
#include "storage/remote/request_link.h"

namespace {

constexpr uint32_t kMinCompressed = 5;       // shorter parts stay plain
constexpr uint32_t kShortWordLimit = 128;    // v below this: 1-byte length word
constexpr uint8_t kLongWordMark = 0x80;      // top bit of a 4-byte length word
constexpr long kScratchKeep = 4096;          // larger scratch blocks are trimmed
// No LZW code stands for more than the dictionary's longest string, so a
// stream of c bytes can never decode to more than this.
constexpr uint64_t kMaxExpansionPerByte = 4096;

// The coder's scratch block: code stream, then the coder's work area.
struct Scratch {
  FlexAnchor block;
  ~Scratch() { flex_free(&block).ignore(); }
};
Scratch g_scratch;
bool g_expand_failed = false;

Err scratch_hold(long size) {
  if (flex_size(&g_scratch.block) >= size) return {};
  return flex_extend(&g_scratch.block, size + 1024);
}

uint8_t* scratch_bytes() { return reinterpret_cast<uint8_t*>(g_scratch.block.bytes()); }

uint32_t round4(uint32_t n) { return (n + 3) & ~3u; }

// Codes are at most 12 bits, and each width change or clear flushes at most
// one group: a stream never outgrows 1.5 bytes a byte plus this.
constexpr uint32_t kStreamSlack = 128;

// True when no LZW stream of these bytes can be short enough to pay.  Each
// byte that an LZW phrase takes beyond its first ends a digram that was met
// earlier in the input (the phrase is a string seen before), so with d such
// positions at least n - d codes of 9 or more bits follow the 3 header
// bytes.  The digrams are counted through a small table that may take two
// for one, which only makes d larger and the answer more often "may pay".
//
// The walk stops as soon as the answer is known: it may pay once the
// repeats reach `needed` (the least for which 4 + ceil(9 (n - d) / 8) is at
// most the largest multiple of 4 below n), and cannot once too few digrams
// are left to reach it.  Either way the answer is the full count's.
bool cannot_pay(const uint8_t* p, uint32_t n) {
  static uint32_t seen[4096];
  static uint32_t generation = 0;
  const uint32_t below = (n - 1) / 4 * 4;
  if (below < 4) return true;
  const uint32_t most_codes = 8 * (below - 4) / 9;
  if (most_codes >= n) return false;
  const uint32_t needed = n - most_codes;
  if (++generation == 0) {
    std::memset(seen, 0, sizeof seen);
    generation = 1;
  }
  uint32_t repeats = 0;
  for (uint32_t i = 1; i < n; ++i) {
    if (repeats >= needed) return false;
    if (repeats + (n - i) < needed) return true;
    const uint32_t h = ((static_cast<uint32_t>(p[i - 1]) << 8 | p[i]) * 2654435761u) >> 20;
    if (seen[h] == generation)
      ++repeats;
    else
      seen[h] = generation;
  }
  return repeats < needed;
}

// Large parts (the catalogue row above all) are rewritten whole after a
// small change, most often near their start.  They are coded in segments
// counted back from their end (host/base/lzw.h), and the last few streams are
// kept, so that a part ending in the same bytes as a kept one copies the
// segments of that shared ending and codes only those before it.  What is
// kept never changes a stream, only the time it takes: the stream is the
// one a whole segmented coding gives.
constexpr uint32_t kSegmentedMin = 32768;
constexpr long kSegment = 16384;
constexpr long kPiece = 2048;
constexpr int kKeptStreams = 2;
// Parts read above this are not kept (record_expand): a store rewriting one
// is rare, and the copy would outweigh the coding it saves.
constexpr uint32_t kKeptReadMax = 4u << 20;

// Bytes kept flush with the end of their block, so that a new version that
// shares their ending (a part whose new bytes are in front) is kept by
// copying only its changed front.
class EndAligned {
 public:
  const uint8_t* data() const { return room_.get() + begin_; }
  size_t size() const { return capacity_ - begin_; }
  bool empty() const { return size() == 0; }
  void clear() {
    room_.reset();
    capacity_ = begin_ = 0;
  }
  // Holds the n bytes at `bytes`, of which the last `same` are known to be
  // the last `same` held now (0 when unknown).
  void hold(const uint8_t* bytes, size_t n, size_t same) {
    if (same > size() || same > n) same = 0;
    if (n > capacity_) {
      const size_t capacity = n + n / 4 + 4096;
      std::unique_ptr<uint8_t[]> room(new uint8_t[capacity]);
      if (same > 0) std::memcpy(room.get() + capacity - same, data() + size() - same, same);
      room_ = std::move(room);
      capacity_ = capacity;
    }
    std::memcpy(room_.get() + capacity_ - n, bytes, n - same);
    begin_ = capacity_ - n;
  }

 private:
  std::unique_ptr<uint8_t[]> room_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
};

struct KeptStream {
  EndAligned plain, stream;
  std::vector<LzwRestart> restarts;
  uint64_t used = 0;
  void clear() {
    plain.clear();
    stream.clear();
    restarts.clear();
    used = 0;
  }
};
// Owners' own slots: a part coded or read under a CompressOwnSlot goes to
// its owner's slot, which parts of others never take, so that reading
// other large records between two stores of the catalogue row leaves the
// row's stream to copy from.  A few owners (files open at once) are kept,
// the least recently used giving way.
constexpr int kOwnedStreams = 4;
struct OwnedStream {
  const void* owner = nullptr;
  KeptStream kept;
};
struct KeptStreams {
  KeptStream entries[kKeptStreams];
  OwnedStream owned[kOwnedStreams];
  uint64_t clock = 0;
};
thread_local KeptStreams t_kept;
thread_local long t_last_copied = 0;
thread_local const void* t_owner = nullptr;

// The owner's slot, taken over from the least recently used owner when it
// has none (nothing for parts coded outside a CompressOwnSlot).
KeptStream* owned_slot(KeptStreams& kept) {
  if (!t_owner) return nullptr;
  OwnedStream* slot = &kept.owned[0];
  for (OwnedStream& o : kept.owned) {
    if (o.owner == t_owner) return &o.kept;
    if (o.kept.used < slot->kept.used) slot = &o;
  }
  slot->kept.clear();
  slot->owner = t_owner;
  return &slot->kept;
}

long shared_ending(const EndAligned& a, const uint8_t* b, uint32_t n) {
  const size_t limit = a.size() < n ? a.size() : n;
  const uint8_t* ae = a.data() + a.size();
  const uint8_t* be = b + n;
  size_t k = 0;
  // Whole 4 KB blocks first, then 64-byte ones, then byte by byte inside
  // the differing one.
  while (k + 4096 <= limit && std::memcmp(ae - k - 4096, be - k - 4096, 4096) == 0) k += 4096;
  while (k + 64 <= limit && std::memcmp(ae - k - 64, be - k - 64, 64) == 0) k += 64;
  while (k < limit && ae[-1 - static_cast<long>(k)] == be[-1 - static_cast<long>(k)]) ++k;
  return static_cast<long>(k);
}

// How many of the last bytes of a new stream are the kept stream's: those
// after the first segment start inside the shared ending of the inputs,
// when the kept stream has that start too (then the coder copied them),
// and checked.
size_t shared_stream_ending(const KeptStream& kept, const std::vector<LzwRestart>& restarts, uint32_t n,
                            long shared, const uint8_t* stream, long length) {
  const long kept_n = static_cast<long>(kept.plain.size());
  for (const LzwRestart& r : restarts) {
    if (r.input < static_cast<long>(n) - shared) continue;
    const long old_input = r.input - static_cast<long>(n) + kept_n;
    for (const LzwRestart& old : kept.restarts) {
      if (old.input != old_input) continue;
      const long tail = static_cast<long>(kept.stream.size()) - old.output;
      if (tail <= 0 || tail != length - r.output) return 0;
      const uint8_t* kept_tail = kept.stream.data() + old.output;
      return std::memcmp(kept_tail, stream + r.output, static_cast<size_t>(tail)) == 0 ? static_cast<size_t>(tail)
                                                                                        : 0;
    }
    return 0;
  }
  return 0;
}

// Codes the part into `stream` (room for any stream of it); *hopeless,
// with nothing coded, when no stream of it could pay (cannot_pay).  That
// test is left out when most of the part is copied from a kept stream: it
// only ever saves the coding, and the stream is then known to have paid.
Err code_part(const uint8_t* part, uint32_t n, uint8_t* stream, long room, void* work, long* length,
              bool* hopeless) {
  *hopeless = false;
  if (n < kSegmentedMin) {
    *hopeless = cannot_pay(part, n);
    return *hopeless ? Err() : lzw_compress(part, n, stream, room, work, length);
  }
  KeptStreams& kept = t_kept;
  t_last_copied = 0;
  KeptStream* own = owned_slot(kept);
  // The owner's own first, then the most recently kept: when one shares
  // all but the first pieces no other can do better, and the others are
  // not compared.
  KeptStream* order[kKeptStreams + 1];
  int count = 0;
  if (own) order[count++] = own;
  for (int k = 0; k < kKeptStreams; ++k) order[count++] = &kept.entries[k];
  std::sort(order + (own ? 1 : 0), order + count,
            [](const KeptStream* a, const KeptStream* b) { return a->used > b->used; });
  KeptStream* best = nullptr;
  long shared = 0;
  for (int k = 0; k < count; ++k) {
    KeptStream* e = order[k];
    if (e->plain.empty()) continue;
    const long c = shared_ending(e->plain, part, n);
    if (c >= kSegment && c > shared) {
      shared = c;
      best = e;
    }
    if (shared >= static_cast<long>(n) - 2 * kPiece) break;
  }
  std::vector<LzwRestart> restarts;
  Err e;
  if (best) {
    const LzwSegmented earlier{best->stream.data(), static_cast<long>(best->stream.size()),
                               static_cast<long>(best->plain.size()), &best->restarts};
    e = lzw_compress_segmented_reuse(part, n, kSegment, earlier, shared, stream, room, work, &restarts, length,
                                     kPiece);
  } else {
    if (cannot_pay(part, n)) {
      *hopeless = true;
      return {};
    }
    e = lzw_compress_segmented(part, n, kSegment, stream, room, work, &restarts, length, kPiece);
  }
  // The new stream goes where it came from when that is where it belongs
  // (the owner's slot, or a shared one for a part without an owner), else
  // into the owner's slot or the least recently used shared one.
  KeptStream* target = own;
  if (!target) {
    target = best ? best : &kept.entries[0];
    if (!best)
      for (KeptStream& k : kept.entries)
        if (k.used < target->used) target = &k;
  }
  if (e) {
    target->clear();
    return e;
  }
  const size_t same_stream = shared > 0 ? shared_stream_ending(*best, restarts, n, shared, stream, *length) : 0;
  t_last_copied = static_cast<long>(same_stream);
  // Held in place when the kept bytes are the target's own; copied in
  // whole from a shared slot.
  const bool in_place = best == target;
  target->plain.hold(part, n, in_place ? static_cast<size_t>(shared) : 0);
  target->stream.hold(stream, static_cast<size_t>(*length), in_place ? same_stream : 0);
  target->restarts.swap(restarts);
  target->used = ++kept.clock;
  return {};
}

// A large part read is kept as a part written is, when its stream is one
// the segmented coder gives (its clears at the segment starts), so that
// writing it back after a change near its start (the first store of the
// catalogue row after opening the file) codes only what precedes its
// unchanged ending.  The stream written stays the one coding it whole
// gives, kept or not.
void keep_read_stream(const uint8_t* part, uint32_t n, const uint8_t* stream, long length,
                      std::vector<LzwRestart>* restarts) {
  if (!lzw_segmented_restarts(n, kSegment, kPiece, *restarts)) return;
  KeptStreams& kept = t_kept;
  auto same = [&](const KeptStream& k) {
    return k.plain.size() == n && k.stream.size() == static_cast<size_t>(length) &&
           std::memcmp(k.stream.data(), stream, static_cast<size_t>(length)) == 0;
  };
  KeptStream* slot = owned_slot(kept);
  if (slot && same(*slot)) {
    slot->used = ++kept.clock;
    return;
  }
  for (KeptStream& k : kept.entries) {
    if (slot) break;
    // The same part again (read twice, or read after it was written) takes
    // the place it had.
    if (same(k)) {
      k.used = ++kept.clock;
      return;
    }
  }
  if (!slot) {
    slot = &kept.entries[0];
    for (KeptStream& k : kept.entries)
      if (k.used < slot->used) slot = &k;
  }
  slot->plain.hold(part, n, 0);
  slot->stream.hold(stream, static_cast<size_t>(length), 0);
  slot->restarts.swap(*restarts);
  slot->used = ++kept.clock;
}

}  // namespace

Err record_compress(ByteBuffer* buffer, ByteBuffer* out) {
  if (!buffer_has_record(buffer) || buffer->key_length > buffer->length) return {};
  const uint32_t key = buffer->key_length;
  const uint32_t n = buffer->length - key;
  // The padding count lives in the length word's low bits, which only an
  // uncompressed length that is a multiple of 4 leaves free.
  if (n < kMinCompressed || n % 4 != 0) return {};

  const uint8_t* part_bytes = buffer_bytes(buffer) + key;

  // Room for any stream of n bytes, so that the coder never overflows: a
  // segmented stream may also flush a group at each segment's clear and
  // width changes.
  const long stream_room =
      round4(n + n / 2 + kStreamSlack) + (n >= kSegmentedMin ? (n / kSegment + 1 + kSegment / kPiece) * 64 : 0);
  QB_TRY(scratch_hold(stream_room + kLzwEncodeWorkspace));
  long c = 0;
  bool hopeless = false;
  if (code_part(part_bytes, n, scratch_bytes(), stream_room, scratch_bytes() + stream_room, &c, &hopeless) ||
      hopeless)
    return {};

  const uint32_t code = static_cast<uint32_t>(c);
  const uint32_t one_byte_pad = round4(1 + code) - (1 + code);
  const uint32_t header = one_byte_pad + n < kShortWordLimit ? 1 : 4;
  const uint32_t part = round4(header + code);
  if (key + part >= buffer->length) return {};
  const uint32_t v = n + (part - header - code);

  ByteBuffer* target = out ? out : buffer;
  if (out) {
    QB_TRY(buffer_ensure(out, key + part));
    out->offset = 0;
    std::memcpy(buffer_bytes(out), buffer_bytes(buffer), key);
  }
  uint8_t* p = buffer_bytes(target) + key;
  if (header == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else {
    p[0] = static_cast<uint8_t>((v >> 24) | kLongWordMark);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
  }
  std::memcpy(p + header, scratch_bytes(), code);
  std::memset(p + header + code, 0, part - header - code);
  target->length = key + part;
  if (out) {
    out->key_length = key;
    buffer_swap(buffer, out);
    out->flags = buffer->flags & ~kBufferCompressed;
  }
  buffer->flags |= kBufferCompressed;
  return {};
}

void record_uncompress_swap(ByteBuffer* buffer, ByteBuffer* out) {
  if (!(buffer->flags & kBufferCompressed)) return;
  buffer_swap(buffer, out);
  buffer->flags &= ~kBufferCompressed;
}

namespace {

Err damaged(ByteBuffer* buffer, uint32_t decoded, uint32_t expected) {
  g_expand_failed = true;
  const uint32_t key = buffer->key_length;
  buffer->length = key;
  buffer->flags &= ~kBufferCompressed;
  return request_check_error(err_make(1, "ErDecomp", key + decoded, key + expected));
}

}  // namespace

Err record_expand(ByteBuffer* buffer) {
  g_expand_failed = false;
  if (!buffer_has_record(buffer) || !(buffer->flags & kBufferCompressed)) return {};
  const uint32_t key = buffer->key_length;
  if (key >= buffer->length) return damaged(buffer, 0, 0);
  const uint8_t* p = buffer_bytes(buffer) + key;
  const uint32_t stored = buffer->length - key;
  uint32_t header = 1;
  uint32_t v = p[0];
  if (v & kLongWordMark) {
    header = 4;
    if (stored < header) return damaged(buffer, 0, 0);
    v = (static_cast<uint32_t>(p[0] & ~kLongWordMark) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  }
  const uint32_t expected = v & ~3u;
  const uint32_t padding = v & 3u;
  if (stored < header + padding) return damaged(buffer, 0, expected);
  const uint32_t code = stored - header - padding;
  if (static_cast<uint64_t>(expected) > (static_cast<uint64_t>(code) + 1) * kMaxExpansionPerByte ||
      expected > UINT32_MAX - key - kBufferSlack)
    return damaged(buffer, 0, expected);

  QB_TRY(scratch_hold(static_cast<long>(code) + kLzwDecodeWorkspace));
  std::memcpy(scratch_bytes(), p + header, code);
  QB_TRY(buffer_ensure(buffer, key + expected));
  long decoded = 0;
  std::vector<LzwRestart> restarts;
  const bool keep = expected >= kSegmentedMin && expected <= kKeptReadMax;
  if (lzw_decompress_restarts(scratch_bytes(), code, buffer_bytes(buffer) + key, expected, scratch_bytes() + code,
                              &decoded, keep ? &restarts : nullptr))
    return damaged(buffer, 0, expected);
  if (static_cast<uint32_t>(decoded) != expected) return damaged(buffer, static_cast<uint32_t>(decoded), expected);
  if (keep) keep_read_stream(buffer_bytes(buffer) + key, expected, scratch_bytes(), code, &restarts);
  buffer->length = key + expected;
  buffer->flags &= ~kBufferCompressed;
  return {};
}

bool record_expand_failed() { return g_expand_failed; }

void compress_scratch_trim() {
  if (flex_size(&g_scratch.block) > kScratchKeep) flex_free(&g_scratch.block).ignore();
}

void compress_forget_kept() {
  for (KeptStream& k : t_kept.entries) k.clear();
  for (OwnedStream& o : t_kept.owned) {
    o.kept.clear();
    o.owner = nullptr;
  }
}

void compress_forget_owner(const void* owner) {
  for (OwnedStream& o : t_kept.owned)
    if (o.owner == owner) {
      o.kept.clear();
      o.owner = nullptr;
    }
}

CompressOwnSlot::CompressOwnSlot(const void* owner) : outer_(t_owner) { t_owner = owner; }

CompressOwnSlot::~CompressOwnSlot() { t_owner = outer_; }

long compress_last_copied() { return t_last_copied; }
