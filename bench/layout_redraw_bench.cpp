// Painting layouts and typing into long frames, against Qt's own text
// calls in the same run:
//   1. a redraw of 500 wrapped text frames, 100 bordered frames and 50
//      sprite pictures into a 1920 x 1200 image at 100 and 200 per cent,
//      and a repaint of one object; peer: QTextLayout laying out and
//      drawing the same texts in the same boxes, QPainter::drawImage the
//      pictures.
//   2. 100 keystrokes inside a 10,000-character, 200-line frame, each laid
//      out again; peer: QTextDocument with QTextCursor inserts, laid out
//      after each.  Lines laid out again per keystroke are printed.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/files/resources.h"
#include "layouts/model/catalogue_hooks.h"
#include "layouts/frames/frame_paint.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "layouts/drawing/layout_redraw.h"
#include "platform/image_surface.h"
#include "render/graphics/desktop_services.h"
#include "render/fonts/fontbatch.h"
#include "render/graphics/graphics.h"
#include "render/images/sprite_area.h"

using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const char* kProse =
    "Every frame keeps the value it shows and a table of its lines. Text wraps at spaces, long words break "
    "inside, and a change lays out only the lines near it. ";

// Makes a sprite file holding just the named sprite, copied out of the WimpSpr resource. The
// result is empty when the resource or the sprite is not found.
std::string sprite_file(const char* name) {
  ResourceBytes area;
  if (!resource_find("WimpSpr", &area)) return {};
  SpriteRef ref;
  ref.area = area.bytes;
  ref.name = name;
  ref.room = area.size;
  size_t room = 0;
  Err e;
  const uint8_t* s = sprite_find(ref, &room, &e);
  if (!s) return {};
  // The sprite's first word, low byte first, is its length in bytes.
  const uint32_t size = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
  std::string file(12, '\0');
  // The header words are the sprite count, the offset of the first sprite and the offset of the
  // free space. Offsets in a sprite file count from four bytes before its start, so 16 means byte
  // 12, just after this header. A sprite of 100 bytes gives 1, 16, 116 and a file of 112 bytes.
  const uint32_t words[3] = {1, 16, 16 + size};
  for (int w = 0; w < 3; ++w)
    for (int i = 0; i < 4; ++i) file[size_t(w * 4 + i)] = char(words[w] >> (8 * i));
  file.append(reinterpret_cast<const char*>(s), size);
  return file;
}

// The layout both sides paint. The chain owns its objects and goes with the Bench; middle only
// points into it. The peer never sees the chain and works from texts.
struct Bench {
  WindowRecord* chain = nullptr;
  // The four numbers are x, y, width and height, with y measured down from the top of the layout.
  std::vector<std::pair<std::string, std::vector<int32_t>>> texts;  // text, OS box
  LayoutObject* middle = nullptr;

  // Takes a box in OS units with y going down and stores it at 400 layout units to the OS unit
  // with y going up. For x 192, y 90, w 188, h 86 the box is 76800, -70400, 152000, -36000. Any
  // failure ends the program.
  LayoutObject* add(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t kind, const std::string& value,
                    int32_t type, bool border) {
    LayoutObject* o = nullptr;
    if (layout_object_alloc(&o, chain)) std::exit(1);
    TextStyle s;
    textstyle_copy(&s, nullptr).ignore();
    s.kind = kind;
    s.border.border = border ? kBorderThin : 0;
    const int32_t box[4] = {x * 400, -(y + h) * 400, (x + w) * 400, -y * 400};
    if (frame_new(&o->frame, o, &s, box, type, value.data(), long(value.size()))) std::exit(1);
    textstyle_release(&s).ignore();
    std::copy(box, box + 4, o->box);
    layout_object_compute_extent(o);
    // Objects go on the end, so the chain keeps the order of the calls, which the search for
    // middle relies on. The walk to the end is not part of any timing.
    LayoutObject** t = &chain->objects;
    while (*t) t = &(*t)->next;
    *t = o;
    return o;
  }

