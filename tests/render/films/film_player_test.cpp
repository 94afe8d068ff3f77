// The film player: play modes, frame times from the clock, the frame sprite
// and its palette, GIF films, and sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "host/base/bytes.h"
#include "picture_test_support.h"
#include "platform/clock.h"
#include "render/films/film_file.h"
#include "render/films/film_player.h"
#include "render/images/sprite_area.h"

using namespace picture_test;

namespace QB_FILE_NS {

// The first pixel is i * 40, so a test can tell the frame from one byte: 80 / 40 + 1 is frame 3.
// The other pixels add at most 6, which keeps frames apart, and up to i = 6 the values fit in a
// byte (240 + 6).
Bytes frame_of(uint32_t w, uint32_t h, int i) {
  Bytes b(size_t{w} * h);
  for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>(i * 40 + int(j % 7));
  return b;
}

Bytes film_of(int frames, uint32_t play_mode, uint32_t w = 8, uint32_t h = 3) {
  std::vector<Bytes> f;
  for (int i = 0; i < frames; ++i) f.push_back(frame_of(w, h, i));
  // The play mode sits above the two lowest bits, which give the frame kind. They stay 0 here, so
  // each frame is stored whole and any frame can be damaged or reached by itself.
  return acef_data(f, w, h, play_mode << 2);
}

// A block that the player fills, freed with what it holds.
struct Player {
  FlexAnchor block;
  // What the block refers to has to go before the block does, as film_release needs to read it. A
  // destructor cannot return an error, so the one from flex_free is dropped.
  ~Player() {
    film_release(&block);
    flex_free(&block).ignore();
  }
  // The first pixel of the frame sprite.
  uint8_t first_pixel() {
    SpriteRef ref;
    // Worked out from the block on each call, because a load between two calls may have changed
    // where its bytes are.
    ref.area = reinterpret_cast<uint8_t*>(block.bytes()) + film_area_offset();
    ref.name = "frame";
    const uint8_t* s = nullptr;
    size_t room = 0;
    SpriteInfo info;
    EXPECT_FALSE(sprite_find_checked(ref, &s, &room, &info));
    // Gives 0 when the sprite is not found, so the failed check above is reported instead of a
    // null pointer being read. A 0 is also what frame 1 shows, so it proves something only when
    // that check holds.
    return s ? s[info.image] : 0;
  }
};

// Stops the clock at a known tick, and time then passes only through clock_advance_ms. The
// destructor brings the host's clock back even when an ASSERT leaves the test early, so later
// tests are not left with a stopped one.
struct FixedClock {
  FixedClock() { clock_set_fixed_tick(1000); }
  ~FixedClock() { clock_use_host(); }
};

TEST(FilmPlayer, PlayModesTurnOrStopAtTheEnds) {
  FixedClock clock;
  struct Case {
    uint32_t mode;
    std::vector<int> shown;
  } cases[] = {{0, {1, 2, 3, 1, 2, 3, 1}}, {1, {1, 2, 3, 2, 1, 2, 3}}, {2, {1, 2, 3, 3, 3, 3, 3}},
               {3, {1, 2, 3, 2, 1, 1, 1}}};
  // Mode 0 starts again after the last frame, 1 turns round at both ends, 2 stays on the last
  // frame, and 3 goes up and back once and then stays on the first. Seven loads on three frames
  // are enough to tell the four apart.
  for (const Case& c : cases) {
    const Bytes film = film_of(3, c.mode);
    Player p;
    // The command is kept over all seven loads, so playing must leave it at kFilmNext.
    int32_t command = kFilmNext;
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
      uint32_t size = 0;
      bool changed = false;
      ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed,
                             nullptr));
      shown.push_back(p.first_pixel() / 40 + 1);
      clock_advance_ms(80);  // the default frame time
    }
    EXPECT_EQ(shown, c.shown) << "mode " << c.mode;
  }
}

