// A layout recorded as a metafile plays back as the layout draws directly:
// bordered, coloured text frames drawn straight onto an image, and the same
// layout recorded, kept as enhanced, Windows and placeable Windows bytes,
// played onto an image of the same size.  The pictures go to the test's
// folder in pairs (direct, played) for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/application.h"
#include "platform/qt/painter_device.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/metafiles/metafile_header.h"
#include "render/metafiles/wmf_play.h"

namespace QB_FILE_NS {

constexpr int kWidth = 640, kHeight = 400;

// Four columns of three frames: text, a thin border in one of three
// colours, a paper colour each.
WindowRecord* sample_layout() {
  WindowRecord* chain = nullptr;
  const int32_t box[4] = {0, -kHeight * 800, kWidth * 800, 0};
  EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
  if (!chain) return nullptr;
  LayoutObject** tail = &chain->objects;
  for (int i = 0; i < 12; ++i) {
    const int32_t x = 20 + (i % 4) * 300, y = -20 - (i / 4) * 240;
    const int32_t fbox[4] = {x * 400, (y - 200) * 400, (x + 260) * 400, y * 400};
    const std::string text = "Frame " + std::to_string(i + 1);
    LayoutObject* o = nullptr;
    EXPECT_TRUE(layout_object_alloc(&o, chain).ok());
    EXPECT_TRUE(frame_new(&o->frame, o, nullptr, fbox, 0xFFF, text.c_str(), long(text.size())).ok());
    std::copy(fbox, fbox + 4, o->box);
    BorderDesc thin;
    border_desc_copy(&thin, nullptr);
    thin.border = kBorderThin;
    border_desc_release(&o->frame->style.border);
    border_desc_copy(&o->frame->style.border, &thin);
    const uint32_t borders[3] = {0x0000C000u, 0xC0000000u, 0x00800000u};  // red, blue, dark green
    o->frame->style.border_colour = borders[i % 3];
    o->frame->style.paper_colour = i % 2 ? 0xFFFFC000u : 0xC0FFFF00u;
    *tail = o;
    tail = &o->next;
  }
  return chain;
}

// A recording's box starts 12500 pixels up and left of its origin: the
// direct picture starts at the box's corner, the played one is moved there.
constexpr int kShift = 12500;

// The layout drawn straight onto the image.
void draw_directly(WindowRecord* chain, QImage* image) {
  image->fill(Qt::white);
  QPainter painter(image);
  PainterDevice dc(&painter, QRegion(0, 0, image->width(), image->height()));
  Err e = layout_draw_onto(chain, 0, &dc);
  EXPECT_TRUE(e.ok()) << e.text();
}

int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

int inked(const QImage& a) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != qRgb(255, 255, 255);
  return n;
}

// The dark pixels of a frame's first line of text, and how wide they run
// (from a corner two pixels inside the border).
struct Ink {
  int pixels = 0, width = 0;
};

Ink text_ink(const QImage& image, int x0, int y0) {
  Ink ink;
  int left = INT32_MAX, right = -1;
  for (int y = y0; y < y0 + 20; ++y)
    for (int x = x0; x < x0 + 120; ++x)
      if (qGray(image.pixel(x, y)) < 96) {
        ++ink.pixels;
        left = std::min(left, x), right = std::max(right, x);
      }
  ink.width = right >= left ? right - left + 1 : 0;
  return ink;
}

