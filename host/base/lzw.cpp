#include "host/base/lzw.h"

#include <climits>
#include <cstring>

#include "host/base/flex.h"

namespace {

constexpr uint8_t kMagic0 = 0x1F;
constexpr uint8_t kMagic1 = 0x9D;
constexpr uint8_t kBlockMode = 0x80;
constexpr int kMaxBits = 12;
constexpr uint8_t kFlags = kBlockMode | kMaxBits;  // 0x8C
constexpr long kHeaderBytes = 3;

constexpr int kInitBits = 9;
constexpr int kClearCode = 256;
constexpr int kFirstCode = 257;
constexpr int kDictionarySize = 1 << kMaxBits;  // 4096: codes stop growing here

// The largest code a width can carry; at the top width the dictionary limit,
// which the next free code never exceeds, so the width stops growing.
int max_code_of(int width) { return width == kMaxBits ? kDictionarySize : (1 << width) - 1; }

// The encoder's hash: 5003 slots, keys (byte << 12) + prefix, empty = ~0.
constexpr int kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr long kCheckGap = 10000;  // bytes read between ratio checks once the dictionary is full

// Work-area layouts.  Caller work areas carry no alignment, so entries are
// read and written through memcpy.
constexpr long kHashBytes = kHashSize * 4;
constexpr long kCodesOffset = kHashBytes;
static_assert(kCodesOffset + kHashSize * 2 <= kLzwEncodeWorkspace);

// The decoder keeps, for each code from 256, where its string was last
// written in the output (3 bytes, counted from the output's last restart)
// and its length (2 bytes), in 5 bytes: a string is copied from there, not
// walked byte by byte along a prefix chain.  Every string an entry names is
// already decoded in the output when the entry is made, and within one
// restart an entry's place stays below 1 + 2 + ... + 3840 bytes, well
// inside 3 bytes.
constexpr long kCodedEntries = kDictionarySize - kClearCode;
constexpr long kEntryBytes = 5;
// An entry is read and written as an 8-byte word, the last one's too.
static_assert((kCodedEntries - 1) * kEntryBytes + 8 <= kLzwDecodeWorkspace);
constexpr uint64_t kPlaceLimit = uint64_t{1} << 24;
constexpr uint64_t kEntryMask = (uint64_t{1} << 40) - 1;

uint64_t load_entry(const uint8_t* entries, long entry) {
  uint64_t v;
  std::memcpy(&v, entries + entry * kEntryBytes, 8);
  return v;
}
void store_entry(uint8_t* entries, long entry, uint64_t place, uint64_t length) {
  const uint64_t v = (load_entry(entries, entry) & ~kEntryMask) | place | length << 24;
  std::memcpy(entries + entry * kEntryBytes, &v, 8);
}

uint32_t load32(const uint8_t* base, long index) {
  uint32_t v;
  std::memcpy(&v, base + index * 4, 4);
  return v;
}
void store32(uint8_t* base, long index, uint32_t v) { std::memcpy(base + index * 4, &v, 4); }
uint16_t load16(const uint8_t* base, long index) {
  uint16_t v;
  std::memcpy(&v, base + index * 2, 2);
  return v;
}
void store16(uint8_t* base, long index, uint16_t v) { std::memcpy(base + index * 2, &v, 2); }

// A work area: the caller's, or one of our own held for the call.
class WorkArea {
 public:
  Err take(void* given, long size) {
    if (given) {
      bytes_ = static_cast<uint8_t*>(given);
      return {};
    }
    QB_TRY(flex_alloc(size, &own_));
    bytes_ = reinterpret_cast<uint8_t*>(own_.bytes());
    return {};
  }
  ~WorkArea() { flex_free(&own_).ignore(); }
  uint8_t* bytes() const { return bytes_; }

 private:
  FlexAnchor own_;
  uint8_t* bytes_ = nullptr;
};

// Writes codes into groups of eight and counts every byte, with or without
// an output block.
class CodeWriter {
 public:
  CodeWriter(uint8_t* output, long capacity, long written = 0)
      : out_(output), capacity_(capacity), written_(written) {}

  void header() {
    const uint8_t h[kHeaderBytes] = {kMagic0, kMagic1, kFlags};
    write(h, kHeaderBytes);
  }

