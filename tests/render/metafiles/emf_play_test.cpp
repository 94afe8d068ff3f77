// Recording drawing as an enhanced metafile and playing it back: the
// playback draws what direct drawing draws; bounds, resolution, transforms,
// damaged bytes.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <fstream>
#include <functional>
#include <QPainter>
#include <string>
#include <vector>

#include "host/base/bytes.h"
#include "platform/host_font.h"
#include "platform/metafile.h"
#include "platform/qt/painter_device.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_transform.h"
#include "render/metafiles/metafile_header.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;
// The order is a, b, c, d, e, f, with x' = a x + c y + e and y' = b x + d y + f.
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// A little scene using every operation the recorder keeps exactly.
void scene(DeviceContext* dc) {
  // It draws through DeviceContext alone, so the same calls can go to a recorder or to a painter.
  dc->fill_rect({10, 10, 150, 90}, 0xE0F0FF);
  dc->fill_rect({20, 20, 60, 50}, 0x0000C0);
  dc->draw_line(10, 100, 150, 130, 0x008000);
  dc->draw_line(150, 10, 150, 90, 0x000000);
  for (int i = 0; i < 20; i += 2) dc->set_pixel(70 + i, 25, 0xFF00FF);
  DevicePath blob;
  blob.move_to(80, 40);
  blob.curve_to(120, 20, 140, 60, 110, 80);
  blob.line_to(80, 70);
  blob.close();
  dc->fill_path(blob, false, 0x30A0F0);
  DevicePath outline;
  outline.move_to(20, 60);
  outline.line_to(60, 60);
  outline.line_to(60, 85);
  PathPen pen;
  pen.width = 3;
  dc->stroke_path(outline, pen, 0x202020);
  PathPen thin;
  dc->stroke_path(blob, thin, 0x000080);
  std::vector<uint32_t> image(8 * 6);
  // Every third pixel has zero alpha and the others are opaque, so transparency is recorded as
  // well. i * 5 reaches 235 at most and stays in the low byte.
  for (size_t i = 0; i < image.size(); ++i) image[i] = (i % 3 == 0) ? 0x00000000u : 0xFFFF8000u | uint32_t(i * 5);
  dc->draw_image(160, 20, 8, 6, image.data(), 8);
  // 8 by 6 pixels are drawn into 24 by 18, three times as large each way.
  dc->draw_image_scaled({160, 40, 184, 58}, 8, 6, image.data(), 8);
  const PixelRect clip{100, 95, 180, 140};
  dc->set_clip(&clip);
  // The rectangle sticks out of the clip on the left and right, so only x from 100 to 180 may be
  // painted; a null clip then lifts the limit for what follows.
  dc->fill_rect({90, 100, 200, 120}, 0x00C0C0);
  dc->set_clip(nullptr);
  dc->set_text_colour(0x800000);
  dc->draw_text(20, 140, "Metafile 42", 11);
  // Dashes, round caps and bevel joins; a dotted line.
  DevicePath zigzag;
  zigzag.move_to(110, 135);
  zigzag.line_to(130, 150);
  zigzag.line_to(150, 135);
  zigzag.line_to(170, 150);
  PathPen dashed;
  dashed.width = 4;
  dashed.cap = PathPen::kCapRound;
  dashed.join = PathPen::kJoinBevel;
  // The pen holds a pointer to the dash lengths and not a copy, so the array has to outlive it;
  // the copied pen further down points at the same array.
  static const double kDashes[] = {8, 5};
  dashed.dashes = kDashes;
  dashed.dash_count = 2;
  dc->stroke_path(zigzag, dashed, 0x006000);
  static const int32_t kDots[] = {3, 2};
  LineDash dots{kDots, 2, 0};
  dc->draw_line(10, 154, 100, 154, 0x000000, &dots);
  // The pattern goes on where the last line left it, and from a phase.
  static const int32_t kDashes3[] = {4, 3};
  // The last value is the phase. The same struct is passed by address to three lines in turn, so
  // the order of the calls is part of the picture.
  LineDash going_on{kDashes3, 2, 2};
  dc->draw_line(10, 157, 33, 157, 0x000080, &going_on);
  dc->draw_line(33, 157, 33, 146, 0x000080, &going_on);
  dc->draw_line(33, 146, 55, 146, 0x000080, &going_on);
  DevicePath hop;
  hop.move_to(60, 100);
  hop.line_to(100, 100);
  hop.line_to(100, 120);
  PathPen offset = dashed;
  offset.width = 2;
  offset.cap = PathPen::kCapButt;
  offset.dash_offset = 3;
  dc->stroke_path(hop, offset, 0x804000);
  // A host font, level and turned.
  HostFontRequest face;
  face.face = "Nimbus Sans";
  face.pixel_height = 13;
  // Without the font these words are left out, but direct and played drawing then leave them out
  // alike, and the comparison still holds.
  if (const std::unique_ptr<HostFont> font = host_font_create(face)) {
    const char* text = "Turn";
    int32_t offsets[4], at = 0;
    // Each offset is the sum of the advances before it, starting at 0. The cast keeps characters
    // above 127 from giving a negative index.
    for (int i = 0; i < 4; ++i) offsets[i] = at, at += font->advances()[static_cast<unsigned char>(text[i])];
    dc->draw_glyphs(*font, 160, 110, text, offsets, 4, 0x400080, 0);
    dc->draw_glyphs(*font, 110, 125, text, offsets, 4, 0x800040, 300);
  }
  // A narrowed face.
  face.stretch = 60;
  if (const std::unique_ptr<HostFont> font = host_font_create(face)) {
    const char* text = "Narrow";
    int32_t offsets[6], at = 0;
    for (int i = 0; i < 6; ++i) offsets[i] = at, at += font->advances()[static_cast<unsigned char>(text[i])];
    dc->draw_glyphs(*font, 150, 75, text, offsets, 6, 0x004040, 0);
  }
}

