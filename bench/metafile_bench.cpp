// Recording and playing back pictures: our enhanced metafile recorder and
// player against Qt's QPicture (recorded through QPainter, played with
// drawPicture), on the same scene of rectangles, lines, dashed and filled
// paths and text, in the same run.  Prints the times and ours/peer.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/host_font.h"
#include "platform/metafile.h"
#include "platform/qt/painter_device.h"
#include "render/metafiles/emf_play.h"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Each time printed at the end is the total for all kRounds rounds, so one recording or playback
// of the 400 shapes takes a twentieth of it.
constexpr int kShapes = 400, kRounds = 20;
// An affine matrix that leaves coordinates unchanged, so the recording is played at its own size
// and place.
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// The scene through our device context.
void scene(DeviceContext* dc, const HostFont* font) {
  static const double kDashes[] = {6, 3};
  for (int i = 0; i < kShapes; ++i) {
    // Steps spread the shapes and wrap at 700 and 500: shape 20 gives 740 % 700 = 40 and 1060 %
    // 500 = 60. The furthest points, x + 40 and the text line at y + 52, stay inside the 800 by
    // 600 image. The QPainter scene must keep the same formulas.
    const int32_t x = (i * 37) % 700, y = (i * 53) % 500;
    dc->fill_rect({x, y, x + 30, y + 12}, 0x102030u * uint32_t(i % 7));
    dc->draw_line(x, y + 14, x + 40, y + 20, 0x000080);
    DevicePath p;
    p.move_to(x, y + 24);
    p.curve_to(x + 10, y + 14, x + 20, y + 34, x + 30, y + 24);
    p.line_to(x + 30, y + 40);
    p.close();
    dc->fill_path(p, false, 0x30A0F0);
    PathPen pen;
    pen.width = 2;
    pen.dashes = kDashes;
    pen.dash_count = 2;
    dc->stroke_path(p, pen, 0x202020);
    if (font) {
      int32_t offsets[5], at = 0;
      // Each glyph's offset is stored before its advance is added, so the first is 0; advances of
      // 8 and 7 would give 0, 8, 15.
      for (int k = 0; k < 5; ++k) offsets[k] = at, at += font->advances()[static_cast<unsigned char>("Shape"[k])];
      dc->draw_glyphs(*font, x, y + 52, "Shape", offsets, 5, 0x400000, 0);
    }
  }
}

// The same scene through QPainter.
void scene(QPainter* p, const QFont& font) {
  QPen dashed(QColor(0x20, 0x20, 0x20), 2);
  // Qt counts dashes in pen widths: 3 and 1.5 at width 2 are the 6 and 3 of kDashes.
  dashed.setDashPattern({3, 1.5});
  p->setFont(font);
  for (int i = 0; i < kShapes; ++i) {
    const int x = (i * 37) % 700, y = (i * 53) % 500;
    const uint32_t c = 0x102030u * uint32_t(i % 7);
    // Our colours hold red in the lowest byte: 0x102030 becomes red 0x30, green 0x20, blue 0x10.
    // The constant colours below are swapped the same way.
    p->fillRect(QRect(x, y, 30, 12), QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    p->setPen(QColor(0x80, 0, 0));
    p->drawLine(x, y + 14, x + 40, y + 20);
    QPainterPath path;
    path.moveTo(x, y + 24);
    path.cubicTo(x + 10, y + 14, x + 20, y + 34, x + 30, y + 24);
    path.lineTo(x + 30, y + 40);
    path.closeSubpath();
    p->fillPath(path, QColor(0xF0, 0xA0, 0x30));
    p->strokePath(path, dashed);
    p->setPen(QColor(0, 0, 0x40));
    p->drawText(x, y + 52, "Shape");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  HostFontRequest request;
  request.face = "Nimbus Sans";
  request.pixel_height = 12;
  const std::unique_ptr<HostFont> font = host_font_create(request);
  QFont qfont("Nimbus Sans");
  qfont.setPixelSize(12);

  // Recording.
  std::vector<uint8_t> emf;
  Clock::time_point t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    MetafileRecorder recorder("bench");
    scene(&recorder, font.get());
    // The last round's bytes are kept for the playback below.
    emf = recorder.finish();
  }
  const double ours_record = seconds_since(t);
  QPicture picture;
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    QPicture pic;
    QPainter p(&pic);
    scene(&p, qfont);
    // The painter must finish before the picture is copied, or the recording would be incomplete.
    p.end();
    picture = pic;
  }
  const double peer_record = seconds_since(t);

  // Playing back into an image.
  QImage image(800, 600, QImage::Format_RGB32);
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    // Both playback loops clear the image and create a painter inside the timed part, so that cost
    // weighs equally on both.
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterDevice dc(&painter, QRegion(0, 0, 800, 600));
    if (emf_play(emf.data(), uint32_t(emf.size()), &dc, kIdentity)) return 1;
  }
  const double ours_play = seconds_since(t);
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPicture(0, 0, picture);
  }
  const double peer_play = seconds_since(t);

  // The byte counts are of a single recording; a ratio below 1.00 means ours was faster.
  std::printf("record %d shapes (x%d): ours %.4f s (%zu bytes), QPicture %.4f s (%u bytes): ours/peer %.2f\n", kShapes,
              kRounds, ours_record, emf.size(), peer_record, picture.size(), ours_record / peer_record);
  std::printf("play %d shapes into an image (x%d): ours %.4f s, QPicture %.4f s: ours/peer %.2f\n", kShapes, kRounds,
              ours_play, peer_play, ours_play / peer_play);
  return 0;
}
