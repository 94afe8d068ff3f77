// Shared set-up of the drawing tests: a profile of their own (so that the
// default font map rows are written into it), an image as the current
// output (device pixel (0, 0) at OS (0, top)), and helpers to look at it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "host/services/profile.h"
#include "platform/image_surface.h"
#include "render/fonts/fontmap.h"
#include "render/graphics/graphics.h"

namespace drawingtest {

// A fresh profile file for this test program, the font map read anew.
inline void use_fresh_profile(const char* name) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + name;
  std::remove(path.c_str());
  profile_set_path(path);
  fontmap_reload();
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_fresh_profile("drawing-fonts.ini");
    image_ = image_surface_create(width_, height_);
    ASSERT_NE(image_, nullptr);
    output_set_screen(image_->device());
    output_set_origin(0, 2 * height_ - 2);  // device pixel (0, 0) is OS (0, top)
    graphics_reset();
  }
  void TearDown() override { output_set_screen(nullptr); }

  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < image_->height(); ++y)
      for (int x = 0; x < image_->width(); ++x) out.push_back(image_->pixel(x, y));
    return out;
  }
  int count(uint32_t colour) const {
    int n = 0;
    for (uint32_t p : pixels()) n += p == colour;
    return n;
  }
  int count_not(uint32_t colour) const { return static_cast<int>(pixels().size()) - count(colour); }

  int32_t width_ = 400, height_ = 120;
  std::unique_ptr<ImageSurface> image_;
};

}  // namespace drawingtest