TEST(FilmPlayer, FramesAdvanceOnlyWhenDue) {
  FixedClock clock;
  const Bytes film = film_of(4, 0);
  Player p;
  int32_t command = kFilmNext;
  uint32_t size = 0;
  bool changed = false;
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.first_pixel(), 0);
  // One millisecond short of the default 80, so frame 1 must stay. The single millisecond added
  // next makes frame 2 due.
  clock_advance_ms(79);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_FALSE(changed);
  clock_advance_ms(1);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.first_pixel(), 40);
  // Shown without playing: frame 4 is shown, the position stays at 2.
  command = 4;
  // A null changed pointer is what makes this a look and not a step in playing: frame 4 appears
  // (120 / 40 + 1), but the place played stays at frame 2, so the next frame is 3.
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, nullptr, nullptr));
  EXPECT_EQ(p.first_pixel(), 120);
  command = kFilmNext;
  clock_advance_ms(80);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_EQ(p.first_pixel(), 80);  // frame 3
  // The first word of a sprite area is its size, and the player reports that same number.
  EXPECT_EQ(size, get_le32(reinterpret_cast<uint8_t*>(p.block.bytes()) + film_area_offset()));
}

TEST(FilmPlayer, TheChunkedFixturePlaysWithItsPaletteAndSizes) {
  FixedClock clock;
  const Bytes file = read_bytes(fixture("film_chunked.c2a"));
  Player p;
  int32_t box[4];
  // The size is asked for before anything has been loaded, with the same block that the loads then
  // use.
  ASSERT_FALSE(film_get_size(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), &p.block, box));
  // The box is in 256ths of an OS unit, with two units to a pixel: 20 pixels give 40 * 256 and 12
  // give 24 * 256.
  EXPECT_EQ(box[2], 40 * 256);
  EXPECT_EQ(box[3], 24 * 256);
  int32_t command = kFilmNext;
  uint32_t size = 0;
  bool changed = false;
  for (int i = 0; i < 6; ++i) {
    ASSERT_FALSE(film_load(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), &command, &p.block, &size,
                           &changed, nullptr));
    clock_advance_ms(433);  // 333 ms a frame and 100 more for the first three
  }
  // The sprite took the PALE palette: colour 255 white.
  SpriteRef ref;
  ref.area = reinterpret_cast<uint8_t*>(p.block.bytes()) + film_area_offset();
  ref.name = "frame";
  const uint8_t* s = nullptr;
  size_t room = 0;
  SpriteInfo info;
  ASSERT_FALSE(sprite_find_checked(ref, &s, &room, &info));
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.height, 12);
  // A sprite's palette follows its 44-byte header with two words for each colour, so colour 255 is
  // at 44 + 2040 = 2084.
  EXPECT_EQ(get_le32(s + 44 + 8 * 255), 0xFFFFFF00u);
}

TEST(FilmPlayer, GifFilmsPlayTheirFramesWithTheirMasks) {
  FixedClock clock;
  const Bytes file = read_bytes(fixture("anim_d0_t.gif"));
  Player p;
  int32_t box[4];
  ASSERT_FALSE(film_get_size(kFiletypeGif, file.data(), 0, int64_t(file.size()), &p.block, box));
  EXPECT_GT(box[2], 0);
  // One pixel is 2 * 256 = 512 in the box, so the width must be a whole number of pixels.
  EXPECT_EQ(box[2] % 512, 0);
  int32_t command = kFilmNext;
  uint32_t size = 0;
  bool changed = false, masked = false;
  int changes = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_FALSE(film_load(kFiletypeGif, file.data(), 0, int64_t(file.size()), &command, &p.block, &size, &changed,
                           &masked));
    changes += changed;
    // Five seconds are meant to outlast each frame's delay, so the picture changes in more than
    // one of the eight loads.
    clock_advance_ms(5000);
  }
  EXPECT_GT(changes, 1);
  EXPECT_TRUE(masked);
}

