// Metafiles and films in picture frames: a frame of the sample layout
// paints the picture where its attributes place it, compared pixel by pixel
// with the picture drawn alone at that size by its own player or decoder;
// a film shows its first frame until it plays, then moves on; the Draw
// export writes a film's frame as a sprite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame_support.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_picture.h"
#include "layouts/frames/frame_picture_cache.h"
#include "layouts/drawing/layout_draw.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/clock.h"
#include "platform/image_surface.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_format.h"
#include "render/metafiles/emf_play.h"
#include "render/films/film_player.h"
#include "render/films/gif_still.h"
#include "render/images/sprite_dib.h"
#include "render/metafiles/wmf_play.h"
#include "sample_layout.h"

namespace QB_FILE_NS {

constexpr double k100 = 0.0025;

std::string fixture(const std::string& path) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pixels of a picture drawn alone, w x h, 0x00BBGGRR as the surfaces give.
using Pixels = std::vector<uint32_t>;

Pixels metafile_alone(int32_t type, const std::string& data, int w, int h) {
  std::vector<uint8_t> converted;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  uint32_t n = uint32_t(data.size());
  if (type != kValueEmf) {
    EXPECT_TRUE(wmf_to_emf(bytes, n, &converted).ok());
    bytes = converted.data();
    n = uint32_t(converted.size());
  }
  int32_t b[4];
  EXPECT_TRUE(emf_bounds(bytes, n, b).ok());
  auto image = image_surface_create(w, h);
  const double a = double(w) / (b[2] - b[0] + 1), d = double(h) / (b[3] - b[1] + 1);
  const double m[6] = {a, 0, 0, d, -b[0] * a, -b[1] * d};
  EXPECT_TRUE(emf_play(bytes, n, image->device(), m).ok());
  Pixels out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(image->pixel(x, y));
  return out;
}

// ARGB (top row first) to the surfaces' 0x00BBGGRR over white, scaled to
// w x h by the nearest pixel.
Pixels scaled(const std::vector<uint32_t>& argb, int sw, int sh, int w, int h) {
  Pixels out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = argb[size_t(y * sh / h) * size_t(sw) + size_t(x * sw / w)];
      const uint32_t alpha = p >> 24;
      auto over = [&](uint32_t c) { return (c * alpha + 255 * (255 - alpha)) / 255; };
      out.push_back(over(p & 0xFF) << 16 | over(p >> 8 & 0xFF) << 8 | over(p >> 16 & 0xFF));
    }
  return out;
}

// A film's first frame through the player, as pixels.
Pixels film_first_frame(int32_t type, const std::string& data, int w, int h) {
  FlexAnchor block;
  int32_t command = 1;
  uint32_t size = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_TRUE(film_load(type, bytes, 0, int64_t(data.size()), &command, &block, &size, nullptr, nullptr).ok());
  SpriteRef ref;
  ref.area = reinterpret_cast<const uint8_t*>(block.bytes()) + film_area_offset();
  ref.name = "frame";
  const uint8_t* sprite = nullptr;
  size_t room = 0;
  SpriteInfo info;
  Pixels out;
  if (!sprite_find_checked(ref, &sprite, &room, &info)) {
    std::unique_ptr<SpriteDib> dib;
    const std::vector<uint32_t>* argb = nullptr;
    if (sprite_to_dib(sprite, info, false, &dib).ok() && sprite_dib_pixels(dib.get(), &argb).ok())
      out = scaled(*argb, dib->width, dib->height, w, h);
  }
  film_release(&block);
  flex_free(&block).ignore();
  return out;
}