  int width() const { return width_; }
  long bytes_written() const { return written_; }
  bool overflowed() const { return overflow_; }

  void put(int code) {
    // A code of at most 12 bits at any bit offset spans at most 3 bytes;
    // the group's spare bytes only ever receive zero bits.
    const uint32_t v = (static_cast<uint32_t>(code) & ((1u << width_) - 1)) << (bits_ & 7);
    uint8_t* g = group_ + (bits_ >> 3);
    g[0] |= static_cast<uint8_t>(v);
    g[1] |= static_cast<uint8_t>(v >> 8);
    g[2] |= static_cast<uint8_t>(v >> 16);
    bits_ += width_;
    if (bits_ == width_ * 8) write_group(width_);
  }

  // Writes a group in progress out whole, then codes continue at `width`.
  void restart_at(int width) {
    if (bits_ > 0) write_group(width_);
    width_ = width;
  }

  // The final group, cut to whole bytes.
  void finish() {
    if (bits_ > 0) write_group((bits_ + 7) / 8);
  }

 private:
  void write_group(int bytes) {
    write(group_, bytes);
    std::memset(group_, 0, sizeof group_);
    bits_ = 0;
  }
  void write(const uint8_t* bytes, long n) {
    if (out_) {
      if (written_ + n > capacity_)
        overflow_ = true;
      else
        std::memcpy(out_ + written_, bytes, static_cast<size_t>(n));
    }
    written_ += n;
  }

  uint8_t* out_;
  long capacity_;
  long written_ = 0;
  bool overflow_ = false;
  uint8_t group_[kMaxBits + 4] = {};
  int bits_ = 0;
  int width_ = kInitBits;
};

// Reads codes a group at a time, the mirror of CodeWriter.
class CodeReader {
 public:
  CodeReader(const uint8_t* input, long length) : in_(input), length_(length), pos_(kHeaderBytes) {}

  // Call before each code: the dictionary's next free code decides the
  // width.  Returns -1 when no input remains.
  [[gnu::always_inline]] int get(int next_free) {
    if (restart_ || bit_ >= limit_ || next_free > max_code_) [[unlikely]] {
      if (!next_group(next_free)) return -1;
    }
    // At most 3 bytes hold the code; none is read past the group.
    const long at = bit_ >> 3;
    const uint8_t* p = group_ + at;
    uint32_t v = p[0];
    if (at + 2 < group_length_) [[likely]]
      v |= static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    else if (at + 1 < group_length_)
      v |= static_cast<uint32_t>(p[1]) << 8;
    const int code = static_cast<int>((v >> (bit_ & 7)) & ((1u << width_) - 1));
    bit_ += width_;
    return code;
  }

  // After a clear code: the rest of this group is filler.
  void restart() { restart_ = true; }
  // The stream byte after the group read last: after restart(), where the
  // next code starts.
  long position() const { return pos_; }

 private:
  // Moves to the next group, wider when the dictionary has outgrown the
  // width, at 9 bits after a clear; false when no input remains.
  bool next_group(int next_free) {
    if (next_free > max_code_) max_code_ = max_code_of(++width_);
    if (restart_) {
      width_ = kInitBits;
      max_code_ = max_code_of(width_);
      restart_ = false;
    }
    // A group of fewer bytes than a code is skipped, as the writer never
    // makes one; the loop ends because every pass consumes input.
    do {
      long n = length_ - pos_ < width_ ? length_ - pos_ : width_;
      if (n <= 0) return false;
      group_ = in_ + pos_;
      group_length_ = n;
      pos_ += n;
      bit_ = 0;
      limit_ = n * 8 - (width_ - 1);
    } while (limit_ <= 0);
    return true;
  }

  const uint8_t* in_;
  long length_;
  long pos_;
  const uint8_t* group_ = nullptr;
  long group_length_ = 0;
  long bit_ = 0;
  long limit_ = 0;
  int width_ = kInitBits;
  int max_code_ = max_code_of(kInitBits);
  bool restart_ = false;
};

Err damaged(long decoded, long capacity) {
  return err_make(1, "ErDecomp", static_cast<unsigned>(decoded), static_cast<unsigned>(capacity));
}

}  // namespace

