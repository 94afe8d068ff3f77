// Golden images: a rendered image is written into the build tree for people
// to look at and compared with the PNG kept in tests/render/golden.  A
// pixel differs when one of its channels differs by more than 8; a test
// states the fraction of pixels that may differ.  QB_UPDATE_GOLDEN=1
// rewrites the golden images instead.
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/core/coords.h"
#include "platform/image_surface.h"
#include "render/drawfiles/draw_render.h"
#include "render/drawfiles/drawfile_prepare.h"

namespace golden {

inline bool updating() {
  const char* v = std::getenv("QB_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

inline void expect_matches(ImageSurface& image, const std::string& name, double may_differ) {
  const std::string out = std::string(QB_PICTURES_OUT) + "/" + name + ".png";
  const std::string kept = std::string(QB_GOLDEN_DIR) + "/" + name + ".png";
  ASSERT_TRUE(image.save_png(out.c_str())) << out;
  if (updating()) {
    ASSERT_TRUE(image.save_png(kept.c_str())) << kept;
    return;
  }
  QImage golden(QString::fromStdString(kept));
  ASSERT_FALSE(golden.isNull()) << "no golden image " << kept << " (QB_UPDATE_GOLDEN=1 makes it)";
  ASSERT_EQ(golden.width(), image.width()) << name;
  ASSERT_EQ(golden.height(), image.height()) << name;
  int64_t differ = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t a = image.pixel(x, y), g = golden.pixel(x, y);
      const int dr = int(a & 0xFF) - int((g >> 16) & 0xFF), dg = int((a >> 8) & 0xFF) - int((g >> 8) & 0xFF),
                db = int((a >> 16) & 0xFF) - int(g & 0xFF);
      if (std::abs(dr) > 8 || std::abs(dg) > 8 || std::abs(db) > 8) ++differ;
    }
  const double fraction = double(differ) / (double(image.width()) * image.height());
  EXPECT_LE(fraction, may_differ) << name << ": " << differ << " pixels differ; see " << out;
}

// Draws a Draw file (prepared first: gate and boxes) under `t` into a white
// image just large enough for its transformed box and a margin.
inline std::unique_ptr<ImageSurface> render_file(std::vector<uint8_t> file, DrawTransform t, int margin = 8) {
  DrawBox box;
  if (!draw_prepare_picture(file.data(), static_cast<uint32_t>(file.size()), &box)) return nullptr;
  const DrawBox moved = draw_box_through(box, t);
  const int32_t w = (moved.x1 - moved.x0) / 512 + 1 + 2 * margin, h = (moved.y1 - moved.y0) / 512 + 1 + 2 * margin;
  auto image = image_surface_create(w, h);
  if (!image) return nullptr;
  t.e += -moved.x0 + margin * 512;
  t.f += -moved.y0 + margin * 512;
  output_set_screen(image->device());
  output_set_origin(0, 2 * h - 2);
  const Err e = draw_render(file.data(), static_cast<uint32_t>(file.size()), 0, 0, t, nullptr);
  EXPECT_FALSE(e) << e.text();
  output_set_screen(nullptr);
  return image;
}

}  // namespace golden
