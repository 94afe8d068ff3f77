// Film files: chunks, the film chunk's frame records, frame times, palettes,
// modes, and decoding frames into an image, stepping both ways.
#include <gtest/gtest.h>

#include <random>

#include "host/base/bytes.h"
#include "picture_test_support.h"
#include "render/films/film_acef.h"
#include "render/films/film_file.h"

using namespace picture_test;

namespace QB_FILE_NS {

// Frame i of the test films: a pattern that moves a little each frame.
Bytes pattern(uint32_t w, uint32_t h, int i) {
  Bytes b(size_t{w} * h);
  // Pixels change every fourth column, so rows hold short runs, and each row starts one higher.
  // For i = 1 row 0 begins 0, 1, 1, 1, 1, 2, since (0 + 3) / 4 is 0 and (1 + 3) / 4 is 1.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b[size_t{y} * w + x] = static_cast<uint8_t>(((x + i * 3) / 4 + y) & 0xFF);
  return b;
}

// The left operand comes in by value, so the caller's bytes stay as they were and the result can
// be joined again. The damage cases use it to put a bad chunk in front of a good ACEF one.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Bytes> frames_of(uint32_t w, uint32_t h, int n) {
  std::vector<Bytes> f;
  for (int i = 0; i < n; ++i) f.push_back(pattern(w, h, i));
  return f;
}

// Frame 1 stays whole and each later frame becomes its XOR with the one before. XOR undoes itself,
// so one stored difference leads from frame 4 to 5 and from 5 back to 4. There must be at least
// one frame, all of the same size.
std::vector<Bytes> differences(const std::vector<Bytes>& frames) {
  std::vector<Bytes> d = {frames[0]};
  for (size_t i = 1; i < frames.size(); ++i) {
    Bytes x(frames[i].size());
    for (size_t j = 0; j < x.size(); ++j) x[j] = frames[i][j] ^ frames[i - 1][j];
    d.push_back(x);
  }
  return d;
}

// An image for 8-bit frames `w` pixels wide: rows padded to whole words,
// with a guard band after the last row.
struct Image {
  uint32_t w, h;
  Bytes bytes;
  // The canvas points into this image's own bytes, so it may be used only while the image lives
  // and its bytes are not resized.
  FilmCanvas canvas() {
    return FilmCanvas{bytes.data(), row_bytes(), w, h};
  }
  // Rounds up to a multiple of four: 21 gives 24 and 12 stays 12.
  uint64_t row_bytes() const { return (uint64_t{w} + 3) & ~uint64_t{3}; }
  // The members are initialised in the order they are declared, so w and h must stand before
  // bytes: row_bytes() already reads w here. The last 16 bytes are the guard band, and 0xAA marks
  // whatever has not been written.
  Image(uint32_t width, uint32_t height) : w(width), h(height), bytes(row_bytes() * height + 16, 0xAA) {}
  // The pixels without the padding.
  Bytes pixels() const {
    Bytes p;
    for (uint32_t y = 0; y < h; ++y)
      p.insert(p.end(), bytes.begin() + long(y * row_bytes()), bytes.begin() + long(y * row_bytes() + w));
    return p;
  }
  // Looks at the end of each row first and then at the guard band. A stray write shows only if its
  // value is not 0xAA.
  bool padding_untouched() const {
    for (uint32_t y = 0; y < h; ++y)
      for (uint64_t x = w; x < row_bytes(); ++x)
        if (bytes[y * row_bytes() + x] != 0xAA) return false;
    for (size_t i = row_bytes() * h; i < bytes.size(); ++i)
      if (bytes[i] != 0xAA) return false;
    return true;
  }
};

