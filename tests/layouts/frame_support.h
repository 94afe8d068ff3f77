// Frames built by hand for the tests of text layout and painting: a fresh
// profile (so that the font map is the default one), frames in the default
// style (12 point "Trinity.Medium") freed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/services/profile.h"
#include "layouts/frames/frame_lines.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "render/fonts/font_measure.h"
#include "render/fonts/fontmap.h"
#include "render/fonts/fonts.h"

namespace frametest {

inline void use_fresh_profile(const char* name) {
  const std::string path = std::string(QB_TEST_TMP) + "/" + name;
  std::remove(path.c_str());
  profile_set_path(path);
  fontmap_reload();
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { use_fresh_profile("layout-fonts.ini"); }
  void TearDown() override {
    for (LayoutFrame* f : frames_) frame_free(f, Err()).ignore();
  }
  // A frame without an object whose inner box is `width` wide and `lines`
  // lines high, its inner top-left corner at (0, 0).
  LayoutFrame* make_frame(const std::string& text, int32_t width, int32_t lines) {
    TextStyle style;
    EXPECT_TRUE(textstyle_copy(&style, nullptr).ok());
    const int32_t box[4] = {-1600, -lines * style.line_spacing - 1600, width + 1600, 1600};
    LayoutFrame* f = nullptr;
    EXPECT_TRUE(frame_new(&f, nullptr, &style, box, kValueText, text.data(), long(text.size())).ok());
    textstyle_release(&style).ignore();
    if (f) frames_.push_back(f);
    return f;
  }
  // The width of the text in the default style at 100 %, millipoints.
  int32_t width_of(const std::string& text) {
    TextStyle style;
    EXPECT_TRUE(textstyle_copy(&style, nullptr).ok());
    FontHandle h = 0;
    EXPECT_TRUE(textstyle_font_at_scale(&style, 0.0025, &h).ok());
    font_setcurrent(h);
    FontScanBlock b;
    b.string = text.c_str();
    b.width = 0x7FFFFFFF;
    b.limit = int32_t(text.size());
    EXPECT_TRUE(font_scan_string(&b).ok());
    textstyle_release(&style).ignore();
    return b.width;
  }
  static std::string line_text(const LayoutFrame* f, int i) {
    const FrameLine& l = f->lines[size_t(i)];
    return f->text.substr(size_t(l.start), size_t(l.end - l.start));
  }
  // The line as shown: codes expanded, less skip and cut.
  static std::string shown_line(const LayoutFrame* f, int i) {
    const FrameLine& l = f->lines[size_t(i)];
    std::string s;
    for (int32_t o = l.start; o < l.end; ++o) {
      const unsigned char c = f->text[size_t(o)];
      s += frame_is_code(c) ? std::string(frame_code_text(c)) : std::string(1, char(c));
    }
    return s.substr(size_t(l.skip), s.size() - size_t(l.skip) - size_t(l.cut));
  }

  std::vector<LayoutFrame*> frames_;
};

}  // namespace frametest
