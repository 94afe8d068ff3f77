// A layout of 500 bordered, coloured text frames recorded as a metafile and
// played back, against QPicture doing the same work in the same run: the
// peer records the same layout redraw through a painter on a QPicture and
// plays it with drawPicture.  Prints the times and ours/peer.
// Usage: layout_metafile_bench [OURS.png PEER.png] (the played pictures).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dbwindows/clipboard/layout_metafile.h"
#include "dbwindows/views/window_chain.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/qt/painter_device.h"
#include "render/graphics/borders.h"
#include "render/graphics/desktop_services.h"
#include "render/metafiles/emf_play.h"

using namespace qb::dbwindows;
using namespace qb::layouts;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kFrames = 500, kRounds = 10;
constexpr int kWidth = 1600, kHeight = 1200;
// The recording's box starts 12500 pixels up and left; played moved back.
constexpr double kShifted[6] = {1, 0, 0, 1, 12500, 12500};

// 25 columns of 20 frames, each with a border and its own colours.
WindowRecord* make_layout() {
  WindowRecord* chain = nullptr;
  const int32_t box[4] = {0, -kHeight * 400, kWidth * 400, 0};
  if (dbwin_chain_new(&chain, nullptr, nullptr, box).is_error()) return nullptr;
  LayoutObject** tail = &chain->objects;
  for (int i = 0; i < kFrames; ++i) {
    const int32_t x = (i % 25) * 60, y = -(i / 25) * 56 - 8;
    const int32_t fbox[4] = {x * 400, (y - 44) * 400, (x + 56) * 400, y * 400};
    const std::string text = "Field " + std::to_string(i);
    LayoutObject* o = nullptr;
    if (layout_object_alloc(&o, chain).is_error()) return nullptr;
    if (frame_new(&o->frame, o, nullptr, fbox, 0xFFF, text.c_str(), long(text.size())).is_error()) return nullptr;
    std::copy(fbox, fbox + 4, o->box);
    BorderDesc thin;
    border_desc_copy(&thin, nullptr);
    thin.border = kBorderThin;
    border_desc_release(&o->frame->style.border);
    border_desc_copy(&o->frame->style.border, &thin);
    o->frame->style.border_colour = 0x0000C000u + (uint32_t(i % 5) << 24);
    o->frame->style.paper_colour = 0xFFE0C000u - (uint32_t(i % 7) << 16);
    *tail = o;
    tail = &o->next;
  }
  return chain;
}

// The layout redrawn onto a painter, as a metafile recording redraws it.
void redraw_onto(WindowRecord* chain, QPainter* painter) {
  PainterDevice dc(painter, QRegion(0, 0, kWidth, kHeight));
  layout_draw_onto(chain, 0, &dc).ignore();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  render_install_desktop_services();
  WindowRecord* chain = make_layout();
  if (!chain) {
    std::fprintf(stderr, "layout_metafile_bench: the layout could not be made\n");
    return 1;
  }

  std::vector<uint8_t> emf;
  Clock::time_point t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    Err e = layout_record_metafile(chain, 0, &emf);
    if (e.is_error()) {
      std::fprintf(stderr, "layout_metafile_bench: %s\n", e.text());
      return 1;
    }
  }
  const double ours_record = seconds_since(t);
  QPicture picture;
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    QPicture pic;
    QPainter p(&pic);
    redraw_onto(chain, &p);
    p.end();
    picture = pic;
  }
  const double peer_record = seconds_since(t);

  QImage ours(kWidth, kHeight, QImage::Format_RGB32), peer(kWidth, kHeight, QImage::Format_RGB32);
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    ours.fill(Qt::white);
    QPainter painter(&ours);
    PainterDevice dc(&painter, QRegion(0, 0, kWidth, kHeight));
    if (emf_play(emf.data(), uint32_t(emf.size()), &dc, kShifted)) return 1;
  }
  const double ours_play = seconds_since(t);
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r) {
    peer.fill(Qt::white);
    QPainter painter(&peer);
    painter.drawPicture(0, 0, picture);
  }
  const double peer_play = seconds_since(t);
  if (argc == 3) {
    ours.save(argv[1]);
    peer.save(argv[2]);
  }

  dbwin_delete_chain(chain, Err()).ignore();
  std::printf("record a %d-frame layout (x%d): ours %.4f s (%zu bytes), QPicture %.4f s (%u bytes): ours/peer %.2f\n",
              kFrames, kRounds, ours_record, emf.size(), peer_record, picture.size(), ours_record / peer_record);
  std::printf("play it into an image (x%d): ours %.4f s, QPicture %.4f s: ours/peer %.2f\n", kRounds, ours_play,
              peer_play, ours_play / peer_play);
  return 0;
}