  Bench() {
    chain = new WindowRecord;
    // 3840 x 2400 OS units, which at two units to the pixel just fills the 1920 x 1200 image at
    // 100 per cent.
    const int32_t box[4] = {0, -2400 * 400, 3840 * 400, 0};
    std::copy(box, box + 4, chain->box);
    std::copy(box, box + 4, chain->box_b);
    std::copy(box, box + 4, chain->box_c);
    // 500 wrapped text frames in a grid of 20 x 25, 188 x 86 OS units
    // each, and below them a row of 50 pictures.
    for (int i = 0; i < 500; ++i) {
      const int32_t x = (i % 20) * 192, y = (i / 20) * 90;
      const std::string t = std::to_string(i) + ": " + kProse;
      add(x, y, 188, 86, kKindText, t, kValueText, false);
      texts.push_back({t, {x, y, 188, 86}});
    }
    // These small empty frames lie inside the first 100 text frames, near the lower right corner:
    // 140 + 40 is within 188 and 60 + 20 within 86.
    for (int i = 0; i < 100; ++i) add((i % 20) * 192 + 140, (i / 20) * 90 + 60, 40, 20, kKindText, "", kValueText, true);
    const std::string sprite = sprite_file("file_c85");
    for (int i = 0; i < 50; ++i) add(i * 76, 2270, 68, 68, kKindPicture, sprite, kValueSprite, false);
    // Object 250 is a text frame, in column 10 of row 12, so it has neighbours on all sides.
    int k = 0;
    for (LayoutObject* o = chain->objects; o; o = o->next)
      if (k++ == 250) middle = o;
  }
  ~Bench() { layout_delete_chain(chain, Err()).ignore(); }
};

const char* g_save = nullptr;  // where to write the first full redraw, for a look

// Paints the whole layout, or with one given just that object's area, and returns the wall-clock
// seconds. Scale is OS units per layout unit: 0.0025, or 1/400, is 100 per cent.
double ours_redraw(Bench& b, double scale, LayoutObject* one) {
  auto image = image_surface_create(1920, 1200);
  output_set_screen(image->device());
  output_set_origin(0, 2 * 1200 - 2);
  graphics_reset();
  RedrawBlock block;
  const int32_t v[4] = {0, 0, 3840, 2400};
  std::copy(v, v + 4, block.box);
  std::copy(v, v + 4, block.clip);
  bbc_set_clip(0, 0, 3840, 2400).ignore();
  const auto t = Clock::now();
  if (!one) {
    layout_redraw(b.chain, 0, scale, nullptr, block).ignore();
  } else {
    // Within the object's own box, as after its value changed.
    LayoutRedrawContext c;
    c.redraw = block;
    c.object = one;
    // The same area is needed twice: in screen units for the redraw block, and in layout units for
    // the context's own clip.
    frame_layout_to_screen(b.chain, scale, block, one->extent, c.redraw.clip);
    std::copy(one->extent, one->extent + 4, c.clip);
    layout_redraw_area(b.chain, 0, scale, c).ignore();
  }
  // Flushed before the clock is read, so that text still waiting in the batch counts as part of
  // the redraw.
  fontbatch_flush().ignore();
  const double s = seconds_since(t);
  // The image is destroyed on return, so the output must stop pointing at its device first.
  output_set_screen(nullptr);
  if (g_save && !one) {
    image->save_png(g_save);
    g_save = nullptr;
  }
  return s;
}