TEST(LayoutMetafile, EveryKindPlaysBackAsTheLayoutDraws) {
  qt_application();
  render_install_desktop_services();
  WindowRecord* chain = sample_layout();
  ASSERT_NE(chain, nullptr);
  QImage direct(kWidth, kHeight, QImage::Format_RGB32);
  draw_directly(chain, &direct);
  const std::string dir = std::string(QB_TEST_TMP) + "/";
  direct.save(QString::fromStdString(dir + "layout-metafile-direct.png"));
  EXPECT_GT(inked(direct), kWidth * kHeight / 4) << "the frames' papers are drawn";

  std::vector<uint8_t> emf;
  Err e = layout_record_metafile(chain, 0, &emf);
  ASSERT_TRUE(e.ok()) << e.text();
  ASSERT_TRUE(emf_check(emf.data(), uint32_t(emf.size())).ok());
  int32_t bounds[4];
  ASSERT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
  EXPECT_EQ(bounds[0], -kShift);
  EXPECT_EQ(bounds[2] - bounds[0] + 1, kWidth);
  // Recording twice gives the same bytes.
  std::vector<uint8_t> again;
  ASSERT_TRUE(layout_record_metafile(chain, 0, &again).ok());
  EXPECT_EQ(again, emf);

  // Enhanced bytes replay the device calls themselves, so the pictures are
  // equal but for edge pixels of text (at most 0.5 % of the image).  A
  // placeable Windows metafile maps its box 1:1 at 90 units an inch from its
  // corner, with 16-bit coordinates and fonts of its own: each frame's paper
  // and border colours are where the direct picture has them, give or take
  // a pixel.  A plain Windows metafile fills the default extents (3000
  // hundredths of a millimetre square, about 106 pixels): only where it
  // lands is checked.
  enum Check { kPixels, kFrames, kExtents };
  struct Case {
    const char* what;
    uint32_t kind;
    Check check;
  } cases[] = {
      {"enhanced", kMetafileEnhanced, kPixels},
      {"placeable", kMetafilePlaceable, kFrames},
      {"windows", kMetafileWindows, kExtents},
  };
  const double shifted[6] = {1, 0, 0, 1, kShift, kShift}, identity[6] = {1, 0, 0, 1, 0, 0};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    e = metafile_file_from_emf(c.kind, emf, &bytes);
    ASSERT_TRUE(e.ok()) << c.what << ": " << e.text();
    QImage played(kWidth, kHeight, QImage::Format_RGB32);
    played.fill(Qt::white);
    {
      QPainter painter(&played);
      PainterDevice dc(&painter, QRegion(0, 0, kWidth, kHeight));
      e = c.kind == kMetafileEnhanced ? emf_play(bytes.data(), uint32_t(bytes.size()), &dc, shifted)
                                      : wmf_play(bytes.data(), uint32_t(bytes.size()), &dc, identity);
      ASSERT_TRUE(e.ok()) << c.what << ": " << e.text();
    }
    played.save(QString::fromStdString(dir + "layout-metafile-" + c.what + ".png"));
    if (c.check == kPixels) {
      const int off = differing(direct, played);
      EXPECT_LE(off, kWidth * kHeight / 200) << c.what << ": " << off << " pixels differ";
    } else if (c.check == kFrames) {
      auto near = [&](int x, int y, bool across) {
        for (int d = -1; d <= 1; ++d)
          if (played.pixel(across ? x + d : x, across ? y : y + d) == direct.pixel(x, y)) return true;
        return false;
      };
      for (int i = 0; i < 12; ++i) {
        const int x0 = 10 + 150 * (i % 4), y0 = 10 + 120 * (i / 4);
        EXPECT_EQ(played.pixel(x0 + 65, y0 + 80), direct.pixel(x0 + 65, y0 + 80)) << c.what << " paper " << i;
        EXPECT_TRUE(near(x0, y0 + 60, true)) << c.what << " left border " << i;
        EXPECT_TRUE(near(x0 + 65, y0 + 99, false)) << c.what << " bottom border " << i;
        // Every frame's text keeps the layout's font: as much ink, as wide.
        const Ink want = text_ink(direct, x0 + 3, y0 + 3), got = text_ink(played, x0 + 3, y0 + 3);
        EXPECT_NEAR(got.pixels, want.pixels, want.pixels / 6 + 1) << c.what << " text " << i;
        EXPECT_NEAR(got.width, want.width, 2) << c.what << " text " << i;
      }
    } else {
      const int inside = inked(played.copy(0, 0, 108, 108));
      EXPECT_GT(inside, 108 * 108 / 4) << c.what;
      EXPECT_EQ(inked(played), inside) << c.what << ": nothing outside the default extents";
    }
  }
  EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
}

}  // namespace
