// Without a window system, as in a command-line tool, which links none: the
// platform's calls do what a process without windows can, and what must
// draw text says that it needs the desktop program instead of drawing less.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/metafile.h"
#include "platform/popup_menu.h"
#include "platform/window_system_calls.h"
#include "render/metafiles/emf_play.h"
#include "render/metafiles/emf_to_wmf.h"
#include "render/fonts/fonts.h"
#include "render/metafiles/wmf_play.h"

namespace QB_FILE_NS {

using Bytes = std::vector<uint8_t>;
// Unit scale, no shear and no offset, so a picture plays at the coordinates it was recorded with.
constexpr double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// A font of fixed measures, so that a picture with text can be recorded
// whatever fonts the machine has.
class FixedFont : public HostFont {
 public:
  FixedFont() {
    HostFontRequest r;
    r.face = "Nimbus Sans";
    r.pixel_height = 12;
    set_request(r);
    // Every code advances 6 pixels, which is what the offsets 0 and 6 for "Hi" in picture()
    // assume.
    for (int32_t& a : advances_) a = 6;
  }
  const std::string& family() const override { return family_; }
  int32_t ascent() const override { return 10; }
  int32_t descent() const override { return 3; }
  const int32_t* advances() const override { return advances_; }

 private:
  std::string family_ = "Nimbus Sans";
  int32_t advances_[kCodes];
};

// The rectangle is in both variants, so the two pictures differ by their text alone and a refusal
// to play one of them can be put down to that text.
Bytes picture(bool with_text) {
  MetafileRecorder recorder("Quillbase");
  recorder.fill_rect(PixelRect{0, 0, 40, 30}, 0x0000FF);
  if (with_text) {
    const FixedFont font;
    const int32_t offsets[2] = {0, 6};
    recorder.draw_glyphs(font, 4, 20, "Hi", offsets, 2, 0, 0);
  }
  return recorder.finish();
}

// Token and wording must both match, so a "NoWindows" error that fails to point the user to the
// desktop program does not pass.
bool says_it_needs_the_desktop_program(const Err& e) {
  return std::strcmp(e.token(), "NoWindows") == 0 && std::strstr(e.text(), "desktop program") != nullptr;
}

// The table emptied for one test, as a program without windows has it.
class NoWindowSystem : public ::testing::Test {
 protected:
  // The table is shared by the whole process, so it is saved before the empty one goes in. In the
  // other order TearDown would put back the empty table and later tests would run without a window
  // system.
  void SetUp() override {
    saved_ = window_system_calls();
    window_system_install(WindowSystemCalls{});
  }
  void TearDown() override { window_system_install(saved_); }

 private:
  WindowSystemCalls saved_;
};

}  // namespace QB_FILE_NS

using QB_FILE_NS::NoWindowSystem;

TEST_F(NoWindowSystem, TextInAPictureSaysItNeedsTheDesktopProgram) {
  using namespace QB_FILE_NS;
  EXPECT_FALSE(window_system_present());
  // Recording works here because FixedFont brings its own measures; the refusal has to come from
  // playing.
  const Bytes emf = picture(true);
  MetafileRecorder out("x");
  EXPECT_TRUE(says_it_needs_the_desktop_program(emf_play(emf.data(), uint32_t(emf.size()), &out, kIdentity)));
  // The same picture as a Windows metafile.
  Bytes wmf;
  // Converting the text needs no window system either. A failure stops the test, as there would be
  // no metafile to play.
  ASSERT_TRUE(emf_to_wmf(emf.data(), uint32_t(emf.size()), &wmf).ok());
  MetafileRecorder out2("x");
  EXPECT_TRUE(says_it_needs_the_desktop_program(wmf_play(wmf.data(), uint32_t(wmf.size()), &out2, kIdentity)));
}

TEST_F(NoWindowSystem, APictureWithoutTextStillPlays) {
  using namespace QB_FILE_NS;
  const Bytes emf = picture(false);
  MetafileRecorder out("x");
  EXPECT_TRUE(emf_play(emf.data(), uint32_t(emf.size()), &out, kIdentity).ok());
}

TEST_F(NoWindowSystem, AFontSaysItNeedsTheDesktopProgram) {
  FontHandle handle = 0;
  EXPECT_TRUE(QB_FILE_NS::says_it_needs_the_desktop_program(font_create("Homerton.Medium", 192, 192, 0, 0, &handle)));
  EXPECT_EQ(handle, 0);
}

TEST_F(NoWindowSystem, MeasuresAreTheStandardOnesAndNothingIsMade) {
  EXPECT_EQ(window_system_scrollbar_width(), 16);
  EXPECT_EQ(window_system_menu_bar_height(), 22);
  // Starting at -1 keeps the zeros expected below from being mere leftovers of the initialisation.
  int32_t x = -1, y = -1;
  EXPECT_FALSE(window_system_dialog_units(&x, &y));
  window_system_pointer(&x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(window_system_has_pointer());
  // Face and height are filled in, so the null font is not the answer to an empty request.
  HostFontRequest request;
  request.face = "Nimbus Sans";
  request.pixel_height = 12;
  EXPECT_EQ(host_font_create(request), nullptr);
  EXPECT_EQ(image_surface_create(10, 10), nullptr);
  EXPECT_EQ(host_window_create(HostWindow::Kind::kEditor, "", false, 1), nullptr);
}

TEST_F(NoWindowSystem, TheEventPumpRunsOnItsClockAndHearsAQuit) {
  EXPECT_TRUE(event_pump_run(0));
  EXPECT_TRUE(event_pump_run(1));
  // The quit is requested before the pump runs with -1, since nothing else in this test would end
  // that wait.
  event_pump_request_quit();
  EXPECT_FALSE(event_pump_run(-1)) << "a quit ends the wait at once";
  // The request must not outlast the test, or a later one that runs the pump could stop early.
  event_pump_reset_quit();
}

TEST_F(NoWindowSystem, AMessageWithNoWindowGoesToStandardErrorUnanswered) {
  ::testing::internal::CaptureStderr();
  const int chosen = window_system_message_box("Save the changes?", {"Save", "Discard"});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(chosen, -1) << "no choice, which every caller takes as declining";
  EXPECT_NE(said.find("Save the changes?"), std::string::npos);
}
