// Pictures in Graphic fields, by hand: a database whose table was made by
// SQL (so its file holds no layout) opens on a layout made for the table,
// kept by the next save; a new layout gets its frames from the
// design toolbox's Fields list (each below the last, a picture field's at a
// size a picture can be seen in), a JPEG goes into the picture field
// through File > Import into frame, and the record window paints it; the
// file holds the picture's bytes, and opened again the window paints it
// from there.  A film (an animated GIF) plays in its frame as soon as the
// record shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <chrono>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include "dbwindows/views/document_window.h"
#include "dbwindows/records/film_frames.h"
#include "dbwindows/views/layout_window_redraw.h"
#include "desktop/core/wimp_blocks.h"
#include "desktop/core/wimp_calls.h"
#include "e2e/harness.h"
#include "host/base/flex.h"
#include "layouts/model/layout_coords.h"
#include "layouts/model/layout_object.h"
#include "render/images/jpeg_picture.h"

namespace QB_FILE_NS {

std::string fixture(const char* leaf) {
  std::ifstream in(std::string(QB_TEST_FIXTURES) + "/pictures/" + leaf, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database with the table Pets (Name Text, Photo Graphic) holding Rex and
// Tom, made by qbtool's SQL.
std::string make_pets(e2e::Session& s) {
  const std::string file = s.path("Pets.qb1");
  s.write_file("Names.csv", "Name\nRex\nTom\n");
  for (const std::string& args : {"new '" + file + "'", "sql '" + file + "' \"Create Table Pets (Name Text, Photo Graphic)\"",
                                  "merge '" + s.path("Names.csv") + "' '" + file + "' Pets"}) {
    const e2e::ToolOutput out = e2e::qbtool(args);
    if (out.status != 0) throw e2e::Stop("qbtool " + args + ": " + out.out);
  }
  return file;
}

struct Box {
  int32_t b[4] = {};
  bool found = false;
};
Box box_of(e2e::Driver& d, const std::string& field) {
  return d.on_main([field] {
    Box x;
    x.found = e2e::frame_box(field, x.b);
    return x;
  });
}

// The work-area box of the caption label beside the field's frame.
Box caption_box_of(e2e::Driver& d, const std::string& field) {
  return d.on_main([field] {
    Box x;
    DocumentWindow* w = e2e::active_window();
    WindowRecord* chain = w && w->view ? dbwin_shown_chain(w) : nullptr;
    for (WindowRecord* r = chain; r && !x.found; r = r->next)
      for (LayoutObject* o = r->objects; o && !x.found; o = o->next)
        if (o->frame && o->field_name == field && o->partner && o->partner->frame) {
          layout_box_to_window(r, o->partner->box, w->scale > 0 ? w->scale : kLayoutScale100, x.b);
          x.found = true;
        }
    return x;
  });
}

// The picture decoded by the program's JPEG reader, as an image.
QImage decoded_jpeg(const std::string& data) {
  FlexAnchor bmp;
  long size = 0;
  if (!jpeg_to_bmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &bmp, &size).ok() || size < 54)
    return QImage();
  const auto* b = reinterpret_cast<const uint8_t*>(bmp.bytes());
  const int w = int(b[18] | b[19] << 8 | b[20] << 16), h = int(b[22] | b[23] << 8 | b[24] << 16);
  const size_t row = (size_t(w) * 3 + 3) & ~size_t(3);
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = b + 54 + size_t(h - 1 - y) * row + size_t(x) * 3;  // rows bottom-up, BGR
      out.setPixel(x, y, qRgb(px[2], px[1], px[0]));
    }
  flex_free(&bmp).ignore();
  return out;
}

// How far the painted picture is from the decoded one: the smallest mean
// difference per channel (0-255) between the rectangle of the snapshot
// that shows the frame and the picture scaled to it (fitted keeping its
// shape; the frame's edges may take a pixel or two), over placements a
// few pixels apart.
double best_match(const QImage& shot, QRect frame, const QImage& picture) {
  double best = 1e9;
  if (frame.isEmpty() || picture.isNull()) return best;
  for (int inset = 0; inset <= 2; ++inset) {
    const QRect inner = frame.adjusted(inset, inset, -inset, -inset);
    const QImage scaled = picture.scaled(inner.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int ox = inner.left() + (inner.width() - scaled.width()) / 2 + dx;
        const int oy = inner.top() + (inner.height() - scaled.height()) / 2 + dy;
        double sum = 0;
        for (int y = 0; y < scaled.height(); ++y)
          for (int x = 0; x < scaled.width(); ++x) {
            if (!shot.valid(ox + x, oy + y)) {
              sum += 3 * 255;
              continue;
            }
            const QRgb a = shot.pixel(ox + x, oy + y), b = scaled.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
          }
        best = std::min(best, sum / 3.0 / (double(scaled.width()) * scaled.height()));
      }
  }
  return best;
}

// The rectangle of the snapshot showing the frame of a field.
QRect frame_rect(e2e::Driver& d, const std::string& field) {
  const Box b = box_of(d, field);
  if (!b.found) return QRect();
  const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
  const QPoint a = d.snapshot_point(h, b.b[0], b.b[3]), c = d.snapshot_point(h, b.b[2], b.b[1]);
  return QRect(a, c).normalized();
}

// Painted within this mean difference per channel (of 255) from the JPEG's
// own decoding scaled smoothly to the frame (the program's scaling may
// pick pixels rather than blend them, which differs along every edge of
// the picture's blocks).
constexpr double kTolerance = 12.0;

TEST(PictureFields, AJpegImportedIntoAGraphicFieldPlacedFromTheFieldsListIsPaintedAndKept) {
  e2e::Session s("picture_fields_jpeg");
  const std::string file = make_pets(s);
  const std::string jpeg_path = std::string(QB_TEST_FIXTURES) + "/pictures/baseline.jpg";
  const std::string jpeg = fixture("baseline.jpg");
  ASSERT_FALSE(jpeg.empty());
  const QImage picture = decoded_jpeg(jpeg);
  ASSERT_FALSE(picture.isNull());
  Box name, photo, resized, made_photo, name_caption, photo_caption;
  std::string missing, first_shown;
  double painted = 1e9;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    // The file, made by SQL, holds no layout: its table shows on one made
    // for it, the first record's name in its frame.
    first_shown = d.on_main([] {
      std::string out;
      DocumentWindow* w = e2e::active_window();
      for (WindowRecord* r = w && w->view ? w->view->first_chain : nullptr; r; r = r->next)
        for (LayoutObject* o = r->objects; o; o = o->next)
          if (o->field && o->frame) out += "[" + o->frame->text.substr(0, 8) + "]";
      return out;
    });
    d.snapshot("picture_fields_opened.png");
    made_photo = box_of(d, "Photo");
    d.menu("View > New layout...");
    d.wait_until("the name box", [&] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Pictures");
    d.key(Qt::Key_Return);
    d.wait_until("the name box closes", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.snapshot("picture_fields_design.png");
    // The toolbox's Fields list: Name, then Photo.
    d.click_icon(12);
    missing += d.choose_popup_item("Name");
    d.settle();
    d.click_icon(12);
    missing += d.choose_popup_item("Photo");
    d.settle();
    d.snapshot("picture_fields_placed.png");
    name = box_of(d, "Name");
    photo = box_of(d, "Photo");
    name_caption = caption_box_of(d, "Name");
    photo_caption = caption_box_of(d, "Photo");
    // The new frame has its handles: the right-hand one dragged 40 OS
    // units right makes it wider.
    if (photo.found) {
      const WindowHandle h = d.on_main([] { return e2e::active_handle(); });
      const int32_t hx = photo.b[2] + 2, hy = (photo.b[1] + photo.b[3]) / 2;
      d.drag_window(h, hx, hy, hx + 40, hy);
      d.settle();
      resized = box_of(d, "Photo");
    }
    // The new picture frame is the selection: a JPEG goes into it.
    d.menu("File > Import into frame...");
    d.wait_dialogue("Import into frame");
    d.answer_file_dialogue(jpeg_path);
    d.wait_until("the record's frames", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    const std::string shot = d.snapshot("picture_fields_jpeg.png");
    painted = best_match(QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32),
                         frame_rect(d, "Photo"), picture);
    d.key(Qt::Key_Return);  // stored
    d.settle();
    d.menu("File > Save");
    d.settle();
    d.snapshot("picture_fields_saved.png");
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Save");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first_shown.substr(0, 5), "[Rex]") << "the table shown when the file opens";
  EXPECT_TRUE(made_photo.found && made_photo.b[3] - made_photo.b[1] >= 200) << "its picture field's frame is picture-sized";
  EXPECT_EQ(missing, "") << "the Fields list's items";
  ASSERT_TRUE(name.found && photo.found);
  // Name at the top of the empty layout; Photo below it, picture-sized.
  EXPECT_LT(photo.b[3], name.b[1]) << "below the frame before it";
  // (OS units: 180 an inch.)
  EXPECT_GE(photo.b[2] - photo.b[0], 300) << "wide enough to see a picture";
  EXPECT_GE(photo.b[3] - photo.b[1], 200) << "tall enough to see a picture";
  EXPECT_EQ(photo.b[0], name.b[0]) << "in line with the frame above";
  // Each caption one line high; the picture's level with its frame's top.
  ASSERT_TRUE(name_caption.found && photo_caption.found);
  const int32_t line = name_caption.b[3] - name_caption.b[1];
  EXPECT_GT(line, 0);
  EXPECT_NEAR(photo_caption.b[3] - photo_caption.b[1], line, 2) << "the picture's caption is one line high";
  EXPECT_EQ(photo_caption.b[3], photo.b[3]) << "its top level with the picture frame's";
  EXPECT_LE(photo_caption.b[2], photo.b[0]) << "left of the frame";
  EXPECT_EQ(resized.b[0], photo.b[0]) << "the left edge stays";
  EXPECT_NEAR(resized.b[2] - resized.b[0], photo.b[2] - photo.b[0] + 40, 8) << "resized by its handle";
  EXPECT_LE(painted, kTolerance) << "the JPEG as painted in its frame";
  // The file is whole (the layout made for its table stored with it), and
  // holds the picture's bytes in the record shown.
  const e2e::ToolOutput check = e2e::qbtool("check '" + file + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  const std::string records = e2e::records_of(file, "Pets");
  EXPECT_NE(records.find("Rex\t<" + std::to_string(jpeg.size()) + " bytes>"), std::string::npos) << records;
  // Opened again, the window paints the picture read from the file.
  double again = 1e9;
  std::string message;
  const int status2 = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window or a message",
                 [] { return e2e::active_window() != nullptr || e2e::front_dialogue() != nullptr; });
    if (d.dialogue_open()) message = d.dialogue_title() + ": " + d.dialogue_text();
    d.snapshot("picture_fields_reopen_first.png");
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    const std::string shot = d.snapshot("picture_fields_reopened.png");
    again = best_match(QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32),
                       frame_rect(d, "Photo"), picture);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status2, 0);
  EXPECT_EQ(message, "");
  EXPECT_LE(again, kTolerance) << "the JPEG read back from the file, painted";
}

// An animated GIF put into the picture field plays in its frame as soon as
// the record shows it: no click starts it, and the frame's picture moves
// on by itself.  Opened again, the film read from the file plays too.
TEST(PictureFields, AFilmInAGraphicFieldPlaysAsSoonAsTheRecordShowsIt) {
  e2e::Session s("picture_fields_film");
  const std::string file = make_pets(s);
  const std::string gif_path = std::string(QB_TEST_FIXTURES) + "/pictures/anim_d0.gif";
  const std::string gif = fixture("anim_d0.gif");
  ASSERT_FALSE(gif.empty());
  // The frame's pixels in two snapshots, until they differ (the film moved
  // to another film frame by itself), or the time runs out.
  const auto moves = [](e2e::Driver& d, const std::string& leaf) {
    const QRect r = frame_rect(d, "Photo");
    const QImage first = QImage(QString::fromStdString(d.snapshot(leaf))).copy(r);
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      d.settle();
      if (QImage(QString::fromStdString(d.snapshot(leaf))).copy(r) != first) return true;
    }
    return false;
  };
  bool played = false, moved = false;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    d.menu("View > New layout...");
    d.wait_until("the name box", [&] { return QApplication::activeModalWidget() != nullptr; });
    d.key(Qt::Key_A, Qt::ControlModifier);
    d.type("Films");
    d.key(Qt::Key_Return);
    d.wait_until("the name box closes", [] { return e2e::front_dialogue() == nullptr; });
    d.settle();
    if (d.on_main([] { return e2e::active_view_kind(); }) != 0) d.key(Qt::Key_F5);
    d.wait_until("layout design", [] { return e2e::active_view_kind() == 0; });
    d.settle();
    d.click_icon(12);
    d.choose_popup_item("Photo");
    d.settle();
    d.menu("File > Import into frame...");
    d.wait_dialogue("Import into frame");
    d.answer_file_dialogue(gif_path);
    d.wait_until("the record's frames", [] { return e2e::active_view_kind() == 1; });
    d.settle();
    played = d.on_main([] { return film_frames_playing() > 0; });
    moved = moves(d, "picture_fields_film.png");
    d.key(Qt::Key_Return);
    d.settle();
    d.menu("File > Save");
    d.settle();
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Save");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(played) << "the film plays once shown";
  EXPECT_TRUE(moved) << "the frame's picture moves on by itself";
  const std::string records = e2e::records_of(file, "Pets");
  EXPECT_NE(records.find("Rex\t<" + std::to_string(gif.size()) + " bytes>"), std::string::npos) << records;
  bool played_again = false, moved_again = false;
  const int status2 = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    played_again = d.on_main([] { return film_frames_playing() > 0; });
    moved_again = moves(d, "picture_fields_film_reopened.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status2, 0);
  EXPECT_TRUE(played_again && moved_again) << "the film read back from the file plays";
}

}  // namespace QB_FILE_NS
