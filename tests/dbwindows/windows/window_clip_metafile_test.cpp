// Copied layout data on the clipboard as an enhanced metafile: the
// objects' picture, played back here; damaged data and other types are
// refused and give nothing.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <string>

#include "dbwindows/clip_metafile.h"
#include "dbwindows/layout_data.h"
#include "dbwindows/window_chain.h"
#include "host/clip_services.h"
#include "layouts/designer_place.h"
#include "layouts/frame_text.h"
#include "platform/qt/application.h"
#include "platform/qt/painter_device.h"
#include "render/desktop_services.h"
#include "render/emf_play.h"
#include "render/metafile_header.h"

namespace QB_FILE_NS {

std::string layout_data_with_text() {
  WindowRecord* chain = nullptr;
  const int32_t box[4] = {0, -100000, 300000, 0};
  EXPECT_TRUE(dbwin_chain_new(&chain, nullptr, nullptr, box).ok());
  LayoutObject* o = nullptr;
  const int32_t text_box[4] = {20000, -60000, 200000, -20000};
  EXPECT_TRUE(dbwin_add_object(chain, 0, nullptr, text_box, 0, &o, 0, kObjHidden).ok());
  EXPECT_TRUE(frame_set_text(o->frame, 0xFFF, "Copied", 6).ok());
  std::string out;
  EXPECT_TRUE(layout_write_stored(chain, box, kCopyWhole | kCopyObjects, nullptr, &out).ok());
  EXPECT_TRUE(dbwin_delete_chain(chain, Err()).ok());
  return out;
}

TEST(ClipMetafile, CopiedLayoutDataBecomesItsPicture) {
  qt_application();
  render_install_desktop_services();
  const std::string data = layout_data_with_text();
  ASSERT_FALSE(data.empty());
  FlexAnchor emf;
  Err e = clip_render_layout_metafile(kLayoutDragType, data.data(), long(data.size()), &emf);
  ASSERT_TRUE(e.ok()) << e.text();
  const auto* bytes = reinterpret_cast<const uint8_t*>(emf.bytes());
  const uint32_t length = uint32_t(flex_size(&emf));
  ASSERT_TRUE(emf_check(bytes, length).ok());
  QImage image(400, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PainterDevice dc(&painter, QRegion(0, 0, 400, 200));
    int32_t bounds[4];
    ASSERT_TRUE(emf_bounds(bytes, length, bounds).ok());
    const double m[6] = {1, 0, 0, 1, 10.0 - bounds[0], 10.0 - bounds[1]};
    ASSERT_TRUE(emf_play(bytes, length, &dc, m).ok());
  }
  image.save(QString(QB_TEST_TMP) + "/clip-metafile.png");
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_GT(inked, 20);
  flex_free(&emf).ignore();

  // The clipboard's own service is this one once the windows are installed.
  FlexAnchor via;
  ASSERT_TRUE(clip_services().clip_render_metafile(kLayoutDragType, data.data(), long(data.size()), &via).ok());
  EXPECT_EQ(flex_size(&via), long(length));
  flex_free(&via).ignore();
}

TEST(ClipMetafile, DamagedDataAndOtherTypesGiveNothing) {
  const std::string data = layout_data_with_text();
  FlexAnchor emf;
  const std::string damaged(40, '\xFF');
  EXPECT_TRUE(clip_render_layout_metafile(kLayoutDragType, damaged.data(), long(damaged.size()), &emf).is_error());
  EXPECT_EQ(flex_size(&emf), 0);
  EXPECT_TRUE(clip_render_layout_metafile(0xAFF, data.data(), long(data.size()), &emf).is_error());
  EXPECT_TRUE(clip_render_layout_metafile(kLayoutDragType, nullptr, 0, &emf).is_error());
  EXPECT_EQ(flex_size(&emf), 0);
}

}  // namespace
