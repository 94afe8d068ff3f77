/*
 * Reads film data in place, without copying or changing it: chunk ranges, the film header, frame
 * records, timing and palette words. film_chunk_find comes first, since the other readers take the
 * ranges it gives; the ACEF header is read next, because it holds where the record list starts.
 * Chunk ranges are offsets from the file, while record positions are offsets from the ACEF data.
 * Nothing is kept between calls, so callers hold the position. sprite_mode_for stands apart and
 * reads no film data.
 */
#include "render/films/film_file.h"

#include <cmath>
#include <cstring>

#include "host/base/bytes.h"

namespace {

constexpr int64_t kChunkHeader = 8;
constexpr int64_t kAcefHeader = 40;
constexpr int64_t kRecordMinimum = 8;  // the two length words
constexpr uint32_t kDefaultFrameMs = 80;
constexpr int64_t kPaleOffset = 28;

Err damaged() { return err_make(1, "BadFilm2"); }

uint32_t tag_word(const char* tag) { return get_le32(tag); }

// The 32-bit word at `at` of a chunk's data, which must hold it.
bool chunk_word(const uint8_t* file, const FilmChunk& c, int64_t at, uint32_t* v) {
  // The lengths are signed 64-bit, so a chunk shorter than 4 bytes gives a negative limit and
  // refuses every offset instead of wrapping round.
  if (at < 0 || at > c.length - 4) return false;
  *v = get_le32(file + c.offset + at);
  return true;
}

// One FADE number: 7 bits a byte, least significant first.
bool fade_number(const uint8_t* p, int64_t length, int64_t* at, uint64_t* value) {
  *value = 0;
  // The bytes 0x82 0x01 give 2 + (1 << 7) = 130. Five bytes carry up to 35 bits, hence the 64-bit
  // value.
  for (int i = 0; i < 5; ++i) {
    if (*at >= length) return false;
    const uint8_t b = p[(*at)++];
    *value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;  // more than 5 bytes
}

}  // namespace

Err film_chunk_find(int type, const uint8_t* file, int64_t start, int64_t end, const char* tag, FilmChunk* chunk) {
  *chunk = FilmChunk();
  if (start < 0 || end <= start) return Err();
  if (type == kFiletypeFilm) {
    if (std::memcmp(tag, "ACEF", 4) == 0) *chunk = {start, end - start};
    return Err();
  }
  if (type != kFiletypeChunkedFilm) return Err();
  const uint32_t wanted = tag_word(tag);
  for (int64_t at = start; at < end;) {
    if (end - at < kChunkHeader) return damaged();
    const int64_t length = get_le32(file + at + 4);
    // A length of at least 8 moves every step forward, so the loop ends; the upper limit keeps the
    // next position within the range. The search stops at the first match, so later chunks are
    // neither checked nor preferred.
    if (length < kChunkHeader || length > end - at) return damaged();
    if (get_le32(file + at) == wanted) {
      *chunk = {at + kChunkHeader, length - kChunkHeader};
      return Err();
    }
    at += length;
  }
  return Err();
}

Err film_acef_find(int type, const uint8_t* file, int64_t start, int64_t end, FilmChunk* acef) {
  QB_TRY(film_chunk_find(type, file, start, end, "ACEF", acef));
  return acef->found() ? Err() : err_make(1, "BadFilm1");
}

Err acef_header_read(const uint8_t* file, const FilmChunk& acef, AcefHeader* h) {
  if (acef.length < kAcefHeader) return damaged();
  const uint8_t* p = file + acef.offset;
  h->first_record = get_le32(p + 16);
  h->width = get_le32(p + 20);
  h->height = get_le32(p + 24);
  h->mode = get_le32(p + 28);
  h->compression = get_le32(p + 32);
  h->flags = get_le32(p + 36);
  return Err();
}

Err film_record_next(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int64_t at,
                     int64_t* next) {
  *next = -1;
  int64_t candidate;
  if (at < 0) {
    candidate = header.first_record;
  } else {
    uint32_t length;
    if (!chunk_word(file, acef, at, &length)) return damaged();
    candidate = at + length;
  }
  uint32_t word;
  // A record at 48 with length 24 makes 72 the candidate here.
  if (!chunk_word(file, acef, candidate, &word)) return Err();  // the data ends the list
  const int32_t length = static_cast<int32_t>(word);
  // Seen as signed, words from 0x80000000 up are negative and end the list as 0 does.
  if (length < 1) return Err();
  // The minimum of 8 leaves room for both length words and makes the walk in film_count_frames
  // advance each time.
  if (length < kRecordMinimum || length > acef.length - candidate) return damaged();
  *next = candidate;
  return Err();
}

Err film_record_previous(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int64_t at,
                         int64_t* previous) {
  *previous = -1;
  if (at <= static_cast<int64_t>(header.first_record)) return Err();
  uint32_t length, again;
  // The word just before a record is the closing length of the one before it: from 72, the word at
  // 68 holds 24, which leads back to 48.
  if (!chunk_word(file, acef, at - 4, &length)) return damaged();
  const int64_t candidate = at - static_cast<int64_t>(length);
  // The opening word must repeat the closing one, or the step back has not landed on the start of
  // a record.
  if (static_cast<int32_t>(length) < kRecordMinimum || candidate < static_cast<int64_t>(header.first_record) ||
      !chunk_word(file, acef, candidate, &again) || again != length)
    return damaged();
  *previous = candidate;
  return Err();
}

// Checks nothing itself: `at` must come from film_record_next or film_record_previous, which make
// sure that the record fits. A record of 8 bytes gives a length of 0.
void film_record_data(const uint8_t* file, const FilmChunk& acef, int64_t at, const uint8_t** data, int64_t* length) {
  const int64_t record = get_le32(file + acef.offset + at);
  *data = file + acef.offset + at + 4;
  *length = record - kRecordMinimum;
}

Err film_count_frames(const uint8_t* file, const FilmChunk& acef, const AcefHeader& header, int32_t* count) {
  *count = 0;
  int64_t at = -1;
  for (;;) {
    // On damage the count is left at the records passed so far.
    QB_TRY(film_record_next(file, acef, header, at, &at));
    if (at < 0) return Err();
    ++*count;
  }
}

Err film_rate_ms(const uint8_t* file, const FilmChunk& rate, uint32_t* ms) {
  *ms = kDefaultFrameMs;
  if (!rate.found()) return Err();
  uint32_t kind, a, b;
  if (!chunk_word(file, rate, 0, &kind)) return damaged();
  // From here on, an early return without an error leaves the default frame time set above.
  if (kind > 2) return Err();
  if (!chunk_word(file, rate, 4, &a)) return damaged();
  double t;
  if (kind == 0) {
    t = 10.0 * a;
  } else if (kind == 1) {
    if (a == 0) return Err();
    t = 1000.0 / a;
  } else {
    if (!chunk_word(file, rate, 8, &b)) return damaged();
    if (b == 0) return Err();
    // Working in double keeps a x 1000 from overflowing 32 bits. Words 1 and 25 give 40 ms; a
    // fraction is dropped below.
    t = static_cast<double>(a) * 1000.0 / b;
  }
  // Due times are compared by signed difference: keep a frame time below 2^31.
  *ms = t >= 2147483647.0 ? 2147483647u : static_cast<uint32_t>(t);
  return Err();
}

Err film_fade_extra_ms(const uint8_t* file, const FilmChunk& fade, int32_t frame, int64_t* ms) {
  *ms = 0;
  if (!fade.found()) return Err();
  const uint8_t* p = file + fade.offset;
  // `total` is the first frame after the runs read so far. With runs of 3 and then 2, it becomes 4
  // and then 6, so frame 3 falls in the first run and frame 4 in the second.
  int64_t at = 0, total = 1;
  for (;;) {
    if (at >= fade.length) return damaged();
    const uint8_t count = p[at++];
    if (count == 0) return Err();
    uint64_t a, b;
    // The second number is read only to move past it to the next run.
    if (!fade_number(p, fade.length, &at, &a) || !fade_number(p, fade.length, &at, &b)) return damaged();
    total += count;
    if (total > frame) {
      // An `a` of 12 gives 100 ms; an `a` of 0 or 1 goes negative and becomes 1000.
      const int64_t extra = (static_cast<int64_t>(a) - 2) * 10;  // a < 2^35: no overflow
      *ms = extra < 0 ? 1000 : extra;
      return Err();
    }
  }
}

Err film_pale_palette(const uint8_t* file, const FilmChunk& pale, uint32_t count, uint32_t* words) {
  // Dividing the room by 4 avoids multiplying `count`, which could overflow. 256 words need 28 +
  // 1024 bytes of data.
  if (pale.length < kPaleOffset || static_cast<uint64_t>(pale.length - kPaleOffset) / 4 < count) return damaged();
  for (uint32_t i = 0; i < count; ++i) words[i] = get_le32(file + pale.offset + kPaleOffset + 4 * int64_t{i});
  return Err();
}

Err sprite_mode_for(int exponent, int flags, int x_eigen, int y_eigen, int32_t* mode) {
  // Rows: exponent 0-3; columns: eigen pairs (1,1), (1,2), (2,2), (3,2).
  static constexpr int kModes[4][4] = {
      {25, 0, 4, -1}, {26, 8, 1, 5}, {27, 12, 9, 2}, {28, 15, 13, 10}};
  int column = -1;
  if (x_eigen == 1 && y_eigen == 1) column = 0;
  if (x_eigen == 1 && y_eigen == 2) column = 1;
  if (x_eigen == 2 && y_eigen == 2) column = 2;
  if (x_eigen == 3 && y_eigen == 2) column = 3;
  // The range tests come before the table lookup, which they keep in bounds. On failure `mode` is
  // left untouched. Exponent 3 with eigen factors (1,1) gives 28.
  if (exponent < 0 || exponent > 3 || column < 0 || (flags & 0x80) || kModes[exponent][column] < 0)
    return err_make(1, "NoMode");
  *mode = kModes[exponent][column];
  return Err();
}
