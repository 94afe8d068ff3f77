/*
 * Applies an XOR cipher with a running 16-bit key to strings in a stream and to byte ranges in
 * place. The cipher value of each transformed byte moves the key on, so a reader must take the
 * same bytes in the same order and from the same seed as the writer. A stream starts with
 * scramble_begin, or unscramble_init on the reading side, and one key is then carried through the
 * string calls that follow; a range call runs on a key of its own.
 */
#include "host/base/scramble.h"

#include <cstring>

namespace {

// Only scramble_init looks at this, so a change does not touch a key already running. Data must be
// read under the setting it was written with.
bool g_second_seed = false;

constexpr uint16_t kMultiplier = 52845;
constexpr uint16_t kAddend = 22719;

// The text of the leading string of a written stream.  Readers discard it,
// keeping at most 15 characters, so it must stay that short.
constexpr char kLeadingText[] = "Quillbase";
static_assert(sizeof kLeadingText - 1 <= 15);

// The product can exceed a signed 32-bit integer but fits in uint32_t.
void advance(uint8_t cipher, ScrambleKey* key) {
  // Unsigned arithmetic: the key wraps modulo 2^16 by design.
  *key = static_cast<ScrambleKey>((static_cast<uint32_t>(cipher) + *key) * kMultiplier + kAddend);
}

// Visits the bytes of a range from both ends towards the middle, passing over
// `keep`; `step` transforms one byte with the running key.
template <class Step>
void visit_range(uint8_t* bytes, size_t length, long keep, ScrambleKey key, Step step) {
  // For an empty range length - 1 would wrap round; a single byte is its own middle.
  if (length < 2) return;
  size_t front = 0, back = length - 1;
  // Length 5 visits 0, 4, 1, 3 and leaves byte 2; length 4 visits 0, 3, 1, 2.
  while (back > front) {
    if (static_cast<long>(front) != keep) bytes[front] = step(bytes[front], &key);
    if (static_cast<long>(back) != keep) bytes[back] = step(bytes[back], &key);
    ++front;
    --back;
  }
}

}  // namespace

void scramble_use_second_seed(bool on) { g_second_seed = on; }

void scramble_init(ScrambleKey* key) { *key = g_second_seed ? kScrambleSecondSeed : kScrambleSeed; }

// From seed 55665 (0xD971), plain 0x41 gives 0x41 XOR 0xD9 = 0x98, and the key becomes 27796.
uint8_t scramble_byte(uint8_t plain, ScrambleKey* key) {
  uint8_t cipher = static_cast<uint8_t>(plain ^ (*key >> 8));
  advance(cipher, key);
  return cipher;
}

uint8_t unscramble_byte(uint8_t cipher, ScrambleKey* key) {
  uint8_t plain = static_cast<uint8_t>(cipher ^ (*key >> 8));
  advance(cipher, key);
  return plain;
}

bool scramble_string(uint8_t** out, uint8_t* end, const char* text, ScrambleKey* key) {
  size_t n = std::strlen(text) + 1;
  // Tested before any byte is scrambled, so a failure leaves the key unmoved as well.
  if (end < *out || static_cast<size_t>(end - *out) < n) return false;
  for (size_t i = 0; i < n; ++i) (*out)[i] = scramble_byte(static_cast<uint8_t>(text[i]), key);
  *out += n;
  return true;
}

bool scramble_begin(uint8_t** out, uint8_t* end, ScrambleKey* key) {
  scramble_init(key);
  return scramble_string(out, end, kLeadingText, key);
}

bool unscramble_init(const uint8_t** in, const uint8_t* end, ScrambleKey* key) {
  scramble_init(key);
  if (!in) return true;
  char discarded[16];
  return unscramble_string(in, end, discarded, sizeof discarded, key);
}

bool unscramble_string(const uint8_t** in, const uint8_t* end, char* out, size_t size, ScrambleKey* key) {
  size_t kept = 0;
  const uint8_t* p = *in;
  bool ended = false;
  while (p < end) {
    uint8_t c = unscramble_byte(*p++, key);
    if (c == 0) {
      ended = true;
      break;
    }
    // Characters without room are dropped but still unscrambled, which keeps the key in step: with
    // size 4, "Hello" leaves "Hel".
    if (kept + 1 < size) out[kept++] = static_cast<char>(c);
  }
  if (size > 0) out[kept] = '\0';
  *in = p;
  return ended;
}

int str_equal_ctrl(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Without the unsigned cast, bytes from 128 up could be negative and pass for terminators.
    bool a_ends = static_cast<unsigned char>(*a) < 32;
    bool b_ends = static_cast<unsigned char>(*b) < 32;
    if (a_ends && b_ends) return 0;
    if (a_ends != b_ends || *a != *b) return 1;
  }
}

void scramble_range(uint8_t* bytes, size_t length, long keep) {
  ScrambleKey key;
  scramble_init(&key);
  visit_range(bytes, length, keep, key, scramble_byte);
}

void unscramble_range(uint8_t* bytes, size_t length, long keep) {
  ScrambleKey key;
  scramble_init(&key);
  visit_range(bytes, length, keep, key, unscramble_byte);
}

void scramble_range_seeded(uint8_t* bytes, size_t length, long keep, ScrambleKey seed) {
  visit_range(bytes, length, keep, seed, scramble_byte);
}

void unscramble_range_seeded(uint8_t* bytes, size_t length, long keep, ScrambleKey seed) {
  visit_range(bytes, length, keep, seed, unscramble_byte);
}