// Text needs the application's font database.
void ensure_application() {
  // Qt allows one application object at a time, so one that is already there is used.
  if (QGuiApplication::instance()) return;
  // Lets the tests run without a display, while a platform chosen in the environment still wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QGuiApplication keeps references to argc and argv, so they have to live as long as it does,
  // hence the statics.
  static int argc = 1;
  static char name[] = "test_render";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// Both sides of a comparison go through here, so size, background and painter settings are the
// same and any difference comes from the drawing calls.
QImage render(const std::function<void(DeviceContext*)>& draw) {
  ensure_application();
  QImage image(200, 160, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterDevice dc(&painter, QRegion(0, 0, 200, 160));
  draw(&dc);
  // The painter has to let go of the image before it is returned.
  painter.end();
  return image;
}

Bytes record_scene() {
  MetafileRecorder recorder("Quillbase");
  scene(&recorder);
  return recorder.finish();
}

TEST(EmfPlay, PlaybackDrawsWhatDirectDrawingDraws) {
  const Bytes emf = record_scene();
  ASSERT_TRUE(emf_check(emf.data(), uint32_t(emf.size())).ok());
  // Kept for outside converters to read.
  std::ofstream(std::string(QB_PICTURES_OUT) + "/scene.emf", std::ios::binary)
      .write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
  const QImage direct = render(scene);
  const QImage played = render([&](DeviceContext* dc) {
    // ASSERT leaves only the lambda here; render still returns its image, so the pixels are
    // compared even after a failed playback.
    ASSERT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), dc, kIdentity).ok());
  });
  direct.save(QString(QB_PICTURES_OUT) + "/emf_direct.png");
  played.save(QString(QB_PICTURES_OUT) + "/emf_played.png");
  int differing = 0;
  for (int y = 0; y < direct.height(); ++y)
    for (int x = 0; x < direct.width(); ++x) differing += direct.pixel(x, y) != played.pixel(x, y);
  // No tolerance is given: a single pixel off by one shade fails the test.
  EXPECT_EQ(differing, 0);
}

// Rectangles exclude their right and bottom edges, while metafile bounds include them, so 10 to 30
// is stored as 10 to 29.
TEST(EmfPlay, HeaderHasRealBoundsAndNinetyPerInch) {
  struct Case {
    PixelRect r;
    int32_t bounds[4];
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, {10, 20, 29, 39}},
      {{-5, 0, 1, 1}, {-5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    MetafileRecorder recorder("x");
    EXPECT_EQ(recorder.resolution_x(), 90);
    EXPECT_FALSE(recorder.clip_box().empty());
    recorder.fill_rect(c.r, 0);
    const Bytes emf = recorder.finish();
    int32_t bounds[4];
    ASSERT_TRUE(emf_bounds(emf.data(), uint32_t(emf.size()), bounds).ok());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bounds[i], c.bounds[i]) << i;
    // The frame is in 0.01 mm at 90 pixels per inch.
    EXPECT_EQ(get_le32s(emf.data() + 24), c.bounds[0] * 2540 / 90);
  }
  MetafileRecorder empty("x");
  const Bytes none = empty.finish();
  int32_t bounds[4];
  ASSERT_TRUE(emf_bounds(none.data(), uint32_t(none.size()), bounds).ok());
  // With nothing drawn the right edge is left of the left one, which marks the box as empty.
  EXPECT_EQ(bounds[2], -1);
}

