// Scrambling of bytes that the database file and the network keep away from
// casual reading.
//
// The cipher is a byte cipher with a 16-bit running key:
//     scramble:   c = p XOR (key >> 8);  key = (c + key) * 52845 + 22719
//     unscramble: p = c XOR (key >> 8);  key = (c + key) * 52845 + 22719
// (all mod 65536), so both sides advance the key by the cipher byte and stay
// in step.  The key starts at the seed, 55665, or 40617 while the
// process-wide second-seed flag is set.
//
// A scrambled text stream begins with one scrambled string that carries no
// information; the reader skips it.  A scrambled string is the scrambled
// bytes of a text followed by its scrambled NUL.
//
// Readers never trust a stream to hold its NUL: every reading operation is
// given the end of the bytes it may read and fails rather than run past it.
#pragma once

#include <cstddef>
#include <cstdint>

using ScrambleKey = uint16_t;

inline constexpr ScrambleKey kScrambleSeed = 55665;
inline constexpr ScrambleKey kScrambleSecondSeed = 40617;

// Selects the second seed for every later init (off in normal operation).
void scramble_use_second_seed(bool on);

// Sets the key to the seed.
void scramble_init(ScrambleKey* key);
uint8_t scramble_byte(uint8_t plain, ScrambleKey* key);
uint8_t unscramble_byte(uint8_t cipher, ScrambleKey* key);

// Scrambles `text` and its NUL to *out and advances *out past them.  Fails,
// writing nothing, when they would not fit below `end`.
bool scramble_string(uint8_t** out, uint8_t* end, const char* text, ScrambleKey* key);

// Starts a stream for writing: sets the key to the seed and writes the
// string that carries no information.  Fails when it does not fit.
bool scramble_begin(uint8_t** out, uint8_t* end, ScrambleKey* key);

// Sets the key to the seed and, when `in` is given, unscrambles and discards
// the first string of the stream, leaving *in after it.  Fails when no NUL
// comes out before `end`.
bool unscramble_init(const uint8_t** in, const uint8_t* end, ScrambleKey* key);

// Unscrambles bytes until a NUL comes out; keeps at most size - 1 of them in
// `out` (size ≥ 1), terminates it and leaves *in after the NUL.  Fails when
// the bytes end before a NUL; `out` then holds what came out, terminated.
bool unscramble_string(const uint8_t** in, const uint8_t* end, char* out, size_t size, ScrambleKey* key);

// 0 when two control-terminated texts are equal up to the position where
// both have a byte below 32, 1 otherwise.
int str_equal_ctrl(const char* a, const char* b);

// Scrambles a range of bytes in place with a fresh key, visiting them from
// both ends towards the middle: byte 0, the last byte, byte 1, the last but
// one, ... while the index from the end is above the index from the start,
// so the middle byte of an odd-length range stays as it is.  The byte at
// `keep` (-1 for none) is passed over: it neither changes nor feeds the key.
void scramble_range(uint8_t* bytes, size_t length, long keep);
// The inverse of scramble_range with the same `keep`.
void unscramble_range(uint8_t* bytes, size_t length, long keep);
// As the two above, starting from `seed` whatever the second-seed flag says
// (network packets are always scrambled from kScrambleSeed).
void scramble_range_seeded(uint8_t* bytes, size_t length, long keep, ScrambleKey seed);
void unscramble_range_seeded(uint8_t* bytes, size_t length, long keep, ScrambleKey seed);