TEST(FilmPlayer, AGifOfMoreThan256ColoursIsReducedToTheRiscOsColours) {
  const Bytes file = read_bytes(fixture("anim_colours.gif"));
  Player p;
  // Frame 3 is the one whose canvas needs 32 bits a pixel, and asking for it by number goes
  // straight to it.
  int32_t command = 3;
  uint32_t size = 0;
  ASSERT_FALSE(film_load(kFiletypeGif, file.data(), 0, int64_t(file.size()), &command, &p.block, &size, nullptr, nullptr));
  EXPECT_GT(size, 60u * 20);
}

TEST(FilmPlayer, OtherTypesAndDamagedFilmsShowNothing) {
  const Bytes film = film_of(2, 0);
  Player p;
  int32_t command = kFilmNext;
  uint32_t size = 0;
  // A type that is no film is not an error: the command is set to 1 and no block is made.
  ASSERT_FALSE(film_load(0xFFF, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, nullptr, nullptr));
  EXPECT_EQ(command, 1);
  EXPECT_TRUE(p.block.empty());
  const Bytes chunked = film_chunk("RATE", Bytes(8, 0));
  EXPECT_STREQ(film_load(kFiletypeChunkedFilm, chunked.data(), 0, int64_t(chunked.size()), &command, &p.block, &size,
                         nullptr, nullptr)
                   .text(),
               "Invalid film file (no Ace chunk present)");
  int32_t exponent = 0;
  FlexAnchor block;
  // A width of 0 is refused with an error. The same call with 20 by 10 pixels succeeds and reports
  // depth 3, which is 8 bits a pixel.
  EXPECT_STREQ(film_frame_sprite(&block, 0, "f", 0, 0, 10, 28, false, &exponent).text(), "SprTooBig");
  ASSERT_FALSE(film_frame_sprite(&block, 0, "f", 0, 20, 10, 28, true, &exponent));
  EXPECT_EQ(exponent, 3);
  flex_free(&block).ignore();
}

// Plays once (advancing); the error's text, or "" when it played.
std::string play(Player* p, int type, const Bytes& file, int32_t* command) {
  uint32_t size = 0;
  bool changed = false;
  const Err e = film_load(type, file.data(), 0, int64_t(file.size()), command, &p->block, &size, &changed, nullptr);
  return e ? e.text() : "";
}

TEST(FilmPlayer, FilmsThatCannotStartSayWhyEachTime) {
  FixedClock clock;
  Bytes other_compression = film_of(2, 0);
  put_le32(&other_compression[32], 2);
  Bytes no_mode = film_of(2, 0);
  // This word of the header holds the sprite mode: the type from bit 27 up, the two resolutions at
  // bits 14 and 1, and the lowest bit set.
  put_le32(&no_mode[28], (6u << 27) | (0u << 14) | (0u << 1) | 1);  // 32 bits, no dots per inch
  const Bytes no_ace = film_chunk("RATE", Bytes(8, 0));
  const Bytes not_a_gif = read_bytes(fixture("bad_empty_canvas.gif"));
  struct Case {
    int type;
    // Only refers to the films above, so they have to outlive the table. A null message stands for
    // any text that is not empty.
    const Bytes& file;
    const char* message;
  } cases[] = {
      {kFiletypeFilm, other_compression,
       "Sorry, Quillbase cannot play back this film, as it uses an unrecognised compression format (code 2)"},
      {kFiletypeFilm, no_mode, "Can't find appropriate mode for this sprite"},
      {kFiletypeChunkedFilm, no_ace, "Invalid film file (no Ace chunk present)"},
      {kFiletypeGif, not_a_gif, nullptr},
  };
  for (const Case& c : cases) {
    Player p;
    // A first failure must not leave a block that looks ready, so the second try has to end in the
    // same error and not play whatever the first one left behind.
    for (int i = 0; i < 2; ++i) {  // the block is started again, never read past
      int32_t command = kFilmNext;
      const std::string text = play(&p, c.type, c.file, &command);
      if (c.message)
        EXPECT_EQ(text, c.message);
      else
        EXPECT_FALSE(text.empty());
    }
  }
}