// Reads one edge of a picture's bounds, i from 0 to 3 for left, top, right and bottom, which start
// at byte 8 of the header.
int32_t box_of(EmfPicture* picture, int i) {
  uint32_t size = 0;
  EXPECT_TRUE(emf_get_bits(picture, &size, nullptr).ok());
  Bytes b(size);
  EXPECT_TRUE(emf_get_bits(picture, &size, b.data()).ok());
  return get_le32s(b.data() + 8 + 4 * i);
}

TEST(EmfTransform, ScalesMovesAndTurns) {
  MetafileRecorder recorder("x");
  recorder.fill_rect({10, 20, 30, 40}, 0x0000FF);
  const Bytes emf = recorder.finish();
  struct Case {
    double m[6];
    int32_t box[4];
  };
  // Scaling works on the included edges, so a right edge of 29 becomes 58. The moves 5.9 and -3.2
  // count as 5 and -3. The turned rectangle is a path through its full corners, so it reaches 30
  // and 40, not 29 and 39.
  const Case cases[] = {
      {{2, 0, 0, 2, 0, 0}, {20, 40, 58, 78}},       // doubled
      {{1, 0, 0, 1, 5.9, -3.2}, {15, 17, 34, 36}},  // moved by truncated amounts
      {{0, 1, -1, 0, 0, 0}, {-40, 10, -20, 30}},    // a quarter turn: drawn as a path
  };
  for (const Case& c : cases) {
    EmfPicture* out = nullptr;
    ASSERT_TRUE(emf_transform(emf.data(), uint32_t(emf.size()), 1, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5],
                              &out)
                    .ok());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box_of(out, i), c.box[i]) << i;
    emf_delete(out);
  }
  EmfPicture* out = nullptr;
  // Forty bytes is less than a header, so the call fails and out stays null.
  EXPECT_STREQ(emf_transform(emf.data(), 40, 1, 1, 0, 0, 1, 0, 0, &out).token(), "BadEmf");
  EXPECT_EQ(out, nullptr);
}

// Damage inside records draws less, never reads outside: a pen in a slot
// past the handle count, a point count past the record, an unknown record.
TEST(EmfPlay, DamagedRecordsAreSkipped) {
  MetafileRecorder recorder("x");
  recorder.add_record(38, {500, 0, 1, 0, 0xFF});      // pen in slot 500: no such slot
  recorder.add_record(37, {500});
  recorder.add_record(5, {0, 0, 9, 9, 1000, 1, 2});   // 1000 points in a 36-byte record
  recorder.add_record(9999, {1, 2, 3});               // unknown
  recorder.add_record(83, {1, 2});                    // text too short
  recorder.add_record(81, {0, 0, 0, 0, 0, 0, 0, 0});  // image too short
  // This good record comes after the damaged ones, so its colour at (1, 1) shows that playback
  // went on past them.
  recorder.fill_rect({0, 0, 4, 4}, 0x00FF00);
  const Bytes emf = recorder.finish();
  const QImage played = render([&](DeviceContext* dc) {
    EXPECT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), dc, kIdentity).ok());
  });
  EXPECT_EQ(played.pixel(1, 1), qRgb(0, 0xFF, 0));
  EXPECT_EQ(played.pixel(50, 50), qRgb(0xFF, 0xFF, 0xFF));
  // The end record is the last 20 bytes.
  Bytes cut(emf.begin(), emf.end() - 20);  // no end record
  const QImage nothing = render([&](DeviceContext* dc) {
    EXPECT_STREQ(emf_play(cut.data(), uint32_t(cut.size()), dc, kIdentity).token(), "BadEmf");
  });
  // The fill is still among the cut bytes, yet nothing is painted: the whole picture is checked
  // before the first record is drawn.
  EXPECT_EQ(nothing.pixel(1, 1), qRgb(0xFF, 0xFF, 0xFF));
}

}  // namespace QB_FILE_NS