// Takes a film through the steps that seeking needs: find the ACEF chunk, read its header, count
// the frames. Each step uses what the one before filled in. The checks are EXPECTs because gtest's
// ASSERTs cannot return from a constructor, so after a failure the members keep their starting
// values.
struct FilmUnderTest {
  Bytes file;
  FilmChunk acef;
  AcefHeader header{};
  int32_t frames = 0;
  // The data moves into the member before the body runs, so the chunk's offsets refer to bytes
  // that live as long as this object.
  explicit FilmUnderTest(Bytes data, int type = kFiletypeFilm) : file(std::move(data)) {
    const Err e = film_acef_find(type, file.data(), 0, int64_t(file.size()), &acef);
    EXPECT_TRUE(e.ok()) << e.text();
    EXPECT_TRUE(acef_header_read(file.data(), acef, &header).ok());
    EXPECT_TRUE(film_count_frames(file.data(), acef, header, &frames).ok());
  }
  // The caller keeps pos and image together between calls, because a difference is applied to the
  // pixels the image already holds. The sprite size sets the size of the code table. Its default
  // of 1 << 20 is far above these small frames, so only a test that passes its own size meets that
  // limit.
  Err seek(int32_t n, FilmPosition* pos, Image* image, int* decoded = nullptr, uint64_t sprite = 1 << 20) {
    return film_seek(file.data(), acef, header, n, pos, image->canvas(), sprite, decoded);
  }
};

TEST(FilmFile, ACompleteFilmShowsEachFrameWhicheverWayItIsReached) {
  const uint32_t w = 21, h = 7;  // rows of 21 bytes in words of 24
  FilmUnderTest film(acef_data(frames_of(w, h, 5), w, h, 0));
  ASSERT_EQ(film.frames, 5);
  // The header's width is twice the width in pixels: 42 for 21.
  EXPECT_EQ(film.header.width, w * 2);
  Image image(w, h);
  FilmPosition pos;
  // Single steps, jumps forwards and steps back, all on one position and one image, so anything
  // left over from the frame before would show.
  for (int32_t n : {1, 2, 5, 3, 1, 4}) {
    int decoded = 0;
    ASSERT_TRUE(film.seek(n, &pos, &image, &decoded).ok()) << n;
    EXPECT_EQ(decoded, 1) << n;  // each frame alone
    EXPECT_EQ(pos.frame, n);
    EXPECT_EQ(image.pixels(), pattern(w, h, n - 1)) << n;
    EXPECT_TRUE(image.padding_untouched());
  }
}

TEST(FilmFile, ADifferenceFilmStepsBackOneFrameOrStartsAgain) {
  const uint32_t w = 12, h = 5;
  const std::vector<Bytes> frames = frames_of(w, h, 10);
  FilmUnderTest film(acef_data(differences(frames), w, h, 1));
  ASSERT_EQ(film.frames, 10);
  Image image(w, h);
  FilmPosition pos;
  struct Step {
    int32_t to;
    int decoded;
  };
  // 1; forwards to 10 (nine differences); back to 9 (one undone); back to 2
  // (from 9: 7 > 1, so again from frame 1: two); forwards to 4; back to 3.
  const Step steps[] = {{1, 1}, {10, 9}, {9, 1}, {2, 2}, {4, 2}, {3, 1}, {10, 7}, {6, 4}};
  // The last two steps follow the same rule. From 3 to 10 is seven differences; from 10 to 6 is
  // four undone, as 4 is not more than the 5 differences that lie between frames 1 and 6.
  for (const Step& s : steps) {
    int decoded = 0;
    ASSERT_TRUE(film.seek(s.to, &pos, &image, &decoded).ok()) << s.to;
    EXPECT_EQ(decoded, s.decoded) << s.to;
    EXPECT_EQ(image.pixels(), frames[size_t(s.to) - 1]) << s.to;
  }
}