// Paints the same boxes with Qt alone. OS units are halved to give pixels and then zoomed: the box
// 192, 90, 188, 86 becomes 96, 45, 94, 43 at 100 per cent.
double peer_redraw(const Bench& b, double zoom) {
  QImage image(1920, 1200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QImage picture(34, 34, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  const auto t = Clock::now();
  QPainter p(&image);
  QFont font("Nimbus Roman");
  font.setPixelSize(int(15 * zoom));
  for (const auto& [text, box] : b.texts) {
    QTextLayout layout(QString::fromLatin1(text.c_str()), font);
    const double w = box[2] / 2.0 * zoom, x0 = box[0] / 2.0 * zoom, y0 = box[1] / 2.0 * zoom;
    layout.beginLayout();
    double y = 0;
    // Lines are made until the text runs out, even past the foot of the box; the clip set below
    // cuts off the extra ones.
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(w);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout.endLayout();
    p.setClipRect(QRectF(x0, y0, w, box[3] / 2.0 * zoom));
    layout.draw(&p, QPointF(x0, y0));
  }
  // Without this the clip of the last text would still hold and hide the borders and pictures.
  p.setClipping(false);
  for (int i = 0; i < 100; ++i)
    p.drawRect(QRectF(((i % 20) * 192 + 140) / 2.0 * zoom, ((i / 20) * 90 + 60) / 2.0 * zoom, 20 * zoom, 10 * zoom));
  for (int i = 0; i < 50; ++i)
    p.drawImage(QRectF(i * 38 * zoom, 1135 * zoom, 34 * zoom, 34 * zoom), picture);
  p.end();
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  render_install_desktop_services();
  layouts_install_catalogue_hooks();
  if (argc > 1) g_save = argv[1];
  Bench b;
  for (double zoom : {1.0, 2.0}) {
    ours_redraw(b, 0.0025 * zoom, nullptr);  // fonts made
    const double ours = ours_redraw(b, 0.0025 * zoom, nullptr);
    const double peer = peer_redraw(b, zoom);
    std::printf("redraw at %3.0f%%: ours %.4f s, QTextLayout and QPainter %.4f s: ours/peer %.2f\n", zoom * 100,
                ours, peer, ours / peer);
  }
  // Cleared so that the count printed below belongs to the one-object repaint alone.
  frame_paint_counts() = FramePaintCounts();
  const double one = ours_redraw(b, 0.0025, b.middle);
  std::printf("one-object repaint: %.4f s, %lld frames painted (it and those above it)\n", one,
              static_cast<long long>(frame_paint_counts().frames));

  // Keystrokes into a 10,000-character frame of 200 lines.
  std::string text;
  while (text.size() < 10000) text += kProse;
  // Cut to exactly 10,000 characters, so that both sides start typing at 5000, the middle.
  text.resize(10000);
  // 600 OS units wide, the same as the 300 pixels given to the QTextDocument.
  LayoutObject* big = b.add(0, 0, 600, 4000, kKindText, text, kValueText, false);
  LayoutFrame* f = big->frame;
  std::printf("the long frame has %d lines\n", f->line_total);
  // The counter keeps running across calls, so the lines laid out when the frame was made are
  // taken off later.
  const int64_t lines_before = frame_lines_laid_out();
  auto t = Clock::now();
  int32_t at = 5000;
  for (int k = 0; k < 100; ++k) {
    // The character goes into the text first; the layout call is then told where the change is and
    // that it is one character long.
    f->text.insert(size_t(at), 1, char('a' + k % 26));
    frame_layout_text(f, at, 1).ignore();
    // Steps past the new character as a caret does, matching the QTextCursor, which moves on by
    // itself.
    ++at;
  }
  const double ours = seconds_since(t);
  const double per_key = double(frame_lines_laid_out() - lines_before) / 100.0;
  QTextDocument doc;
  QFont font("Nimbus Roman");
  font.setPixelSize(15);
  doc.setDefaultFont(font);
  doc.setTextWidth(300);
  doc.setPlainText(QString::fromLatin1(text.c_str()));
  // Asking for the size makes Qt finish its layout. Here it keeps the first full layout out of the
  // timing; in the loop it makes each keystroke pay for its own.
  doc.documentLayout()->documentSize();
  QTextCursor cursor(&doc);
  cursor.setPosition(5000);
  t = Clock::now();
  for (int k = 0; k < 100; ++k) {
    cursor.insertText(QString(QChar('a' + k % 26)));
    doc.documentLayout()->documentSize();
  }
  const double peer = seconds_since(t);
  std::printf("100 keystrokes: ours %.4f s (%.1f lines laid out a keystroke), QTextDocument %.4f s: ours/peer %.2f\n",
              ours, per_key, peer, ours / peer);
  return 0;
}