Pixels gif_first_frame_alone(const std::string& data, int w, int h) {
  GifStill still;
  EXPECT_TRUE(gif_first_frame(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &still));
  return scaled(still.argb, int(still.width), int(still.height), w, h);
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

class MovingPictures : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    sample::build(layout_);
    for (LayoutObject* o : layout_.objects)
      if (o->frame && o->frame->value_type == kValueBmp && !frame_) frame_ = o->frame;
    ASSERT_NE(frame_, nullptr);
    frame_->style.ext_flags = 0x344;  // scaled to the frame keeping its shape, centred
    frame_->style.ext_d = 0;
    // On white, as the pictures alone are drawn: what a picture leaves
    // shows the frame's ground.
    frame_->style.paper_colour = 0xFFFFFF00;
  }
  // The device pixels the placed picture covers on a screen.
  PixelRect placed(const sample::Screen& s, const std::string& data) {
    const PictureBounds b =
        frame_picture_bounds(frame_->value_type, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    PicturePlace p;
    EXPECT_TRUE(frame_picture_place(b, frame_->inner, frame_->style, &p));
    const int32_t at[4] = {p.x, p.y, p.x, p.y};
    int32_t os[4];
    frame_layout_to_screen(layout_.head, k100, s.block, at, os);
    // The placement puts the picture's origin; its bounds lie about it.
    const int32_t x0 = int32_t(os[0] + double(b.x0) * p.x_scale * k100);
    const int32_t y0 = int32_t(os[1] + double(b.y0) * p.y_scale * k100);
    const int32_t x1 = int32_t(os[0] + double(b.x1) * p.x_scale * k100);
    const int32_t y1 = int32_t(os[1] + double(b.y1) * p.y_scale * k100);
    const int h = s.image->height();
    return PixelRect{x0 / 2, (2 * h - 2 - y1) / 2 + 1, x1 / 2, (2 * h - 2 - y0) / 2 + 1};
  }
  // Of the pixels inside the rectangle (less a border of two, where the
  // edges round), the share that differ by more than the tolerance per
  // channel from every pixel of the picture drawn alone within one pixel of
  // the same place (the two placements may round a pixel apart).
  double mismatch(const sample::Screen& s, const PixelRect& r, const Pixels& alone, int tolerance) {
    int differ = 0, seen = 0;
    const int w = r.width(), h = r.height();
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) {
        ++seen;
        const uint32_t painted = s.image->pixel(r.left + x, r.top + y);
        bool matched = false;
        for (int dy = -1; dy <= 1 && !matched; ++dy)
          for (int dx = -1; dx <= 1 && !matched; ++dx)
            matched = near(painted, alone[size_t((y + dy) * w + x + dx)], tolerance);
        differ += !matched;
      }
    return seen ? double(differ) / seen : 1.0;
  }
  sample::Layout layout_;
  LayoutFrame* frame_ = nullptr;
};

struct Case {
  const char* path;
  int32_t type;
  bool still = false;  // a GIF of one image: compared with the still reader's pixels
};

TEST_F(MovingPictures, MetafilesAndFilmsPaintTheirPicturesInTheFrame) {
  for (const Case& c : {Case{"emf_play/scene.emf", kValueEmf}, Case{"emf_play/placeable.wmf", kValueWmfB},
                        Case{"pictures/film_complete.d6a", kValueFilmB},
                        Case{"pictures/film_chunked.c2a", kValueFilm},
                        Case{"pictures/anim_colours.gif", kValueGif},
                        Case{"pictures/still_small.gif", kValueGif, true}}) {
    SCOPED_TRACE(c.path);
    const std::string data = fixture(c.path);
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(frame_set_text(frame_, c.type, data.data(), long(data.size())).ok());
    EXPECT_FALSE(frame_picture_bounds(c.type, reinterpret_cast<const uint8_t*>(data.data()), data.size()).empty());
    sample::Screen s(800, 860);
    ASSERT_TRUE(layout_redraw(layout_.head, 0, k100, nullptr, s.block).ok());
    const PixelRect r = placed(s, data);
    ASSERT_GT(r.width(), 8);
    ASSERT_GT(r.height(), 8);
    const Pixels alone = c.still                   ? gif_first_frame_alone(data, r.width(), r.height())
                         : picture_is_film(c.type) ? film_first_frame(c.type, data, r.width(), r.height())
                                                   : metafile_alone(c.type, data, r.width(), r.height());
    ASSERT_EQ(alone.size(), size_t(r.width()) * size_t(r.height()));
    // Something is drawn: the picture alone is not all white.
    int ink = 0;
    for (uint32_t p : alone) ink += !near(p, 0xFFFFFF, 8);
    EXPECT_GT(ink, int(alone.size() / 20)) << "the picture alone shows something";
    // At most 2 % of the pixels differ by more than 48 in a channel from
    // the picture alone near them (scaling and anti-aliasing round
    // differently at the picture's details).
    EXPECT_LE(mismatch(s, r, alone, 48), 0.02) << "placed at " << r.left << "," << r.top << " " << r.width() << "x"
                                                << r.height();
    {
      auto picture = image_surface_create(r.width(), r.height());
      for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
          const uint32_t p = alone[size_t(y * r.width() + x)];
          picture->device()->fill_rect(PixelRect{x, y, x + 1, y + 1}, p);
        }
      const std::string leaf = std::string(c.path).substr(std::string(c.path).find('/') + 1);
      picture->save_png((std::string(QB_TEST_TMP) + "/moving_alone_" + leaf + ".png").c_str());
    }
    const std::string leaf = std::string(c.path).substr(std::string(c.path).find('/') + 1);
    s.image->save_png((std::string(QB_TEST_TMP) + "/moving_picture_" + leaf + ".png").c_str());
  }
}