TEST(FilmFile, TheChunkedFixtureHasItsRatesFadesAndPalette) {
  const Bytes file = read_bytes(fixture("film_chunked.c2a"));
  const int64_t end = int64_t(file.size());
  FilmChunk rate, fade, pale;
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, end, "RATE", &rate).ok());
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, end, "FADE", &fade).ok());
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, end, "PALE", &pale).ok());
  uint32_t ms = 0;
  ASSERT_TRUE(film_rate_ms(file.data(), rate, &ms).ok());
  EXPECT_EQ(ms, 333u);  // kind 2: 1 x 1000 / 3
  // One run: count 3, a = 12: 100 ms more for frames 1 to 3, nothing later.
  for (int32_t n = 1; n <= 5; ++n) {
    // Starts at -1, which is no expected answer, so a call that succeeds without storing anything
    // fails the comparison.
    int64_t extra = -1;
    ASSERT_TRUE(film_fade_extra_ms(file.data(), fade, n, &extra).ok());
    EXPECT_EQ(extra, n <= 3 ? 100 : 0) << n;
  }
  uint32_t words[256];
  ASSERT_TRUE(film_pale_palette(file.data(), pale, 256, words).ok());
  EXPECT_EQ(words[0], 0u);
  // White fills the top three bytes of a palette word and the lowest byte stays 0.
  EXPECT_EQ(words[255], 0xFFFFFF00u);

  FilmUnderTest film(file, kFiletypeChunkedFilm);
  EXPECT_EQ(film.frames, 4);
  EXPECT_EQ(film.header.frame_kind(), 1);
  EXPECT_EQ(film.header.play_mode(), 1);
  Image image(20, 12);
  FilmPosition pos;
  // This film holds differences, so 1 to 4 applies three in a row and the steps to 3 and 2 each go
  // back by one.
  for (int32_t n : {1, 4, 3, 2}) {
    ASSERT_TRUE(film.seek(n, &pos, &image).ok()) << n;
    EXPECT_EQ(image.pixels(), pattern(20, 12, n - 1)) << n;
  }
}

TEST(FilmFile, FrameTimes) {
  struct Case {
    std::vector<uint32_t> words;
    uint32_t ms;
  };
  // The first word picks the rule. Kind 0 counts hundredths of a second (5 is 50 ms), kind 1 is
  // frames a second (1000 / 25 = 40), kind 2 is a fraction of a second. A divisor of 0 or another
  // kind gives the default of 80 ms, and a time too long is held at 2147483647.
  const Case cases[] = {
      {{0, 5}, 50},            {{1, 25}, 40},   {{1, 0}, 80},         {{2, 1, 3}, 333},
      {{2, 7, 0}, 80},         {{3, 1, 1}, 80}, {{2, 0xFFFFFFFF, 1}, 2147483647},
  };
  for (const Case& c : cases) {
    Bytes data;
    for (uint32_t v : c.words) put32(&data, v);
    const Bytes file = film_chunk("RATE", data);
    FilmChunk rate;
    ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), "RATE", &rate).ok());
    uint32_t ms = 0;
    ASSERT_TRUE(film_rate_ms(file.data(), rate, &ms).ok());
    EXPECT_EQ(ms, c.ms) << c.words[0];
  }
  uint32_t ms = 0;
  // A film without a RATE chunk gets the default time. The chunk is checked before the data is
  // touched, so the null pointer does no harm.
  ASSERT_TRUE(film_rate_ms(nullptr, FilmChunk(), &ms).ok());
  EXPECT_EQ(ms, 80u);
}