long lzw_workspace_size(bool decoding) { return decoding ? kLzwDecodeWorkspace : kLzwEncodeWorkspace; }

namespace {

// How far the encoder goes: to the end, or, for a segmented stream, up to
// and including the clear at the given segment start.
struct EncodePlan {
  long segment = 0;  // 0: the classic coder, clearing when the ratio falls
  long stop = -1;    // a segment start to stop at, or -1
  long piece = 0;    // pieces of the first segment (0: none)
};

// The segment start after `at` (-1 when none) of a segmented input.
// Segments end at the end of the input, so the first (partial) one holds
// the remainder; when the input has a whole segment too, that first one is
// cut into pieces counted back from its end.  Every start is thus at a
// fixed distance from the end, whatever is added in front.
long next_boundary(long length, long segment, long piece, long at) {
  if (segment <= 0) return -1;
  long r = length % segment;
  if (r == 0) r = segment;
  if (r >= length) return -1;
  if (at < r && piece > 0 && piece < segment) {
    const long first = (r - 1) % piece + 1;
    if (at < first) return first;
    return first + ((at - first) / piece + 1) * piece;  // at most r
  }
  if (at < r) return r;
  const long b = r + ((at - r) / segment + 1) * segment;
  return b < length ? b : -1;
}

// The encoder's table size for an input: a prime at least twice the
// entries it can take between two clears (one a byte), up to the full 5003.
long hash_size_for(long length) {
  for (const long prime : {131L, 257L, 521L, 1031L, 2053L})
    if (length * 2 <= prime) return prime;
  return kHashSize;
}

Err encode(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace, EncodePlan plan,
           std::vector<LzwRestart>* restarts, long* out_length) {
  *out_length = 0;
  if (length < 1) return {};
  WorkArea work;
  QB_TRY(work.take(workspace, kLzwEncodeWorkspace));
  // Between two clears the dictionary takes at most one entry a byte: a
  // short input (a record) gets a table of its own size, at least twice
  // its entries, so that each clear empties a few hundred bytes, not 20 KB.
  // The codes do not depend on the table's size, only on what it holds.
  const long hash_size = hash_size_for(length);
  uint8_t* hash = work.bytes();
  uint8_t* codes = work.bytes() + kCodesOffset;
  auto clear_hash = [&] { std::memset(hash, 0xFF, static_cast<size_t>(hash_size) * 4); };

  CodeWriter writer(output, capacity);
  // Every code is followed by the width check: the next free code at the
  // time of emission decides, before the entry for this code is added.
  int next_free = kFirstCode;
  int max_code = max_code_of(kInitBits);
  auto emit = [&](int code) {
    writer.put(code);
    if (next_free > max_code) {
      writer.restart_at(writer.width() + 1);
      max_code = max_code_of(writer.width());
    }
  };
  // A clear: the decoder starts its dictionary afresh after the group.
  auto clear = [&](long at) {
    clear_hash();
    next_free = kFirstCode;
    writer.put(kClearCode);
    writer.restart_at(kInitBits);
    max_code = max_code_of(kInitBits);
    if (restarts) restarts->push_back({at, writer.bytes_written()});
  };

  writer.header();
  clear_hash();
  long long bytes_read = 1;
  long long checkpoint = kCheckGap;
  long long ratio = 0;
  int prefix = input[0];
  long boundary = next_boundary(length, plan.segment, plan.piece, 0);

  for (long i = 1; i < length; ++i) {
    int c = input[i];
    ++bytes_read;
    if (i == boundary) {
      // A segment starts: its codes depend on its own bytes only.
      emit(prefix);
      clear(i);
      if (i == plan.stop) {
        *out_length = writer.bytes_written();
        return writer.overflowed() ? err_make(1, "ErBuffOv") : Err();
      }
      prefix = c;
      boundary = next_boundary(length, plan.segment, plan.piece, i);
      continue;
    }
    uint32_t key = (static_cast<uint32_t>(c) << kMaxBits) + static_cast<uint32_t>(prefix);
    int slot = (c << kHashShift) ^ prefix;
    if (hash_size != kHashSize) slot %= static_cast<int>(hash_size);
    uint32_t held = load32(hash, slot);
    if (held == key) {
      prefix = load16(codes, slot);
      continue;
    }
    if (held != kEmptySlot) {
      // Secondary probing steps back by a displacement until the key or an
      // empty slot; the table (of a prime size) is never more than
      // 4096/5003 full, a short input's never half.
      int displacement = slot == 0 ? 1 : static_cast<int>(hash_size) - slot;
      bool found = false;
      for (;;) {
        slot -= displacement;
        if (slot < 0) slot += static_cast<int>(hash_size);
        held = load32(hash, slot);
        if (held == key) {
          found = true;
          break;
        }
        if (held == kEmptySlot) break;
      }
      if (found) {
        prefix = load16(codes, slot);
        continue;
      }
    }
    emit(prefix);
    prefix = c;
    if (next_free < kDictionarySize) {
      store16(codes, slot, static_cast<uint16_t>(next_free++));
      store32(hash, slot, key);
    } else if (plan.segment == 0 && bytes_read >= checkpoint) {
      // The dictionary is full: keep it while the ratio still improves.
      checkpoint = bytes_read + kCheckGap;
      long long written = writer.bytes_written();
      long long now;
      if (bytes_read >= 0x800000) {
        long long divisor = written >> 8;
        now = divisor == 0 ? INT32_MAX : bytes_read / divisor;
      } else {
        now = (bytes_read << 8) / written;
      }
      if (now > ratio) {
        ratio = now;
      } else {
        ratio = 0;
        clear(i);
      }
    }
  }
  emit(prefix);
  writer.finish();
  if (writer.overflowed()) return err_make(1, "ErBuffOv");
  *out_length = writer.bytes_written();
  return {};
}

}  // namespace

