// The film player: play modes, frame times from the clock, the frame sprite
// and its palette, GIF films, and sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "host/bytes.h"
#include "picture_test_support.h"
#include "platform/clock.h"
#include "render/film_file.h"
#include "render/film_player.h"
#include "render/sprite_area.h"

using namespace picture_test;

namespace {

// Plays films through film_load and reads back which frame landed in the block. The made-up films
// start frame i with the pixel value i * 40, so the sprite's first byte names the frame: 80 is the
// third. A test keeps one Player across its loads, because the place reached in the film carries
// over from load to load, while the fixed clock decides whether a new frame is due. The chunked
// and GIF fixtures go through the same calls, and the last test covers input that is ignored or
// refused.
Bytes frame_of(uint32_t w, uint32_t h, int i) {
  Bytes b(size_t{w} * h);
  for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>(i * 40 + int(j % 7));
  return b;
}

// The play mode sits two bits up in the flags word, so mode 2 goes in as 8. Beyond seven frames
// the first pixel no longer divides back to the frame: i = 7 gives 280, which a byte holds as 24.
Bytes film_of(int frames, uint32_t play_mode, uint32_t w = 8, uint32_t h = 3) {
  std::vector<Bytes> f;
  for (int i = 0; i < frames; ++i) f.push_back(frame_of(w, h, i));
  return acef_data(f, w, h, play_mode << 2);
}

// A block that the player fills, freed with what it holds.
struct Player {
  FlexAnchor block;
  // film_release comes first, while the block that leads to what the film holds is still there.
  ~Player() {
    film_release(&block);
    flex_free(&block).ignore();
  }
  // The first pixel of the frame sprite.
  uint8_t first_pixel() {
    // The address is worked out anew on each call, since a flex block can move. A sprite that is
    // not found fails the test, and the 0 returned then reads as frame 1.
    SpriteRef ref;
    ref.area = reinterpret_cast<uint8_t*>(block.bytes()) + film_area_offset();
    ref.name = "frame";
    const uint8_t* s = nullptr;
    size_t room = 0;
    SpriteInfo info;
    EXPECT_FALSE(sprite_find_checked(ref, &s, &room, &info));
    return s ? s[info.image] : 0;
  }
};

// Time moves only by clock_advance_ms while this lives, so it is declared before the first load.
// Its end gives the host's clock back to the tests that follow.
struct FixedClock {
  FixedClock() { clock_set_fixed_tick(1000); }
  ~FixedClock() { clock_use_host(); }
};

TEST(FilmPlayer, PlayModesTurnOrStopAtTheEnds) {
  FixedClock clock;
  struct Case {
    uint32_t mode;
    // Mode 0 goes from the last frame to the first, mode 1 turns round and shows an end frame once
    // per turn, and mode 2 stays on the last frame.
    std::vector<int> shown;
  } cases[] = {{0, {1, 2, 3, 1, 2, 3, 1}}, {1, {1, 2, 3, 2, 1, 2, 3}}, {2, {1, 2, 3, 3, 3, 3, 3}}};
  for (const Case& c : cases) {
    const Bytes film = film_of(3, c.mode);
    Player p;
    int32_t command = kFilmNext;
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
      uint32_t size = 0;
      bool changed = false;
      ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed,
                             nullptr));
      // From pixel to frame number: 80 / 40 + 1 is frame 3.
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
  // One millisecond short of the 80 a frame lasts: nothing changes. The next single millisecond
  // makes the second frame due.
  clock_advance_ms(79);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_FALSE(changed);
  clock_advance_ms(1);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.first_pixel(), 40);
  // Shown without playing: frame 4 is shown, the position stays at 2.
  command = 4;
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, nullptr, nullptr));
  EXPECT_EQ(p.first_pixel(), 120);
  // The position is not kept in the command: after 4 was shown by number, playing goes on from 2
  // to 3.
  command = kFilmNext;
  clock_advance_ms(80);
  ASSERT_FALSE(film_load(kFiletypeFilm, film.data(), 0, int64_t(film.size()), &command, &p.block, &size, &changed, nullptr));
  EXPECT_EQ(p.first_pixel(), 80);  // frame 3
  // The size answered equals the first word of the sprite area, which is the area's own total.
  EXPECT_EQ(size, get_le32(reinterpret_cast<uint8_t*>(p.block.bytes()) + film_area_offset()));
}

TEST(FilmPlayer, TheChunkedFixturePlaysWithItsPaletteAndSizes) {
  FixedClock clock;
  const Bytes file = read_bytes(fixture("film_chunked.c2a"));
  Player p;
  int32_t box[4];
  ASSERT_FALSE(film_get_size(kFiletypeChunkedFilm, file.data(), 0, int64_t(file.size()), &p.block, box));
  // The sprite is 20 by 12 pixels, so the box counts 512 to a pixel: 20 * 512 = 40 * 256.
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
  // A sprite's header takes 44 bytes and each palette colour a pair of words, so colour 255 starts
  // at byte 44 + 2040 = 2084.
  EXPECT_EQ(get_le32(s + 44 + 8 * 255), 0xFFFFFF00u);
}

TEST(FilmPlayer, GifFilmsPlayTheirFramesWithTheirMasks) {
  FixedClock clock;
  const Bytes file = read_bytes(fixture("anim_d0_t.gif"));
  Player p;
  int32_t box[4];
  ASSERT_FALSE(film_get_size(kFiletypeGif, file.data(), 0, int64_t(file.size()), &p.block, box));
  EXPECT_GT(box[2], 0);
  EXPECT_EQ(box[2] % 512, 0);
  int32_t command = kFilmNext;
  uint32_t size = 0;
  bool changed = false, masked = false;
  int changes = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_FALSE(film_load(kFiletypeGif, file.data(), 0, int64_t(file.size()), &command, &p.block, &size, &changed,
                           &masked));
    // Each load writes the flag anew, so the sum counts real changes; more than one means that
    // play went past the first frame.
    changes += changed;
    clock_advance_ms(5000);
  }
  EXPECT_GT(changes, 1);
  EXPECT_TRUE(masked);
}

TEST(FilmPlayer, AGifOfMoreThan256ColoursIsReducedToTheRiscOsColours) {
  const Bytes file = read_bytes(fixture("anim_colours.gif"));
  Player p;
  // A frame asked for by number does not wait for its time, so this test needs no fixed clock.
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
  // A type that is no film is not an error: the command becomes 1 and the block stays empty.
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
  // The fifth argument is 0 here and 20 below; the 0 is refused with an error, so the exponent is
  // looked at only after the call that succeeds.
  EXPECT_STREQ(film_frame_sprite(&block, 0, "f", 0, 0, 10, 28, false, &exponent).text(), "SprTooBig");
  ASSERT_FALSE(film_frame_sprite(&block, 0, "f", 0, 20, 10, 28, true, &exponent));
  EXPECT_EQ(exponent, 3);
  flex_free(&block).ignore();
}

}  // namespace