TEST(FilmFile, FadeRunsCoverFramesInTurn) {
  // Runs: 2 frames of a = 2 + 3 (30 ms), 1 frame of a = 0 (negative: 1000),
  // a number of two bytes (a = 130 + 2: 1300 ms) for 4 frames.
  const Bytes fade = {2, 5, 0, 1, 0, 9, 4, 0x84, 0x01, 0, 0};
  const Bytes file = film_chunk("FADE", fade);
  FilmChunk chunk;
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), "FADE", &chunk).ok());
  // A stored number is two more than the hundredths it adds: 5 gives 3, or 30 ms. Numbers carry
  // seven bits a byte, lowest first, so 0x84 0x01 is 4 + 128 = 132 and gives 1300 ms. The runs
  // cover 2 + 1 + 4 = 7 frames, so frames 8 and 9 get nothing extra.
  const int64_t expected[] = {30, 30, 1000, 1300, 1300, 1300, 1300, 0, 0};
  for (int32_t n = 1; n <= 9; ++n) {
    int64_t ms = -1;
    ASSERT_TRUE(film_fade_extra_ms(file.data(), chunk, n, &ms).ok());
    EXPECT_EQ(ms, expected[n - 1]) << n;
  }
}

// Runs every reading step on a file and returns the first error, or an empty Err when all succeed.
// FADE, RATE and PALE may be missing without an error; only the film chunk must be there.
Err first_error(const Bytes& file, int type = kFiletypeChunkedFilm) {
  const int64_t end = int64_t(file.size());
  FilmChunk acef, fade, rate, pale;
  QB_TRY(film_acef_find(type, file.data(), 0, end, &acef));
  QB_TRY(film_chunk_find(type, file.data(), 0, end, "FADE", &fade));
  QB_TRY(film_chunk_find(type, file.data(), 0, end, "RATE", &rate));
  QB_TRY(film_chunk_find(type, file.data(), 0, end, "PALE", &pale));
  AcefHeader header;
  QB_TRY(acef_header_read(file.data(), acef, &header));
  int32_t frames = 0;
  QB_TRY(film_count_frames(file.data(), acef, header, &frames));
  uint32_t ms;
  QB_TRY(film_rate_ms(file.data(), rate, &ms));
  uint32_t words[16];
  // The palette is read only when there is one, while the rate and fade calls below and above
  // accept a chunk that was not found.
  if (pale.found()) QB_TRY(film_pale_palette(file.data(), pale, 16, words));
  int64_t extra;
  QB_TRY(film_fade_extra_ms(file.data(), fade, 1, &extra));
  Image image(8, 4);
  FilmPosition pos;
  // Goes from the last frame to the first, so each record is decoded and not just the one reached
  // first.
  for (int32_t n = frames; n >= 1; --n)
    QB_TRY(film_seek(file.data(), acef, header, n, &pos, image.canvas(), 1 << 20, nullptr));
  return Err();
}