Err lzw_compress(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                 long* out_length) {
  return encode(input, length, output, capacity, workspace, {}, nullptr, out_length);
}

Err lzw_compress_segmented(const uint8_t* input, long length, long segment, uint8_t* output, long capacity,
                           void* workspace, std::vector<LzwRestart>* restarts, long* out_length, long piece) {
  restarts->clear();
  if (segment < 1 || piece < 0) return err_make(1, "ErBuffOv");
  return encode(input, length, output, capacity, workspace, {segment, -1, piece}, restarts, out_length);
}

Err lzw_compress_segmented_reuse(const uint8_t* input, long length, long segment, const LzwSegmented& earlier,
                                 long shared, uint8_t* output, long capacity, void* workspace,
                                 std::vector<LzwRestart>* restarts, long* out_length, long piece) {
  // The first segment start of the new input whose segment lies inside the
  // shared ending, and the earlier stream's restart at the same bytes.
  // Starts lie at fixed distances from the end, so those after it are the
  // earlier stream's too.
  const LzwRestart* from = nullptr;
  long at = -1;
  if (segment >= 1 && piece >= 0 && shared <= length && shared <= earlier.input_length) {
    for (at = next_boundary(length, segment, piece, 0); at > 0; at = next_boundary(length, segment, piece, at)) {
      if (at < length - shared) continue;
      const long old_at = at - length + earlier.input_length;
      for (const LzwRestart& r : *earlier.restarts)
        if (r.input == old_at && r.output <= earlier.stream_length) from = &r;
      break;
    }
  }
  if (!from)
    return lzw_compress_segmented(input, length, segment, output, capacity, workspace, restarts, out_length, piece);
  restarts->clear();
  long head = 0;
  QB_TRY(encode(input, length, output, capacity, workspace, {segment, at, piece}, restarts, &head));
  // The rest is the earlier stream's, its restarts moved along.
  const long tail = earlier.stream_length - from->output;
  if (head + tail > capacity && output) return err_make(1, "ErBuffOv");
  if (output) std::memcpy(output + head, earlier.stream + from->output, static_cast<size_t>(tail));
  for (const LzwRestart& r : *earlier.restarts)
    if (r.input > from->input) restarts->push_back({r.input - from->input + at, r.output - from->output + head});
  *out_length = head + tail;
  return {};
}

Err lzw_decompress(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                   long* out_length) {
  return lzw_decompress_restarts(input, length, output, capacity, workspace, out_length, nullptr);
}