struct FixedClock {
  FixedClock() { clock_set_fixed_tick(5000); }
  ~FixedClock() { clock_use_host(); }
};

// A film shows its first frame until it plays; playing, each tick that is
// due moves it on; stopped, it stays on the frame shown.
TEST_F(MovingPictures, AFilmPlaysFromItsFirstFrameAndStops) {
  FixedClock clock;
  const std::string data = fixture("pictures/film_complete.d6a");
  ASSERT_FALSE(data.empty());
  ASSERT_TRUE(frame_set_text(frame_, kValueFilmB, data.data(), long(data.size())).ok());
  const auto frame_pixels = [&] {
    sample::Screen s(800, 860);
    EXPECT_TRUE(layout_redraw(layout_.head, 0, k100, nullptr, s.block).ok());
    const PixelRect r = placed(s, data);
    Pixels out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(s.image->pixel(x, y));
    return out;
  };
  const Pixels first = frame_pixels();
  EXPECT_EQ(frame_pixels(), first) << "a still film stays on its first frame";
  ASSERT_NE(frame_->picture, nullptr);
  // The player follows the bytes the frame holds.
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame_->text.data());
  int32_t command = kFilmNext;
  const uint8_t* area = nullptr;
  uint32_t size = 0;
  bool changed = false;
  // Two ticks a frame time apart: the film has moved on.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(picture_cache_film_frame(frame_->picture.get(), bytes, data.size(), true, &command, &area, &size,
                                         &changed));
    clock_advance_ms(500);
  }
  EXPECT_NE(frame_pixels(), first) << "the film moved to another frame";
  // Stopped: no mask puts it still on the frame shown.
  frame_->film_state = -1;
  ASSERT_TRUE(frame_refresh_codes(frame_, 0, 0).ok());
  EXPECT_EQ(frame_->film_state, 1);
}

// The Draw export writes a film's frame, and a picture Draw files cannot
// hold as it is (a metafile, a JPEG or GIF still), as a sprite object
// fitted to the frame's box; the file passes the Draw checker.
TEST_F(MovingPictures, TheDrawExportWritesThePictureAsASprite) {
  const auto sprites = [&] {
    std::string bytes;
    EXPECT_TRUE(layout_draw_export(layout_.head, &bytes).ok());
    EXPECT_TRUE(drawcheck_gate(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())));
    int n = 0;
    for (size_t at = 40; at + 8 <= bytes.size();) {
      const uint32_t type = uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8;
      const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) | uint32_t(uint8_t(bytes[at + 5])) << 8 |
                            uint32_t(uint8_t(bytes[at + 6])) << 16 | uint32_t(uint8_t(bytes[at + 7])) << 24;
      if (size < 8) break;
      if (type == 6) {  // a group: look inside
        at += 36;
        continue;
      }
      n += type == 5;
      at += size;
    }
    return n;
  };
  // The frame's first value (a BMP) is one of the pictures written so.
  const int with_bmp = sprites();
  ASSERT_TRUE(frame_set_text(frame_, kValueText, "", 0).ok());
  const int before = sprites();
  EXPECT_EQ(with_bmp, before + 1) << "the BMP value";
  for (const Case& c : {Case{"emf_play/scene.emf", kValueEmf}, Case{"emf_play/placeable.wmf", kValueWmfB},
                        Case{"pictures/film_complete.d6a", kValueFilmB}, Case{"pictures/anim_colours.gif", kValueGif},
                        Case{"pictures/still_small.gif", kValueGif}, Case{"pictures/cut_whole.jpg", kValueJpeg}}) {
    SCOPED_TRACE(c.path);
    const std::string data = fixture(c.path);
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(frame_set_text(frame_, c.type, data.data(), long(data.size())).ok());
    EXPECT_EQ(sprites(), before + 1);
  }
}

}  // namespace QB_FILE_NS