TEST(FilmFile, DamagedFilmsAreReportedNotRead) {
  const Bytes good = acef_data(frames_of(8, 4, 3), 8, 4, 0);
  ASSERT_TRUE(first_error(film_chunk("ACEF", good)).ok());
  ASSERT_TRUE(first_error(good, kFiletypeFilm).ok());

  // Works on a copy and stores v as four bytes, lowest first, so each case damages one word and
  // leaves the good film as it was.
  auto with = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
  };
  const size_t first = 40;  // the first record
  // A record starts with its length and repeats it in its last word. The case that changes only
  // that last word, at first + record - 4, depends on this.
  const uint32_t record = get_le32(good.data() + first);
  // Three more bytes are too few for the 8-byte head of another chunk.
  Bytes trailing = film_chunk("ACEF", good);
  trailing.insert(trailing.end(), {'R', 'A', 'T'});
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The word at offset 4 of a chunk is its length with the 8-byte head counted in. So 7 is too
  // small, and good.size() + 9 is one more than there is. The film's header takes 40 bytes, which
  // 36 cannot hold, and the word at 32 in it is the compression code.
  const Case cases[] = {
      {"no film chunk", film_chunk("RATE", {0, 0, 0, 0, 5, 0, 0, 0}), "Invalid film file (no Ace chunk present)"},
      {"a chunk under 8 bytes", with(film_chunk("ACEF", good), 4, 7), "Invalid film file (damaged)"},
      {"a chunk past the data", with(film_chunk("ACEF", good), 4, uint32_t(good.size() + 9)),
       "Invalid film file (damaged)"},
      {"bytes after the last chunk", trailing, "Invalid film file (damaged)"},
      {"a film chunk without its header", film_chunk("ACEF", Bytes(36, 0)), "Invalid film file (damaged)"},
      {"a record under 8 bytes", film_chunk("ACEF", with(good, first, 4)), "Invalid film file (damaged)"},
      {"a record past the data", film_chunk("ACEF", with(good, first, 4000)), "Invalid film file (damaged)"},
      {"a record whose last word differs",
       film_chunk("ACEF", with(good, first + record - 4, record + 4)), "Invalid film file (damaged)"},
      {"a RATE without its number", film_chunk("RATE", {2, 0, 0, 0, 1, 0, 0, 0}) + film_chunk("ACEF", good),
       "Invalid film file (damaged)"},
      {"a FADE number of 6 bytes",
       film_chunk("FADE", {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0}) + film_chunk("ACEF", good),
       "Invalid film file (damaged)"},
      {"a FADE run cut short", film_chunk("FADE", {1, 5}) + film_chunk("ACEF", good),
       "Invalid film file (damaged)"},
      {"a short PALE", film_chunk("PALE", Bytes(40, 0)) + film_chunk("ACEF", good), "Invalid film file (damaged)"},
      {"another compression", film_chunk("ACEF", with(good, 32, 2)),
       "Sorry, Quillbase cannot play back this film, as it uses an unrecognised compression format (code 2)"},
  };
  for (const Case& c : cases) {
    const Err e = first_error(c.file);
    EXPECT_TRUE(e.is_error()) << c.what;
    EXPECT_STREQ(e.text(), c.message) << c.what;
    EXPECT_EQ(e.number(), 1u) << c.what;
  }
  // The fixtures written with damage.
  EXPECT_STREQ(first_error(read_bytes(fixture("bad_short_chunk.c2a"))).text(), "Invalid film file (damaged)");
  EXPECT_STREQ(first_error(read_bytes(fixture("bad_fade_number.c2a"))).text(), "Invalid film file (damaged)");
}

// The table grows in steps that double: 769 entries up to a sprite of 576 bytes, then 1793 from
// 577. The tests sit on both sides of that edge.
TEST(FilmFile, TheCodeTableIsSizedFromTheFrameSprite) {
  EXPECT_EQ(film_lzw_table_entries(0), 257u);
  EXPECT_EQ(film_lzw_table_entries(1), 257u + 512);
  EXPECT_EQ(film_lzw_table_entries(576), 257u + 512);
  EXPECT_EQ(film_lzw_table_entries(577), 257u + 512 + 1024);
  // Noise needs a code for nearly every byte: 2000 bytes will not go in a
  // table for a sprite of 500.
  std::mt19937 rng(1);
  // The fixed seed gives the same noise on each run, so whether the table overflows does not vary.
  Bytes noise(2000);
  for (uint8_t& b : noise) b = uint8_t(rng());
  FilmUnderTest film(acef_data({noise}, 40, 50, 0));
  Image image(40, 50);
  FilmPosition pos;
  const Err e = film.seek(1, &pos, &image, nullptr, 500);
  EXPECT_STREQ(e.text(), "Not enough memory to decompress film data");
  EXPECT_EQ(pos.frame, -1);  // the next seek starts afresh
  // The same position serves again, since the failure set it back to -1. With a sprite size of
  // 2060 the table is large enough and the frame comes out whole.
  ASSERT_TRUE(film.seek(1, &pos, &image, nullptr, 2000 + 60).ok());
  EXPECT_EQ(image.pixels(), noise);
}