bool lzw_segmented_restarts(long length, long segment, long piece, const std::vector<LzwRestart>& restarts) {
  if (segment < 1 || piece < 0) return false;
  long at = next_boundary(length, segment, piece, 0);
  for (const LzwRestart& r : restarts) {
    if (at < 0 || r.input != at) return false;
    at = next_boundary(length, segment, piece, at);
  }
  return at < 0;
}

Err lzw_decompress_restarts(const uint8_t* input, long length, uint8_t* output, long capacity, void* workspace,
                            long* out_length, std::vector<LzwRestart>* restarts) {
  if (out_length) *out_length = 0;
  if (restarts) restarts->clear();
  if (length < kHeaderBytes) return damaged(0, capacity);
  WorkArea work;
  QB_TRY(work.take(workspace, kLzwDecodeWorkspace));
  uint8_t* entries = work.bytes();

  // The flags byte says only whether 256 clears; the width limit is 12
  // whatever it says, and the magic is not tested.
  const bool block_mode = (input[2] & kBlockMode) != 0;

  CodeReader reader(input, length);
  int next_free = block_mode ? kFirstCode : kClearCode;

  int code = reader.get(next_free);
  if (code < 0) return {};
  if (code > 255) return damaged(0, capacity);
  if (capacity < 1) return damaged(0, capacity);
  if (output) output[0] = static_cast<uint8_t>(code);
  long decoded = 1;
  // The string written last: where it starts and how long it is.  The next
  // entry is that string and the first byte of the one that follows it.
  long last_at = 0, last_length = 1;
  long base = 0;  // the output at the last restart, which places count from

  while ((code = reader.get(next_free)) >= 0) {
    if (block_mode && code == kClearCode) {
      // The next code follows at once, as an ordinary code with the next
      // free code at 256, so that the numbering matches the writer's.
      next_free = kClearCode;
      reader.restart();
      if (restarts) restarts->push_back({decoded, reader.position()});
      base = decoded;
      code = reader.get(next_free);
      if (code < 0) break;
      // A fresh dictionary holds only bytes: the writer's first code after a
      // clear is one.  (256 here is the entry the step itself would define.)
      if (code >= kClearCode) return damaged(decoded, capacity);
    }
    if (code > next_free) return damaged(decoded, capacity);
    long at = 0, n = 1;
    if (code < kClearCode) {
      if (capacity - decoded < 1) return damaged(decoded, capacity);
      if (output) output[decoded] = static_cast<uint8_t>(code);
    } else if (code == next_free) {
      // The code being defined by this very step: the last string and its
      // own first byte.
      n = last_length + 1;
      if (n > capacity - decoded) return damaged(decoded, capacity);
      if (output) {
        std::memcpy(output + decoded, output + last_at, static_cast<size_t>(last_length));
        output[decoded + last_length] = output[last_at];
      }
    } else {
      const uint64_t e = load_entry(entries, code - kClearCode);
      at = base + static_cast<long>(e & (kPlaceLimit - 1));
      n = static_cast<long>((e >> 24) & 0xFFFF);
      if (n == 0 || n > capacity - decoded) return damaged(decoded, capacity);
      if (output) {
        uint8_t* to = output + decoded;
        const uint8_t* from = output + at;
        if (n <= 16 && capacity - decoded >= 16) {
          // Two words read before either is written: the string ends before
          // `to`, and the bytes past it are written over by what follows.
          uint64_t a, b;
          std::memcpy(&a, from, 8);
          std::memcpy(&b, from + 8, 8);
          std::memcpy(to, &a, 8);
          std::memcpy(to + 8, &b, 8);
        } else {
          std::memcpy(to, from, static_cast<size_t>(n));
        }
      }
    }
    if (next_free < kDictionarySize) {
      // In block mode entry 256 is never data (256 always clears); made
      // across a clear it names bytes before the restart, so it holds none.
      const long place = last_at - base;
      if (place >= 0 && place < static_cast<long>(kPlaceLimit))
        store_entry(entries, next_free - kClearCode, static_cast<uint64_t>(place),
                    static_cast<uint64_t>(last_length + 1));
      else
        store_entry(entries, next_free - kClearCode, 0, 0);
      ++next_free;
    }
    last_at = decoded, last_length = n;
    decoded += n;
  }
  if (out_length) *out_length = decoded;
  return {};
}
