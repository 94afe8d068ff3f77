// Films on screen: a GIF played by the clock into its frame sprite, each
// frame plotted as a frame of a layout plots it, shows what Qt's reader
// shows, frame by frame (a PNG of each in the build tree).
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drawing_support.h"
#include "platform/clock.h"
#include "render/films/film_file.h"
#include "render/films/film_player.h"
#include "render/images/sprites.h"

namespace QB_FILE_NS {

std::vector<uint8_t> fixture_bytes(const std::string& name) {
  std::ifstream f(std::string(QB_TEST_FIXTURES) + "/pictures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct QtFrame {
  QImage image;
  int delay_ms;
};

std::vector<QtFrame> qt_frames(const std::string& name) {
  QImageReader reader(QString::fromStdString(std::string(QB_TEST_FIXTURES) + "/pictures/" + name), "gif");
  std::vector<QtFrame> out;
  while (reader.canRead()) {
    const QImage im = reader.read();
    if (im.isNull()) break;
    // After a read: how long the frame just read stays.
    out.push_back({im.convertToFormat(QImage::Format_ARGB32), reader.nextImageDelay()});
  }
  return out;
}

class FilmPlotTest : public drawingtest::ImageTest {
 protected:
  void TearDown() override {
    film_release(&block_);
    flex_free(&block_).ignore();
    clock_use_host();
    ImageTest::TearDown();
  }
  FlexAnchor block_;
};

constexpr uint32_t kGround = 0x00FF00FF;  // magenta: what the mask leaves

TEST_F(FilmPlotTest, AGifAdvancesOnTheClockAndEachFrameShowsWhatQtShows) {
  // Disposal 1 composes each frame on the one before, opaque or through a
  // transparent colour, as Qt's reader does.
  for (const char* name : {"anim_d1.gif", "anim_d0_t.gif", "anim_d2_t.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = fixture_bytes(name);
    const std::vector<QtFrame> theirs = qt_frames(name);
    ASSERT_GE(theirs.size(), 2u);
    const int w = theirs[0].image.width(), h = theirs[0].image.height();
    clock_set_fixed_tick(5000);
    film_release(&block_);
    int32_t command = kFilmNext;
    int shown = 0;  // frames shown so far
    int waited = 0;  // ms since the last frame was shown
    for (int step = 0; step < 400 && shown < int(theirs.size()); ++step) {
      uint32_t area_size = 0;
      bool changed = false, masked = false;
      ASSERT_FALSE(film_load(kFiletypeGif, file.data(), 0, int64_t(file.size()), &command, &block_, &area_size,
                             &changed, &masked));
      if (!changed) {
        clock_advance_ms(10);
        waited += 10;
        continue;
      }
      // A frame is shown once the one before has had its delay (the first
      // at once).
      if (shown > 0) {
        EXPECT_EQ(waited, std::max(theirs[size_t(shown) - 1].delay_ms, 10)) << "frame " << shown;
      }
      waited = 0;
      image_->device()->fill_rect({0, 0, width_, height_}, kGround);
      const SpriteRef ref{reinterpret_cast<const uint8_t*>(block_.bytes()) + film_area_offset(), "frame", nullptr,
                          area_size};
      ASSERT_FALSE(sprite_plot_scaled(ref, kSpritePlotMasked, 0, 2 * (height_ - h), nullptr));
      const std::string out =
          std::string(QB_PICTURES_OUT) + "/film-" + name + "-" + std::to_string(shown + 1) + ".png";
      EXPECT_TRUE(image_->save_png(out.c_str()));
      const QImage& q = theirs[size_t(shown)].image;
      int compared = 0, differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t ours = image_->pixel(x, y);
          const QRgb p = q.pixel(x, y);
          if (ours == kGround) {
            differ += qAlpha(p) == 255 && !masked;  // an opaque film leaves nothing
            continue;
          }
          ++compared;
          const uint32_t theirs_word = uint32_t(qRed(p)) | uint32_t(qGreen(p)) << 8 | uint32_t(qBlue(p)) << 16;
          differ += qAlpha(p) != 255 || ours != theirs_word;
        }
      EXPECT_EQ(differ, 0) << "frame " << shown + 1 << ", see " << out;
      EXPECT_GT(compared, w * h / 4) << "frame " << shown + 1;
      ++shown;
      clock_advance_ms(10);
      waited += 10;
    }
    EXPECT_EQ(shown, int(theirs.size()));
  }
}

}  // namespace