TEST(FilmFile, DecodingStopsAtTheEndOfTheImage) {
  FilmUnderTest film(acef_data(frames_of(8, 6, 1), 8, 6, 0));
  Image small(8, 2);  // a third of the frame's rows
  FilmPosition pos;
  ASSERT_TRUE(film.seek(1, &pos, &small).ok());
  const Bytes whole = pattern(8, 6, 0);
  // Two rows of 8 pixels are 16 bytes, the start of the 48 the frame holds. A full decode would
  // run over the guard band.
  EXPECT_EQ(small.pixels(), Bytes(whole.begin(), whole.begin() + 16));
  EXPECT_TRUE(small.padding_untouched());
}

TEST(FilmFile, FramesOfOtherKindsDecodeNothing) {
  // Kinds 2 and 3 are accepted but not decoded: the seek succeeds, counts no frames and leaves the
  // image at its 0xAA fill.
  for (uint32_t kind : {2u, 3u}) {
    FilmUnderTest film(acef_data(frames_of(4, 4, 2), 4, 4, kind));
    Image image(4, 4);
    FilmPosition pos;
    int decoded = 0;
    ASSERT_TRUE(film.seek(2, &pos, &image, &decoded).ok());
    EXPECT_EQ(decoded, 0);
    EXPECT_EQ(image.pixels(), Bytes(16, 0xAA));
  }
}

TEST(FilmFile, OnlyFilmsHaveChunks) {
  const Bytes file = film_chunk("ACEF", acef_data(frames_of(4, 4, 1), 4, 4, 0));
  FilmChunk c;
  // The same bytes are searched under different types. A GIF is not searched for chunks at all,
  // and a plain film offers only its ACEF data, so asking it for RATE finds nothing. Not finding a
  // chunk is no error here.
  ASSERT_TRUE(film_chunk_find(kFiletypeGif, file.data(), 0, int64_t(file.size()), "ACEF", &c).ok());
  EXPECT_FALSE(c.found());
  // An empty range, from 4 to 4, holds no chunk and is not damage.
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 4, 4, "ACEF", &c).ok());
  EXPECT_FALSE(c.found());
  ASSERT_TRUE(film_chunk_find(kFiletypeFilm, file.data(), 0, int64_t(file.size()), "RATE", &c).ok());
  EXPECT_FALSE(c.found());
  ASSERT_TRUE(film_chunk_find(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), "ACEF", &c).ok());
  // The offset points past the 8-byte head, at the film data itself.
  EXPECT_EQ(c.offset, 8);
  EXPECT_EQ(c.length, int64_t(file.size()) - 8);
}

TEST(FilmFile, OldModesByDepthAndEigenFactors) {
  struct Case {
    int exponent, flags, x, y;
    int32_t mode;  // -1: "NoMode"
  };
  // Depth comes as a power of two, so 3 means 8 bits a pixel. The pair of eigen factors must match
  // exactly: at depth 3 the pair 1, 2 swapped round would not do, as 3, 1 shows for 3, 2. The flag
  // 0x80 turns the otherwise valid 3, 1, 1 into an error.
  const Case cases[] = {
      {0, 0, 1, 1, 25}, {0, 0, 1, 2, 0},  {0, 0, 2, 2, 4},   {0, 0, 3, 2, -1}, {1, 0, 3, 2, 5},
      {2, 0, 1, 2, 12}, {3, 0, 1, 1, 28}, {3, 0, 2, 2, 13},  {3, 0, 3, 2, 10}, {2, 0, 2, 1, -1},
      {3, 0, 3, 1, -1}, {4, 0, 1, 1, -1}, {3, 0x80, 1, 1, -1}, {3, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    int32_t mode = 99;
    const Err e = sprite_mode_for(c.exponent, c.flags, c.x, c.y, &mode);
    if (c.mode < 0) {
      EXPECT_STREQ(e.text(), "Can't find appropriate mode for this sprite") << c.exponent << c.x << c.y;
    } else {
      EXPECT_TRUE(e.ok());
      EXPECT_EQ(mode, c.mode) << c.exponent << c.x << c.y;
    }
  }
}

}  // namespace