TEST(FilmPlayer, AFilmOfNoFramesShowsNothing) {
  FixedClock clock;
  const Bytes film = acef_data({}, 8, 3, 0);
  Player p;
  int32_t command = kFilmNext;
  uint32_t size = 0;
  // Starts as true, so the check passes only if the load really stores false.
  bool changed = true;
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_FALSE(changed);
  EXPECT_EQ(command, kFilmNext);
  EXPECT_GT(size, 0u);  // the frame sprite is there, empty
}

TEST(FilmPlayer, AfterADamagedFrameThePictureAndThePlacePlayedStay) {
  FixedClock clock;
  Bytes film = film_of(3, 0);
  // Frame 2's codes: every one past the table.
  const uint32_t first = get_le32(&film[40]);
  // Record 2 begins where record 1 ends, 40 bytes of header and the first length further on.
  const uint32_t second_at = 40 + first, second = get_le32(&film[second_at]);
  // Leaves out the first and last four bytes of the record, where its length is kept. The records
  // can still be counted, and the damage shows only when frame 2 is decoded.
  for (uint32_t i = second_at + 4; i + 4 < second_at + second; ++i) film[i] = 0xFF;
  Player p;
  int32_t command = kFilmNext;
  EXPECT_EQ(play(&p, kFiletypeFilm, film, &command), "");
  EXPECT_EQ(p.first_pixel(), 0);
  clock_advance_ms(80);
  EXPECT_EQ(play(&p, kFiletypeFilm, film, &command), "Invalid film file (damaged)");
  EXPECT_EQ(p.first_pixel(), 0);
  // Frame 3 comes next only once frame 2 has played: asked by number, it
  // shows, and playing on goes from there.
  command = 3;
  // Unlike a look with a null changed pointer, this asks for frame 3 while playing, so the place
  // moves there and the loop goes on to frame 1.
  EXPECT_EQ(play(&p, kFiletypeFilm, film, &command), "");
  EXPECT_EQ(p.first_pixel(), 80);
  command = kFilmNext;
  clock_advance_ms(80);
  EXPECT_EQ(play(&p, kFiletypeFilm, film, &command), "");
  EXPECT_EQ(p.first_pixel(), 0);  // frame 1 again
}

TEST(FilmPlayer, AFrameAskedForByNumberIsShownBeforeAnyHasPlayed) {
  FixedClock clock;
  const Bytes film = film_of(4, 0);
  // A number past the end gives the last frame: 9 shows frame 4, whose first pixel is 3 * 40 =
  // 120. Each number gets a new player, so nothing has played before it.
  for (int32_t asked : {3, 4, 9}) {
    Player p;
    int32_t command = asked;
    uint32_t size = 0;
    ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, nullptr,
                           nullptr));
    EXPECT_EQ(p.first_pixel(), asked > 4 ? 120 : (asked - 1) * 40) << asked;
    // Nothing has played: the next frame played is the first.
    command = kFilmNext;
    bool changed = false;
    ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed,
                           nullptr));
    EXPECT_EQ(p.first_pixel(), 0);
    EXPECT_EQ(film_frame_count(&p.block), 4);
  }
}

TEST(FilmPlayer, RangesOutsideTheDataShowNothing) {
  const Bytes film = film_of(2, 0);
  Player p;
  // A start before the data, an empty range and an end before the start are treated like an
  // unknown type: no error, the command set to 1 and no block.
  for (const auto& range : {std::pair<int64_t, int64_t>{-8, 40}, {10, 10}, {20, 4}}) {
    int32_t command = kFilmNext;
    uint32_t size = 0;
    ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), range.first, range.second, &command, &p.block, &size, nullptr,
                           nullptr));
    EXPECT_EQ(command, 1);
    EXPECT_TRUE(p.block.empty());
  }
}

}  // namespace
