// The file information box of a database window: what it shows of the
// window's file, and its Close button.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "design_menus_fixture.h"
#include "desktop/core/submenu_dbox.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "host/text/messages.h"
#include "platform/host_window.h"
#include "shell/dialogues/file_info_box.h"
#include "shell/dialogues/info_box.h"
#include "storage/handles/database_handle.h"

namespace QB_FILE_NS {

class FileInfoBox : public DesignMenus {
 public:
  // The boxes are made from the templates the program loads at start-up.
  void SetUp() override {
    DesignMenus::SetUp();
    if (!template_named("fileInfo")) {
      ASSERT_TRUE(templates_load_all(1).ok());
    }
  }
  std::string text(int32_t icon) { return wimp_get_icon_text(fileinfo_window(), icon); }
  // A click with `buttons` on the box's Close; whether the box took it.
  static int click_close(int32_t buttons) {
    WimpEvent click;
    click.word[0] = wimp::kMouseClick;
    click.word[3] = buttons;
    click.word[4] = int32_t(fileinfo_window());
    click.word[5] = kFileInfoClose;
    int claimed = 0;
    EXPECT_TRUE(fileinfo_event(&click, nullptr, &claimed).ok());
    return claimed;
  }
};

TEST_F(FileInfoBox, ShowsTheWindowsFileAndClosesOnClose) {
  SubmenuRecord record;
  const int32_t path[1] = {-1};
  const Err opened = fileinfo_open(nullptr, path, w_, &record);
  ASSERT_TRUE(opened.ok()) << opened.text();
  ASSERT_NE(fileinfo_window(), 0);
  EXPECT_EQ(record.window, fileinfo_window());
  EXPECT_EQ(text(kFileInfoName), std::string(w_->view->file_name));
  EXPECT_EQ(text(kFileInfoModified), "No");
  EXPECT_EQ(text(kFileInfoType), "Database");
  FILE* f = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(text(kFileInfoSize), std::to_string(std::ftell(f)));
  std::fclose(f);
  EXPECT_EQ(text(kFileInfoDate).size(), std::string("12:34:56 01-Jan-2026").size()) << text(kFileInfoDate);
  const uint32_t version = w_->view->handle->file->header.version;
  EXPECT_EQ(text(kFileInfoVersion), version > 24 ? "Quillbase 2" : "Quillbase 1");

  // What the user sees.
  ASSERT_TRUE(wimp_open_window_at(fileinfo_window(), kPlaceScreenCentre).ok());
  QApplication::processEvents();
  HostWindow* host = window_host(fileinfo_window());
  ASSERT_NE(host, nullptr);
  const std::string picture = std::string(QB_WINSHOTS) + "/file_info_box.png";
  ASSERT_TRUE(host->save_image(picture.c_str()));
  EXPECT_GT(QImage(QString::fromStdString(picture)).width(), 100);

  // A window with changes says so; a scrambled file's type says so.
  w_->view->modified = 1;
  const uint32_t old_version = w_->view->handle->file->header.version;
  w_->view->handle->file->header.version = 27;
  ASSERT_TRUE(fileinfo_open(nullptr, path, w_, &record).ok());
  EXPECT_EQ(text(kFileInfoModified), "Yes");
  EXPECT_EQ(text(kFileInfoType), "Database (S)");
  EXPECT_EQ(text(kFileInfoVersion), "Quillbase 2");
  w_->view->handle->file->header.version = old_version;
  w_->view->modified = 0;

  // Adjust on Close does nothing; select closes the box.
  EXPECT_EQ(click_close(1), 0);
  EXPECT_NE(fileinfo_window(), 0);
  EXPECT_EQ(click_close(4), 1);
  EXPECT_EQ(fileinfo_window(), 0);
}

TEST_F(FileInfoBox, TheFileMenusEntriesOpenIt) {
  ASSERT_TRUE(fileinfo_attach_entries().ok());
  const uint32_t record = menu_get_dbox(E("FDinfo"));
  ASSERT_TRUE(fileinfo_attach_entries().ok());
  EXPECT_EQ(menu_get_dbox(E("FDinfo")), record) << "attached once";
  for (const char* name : {"FDinfo", "FLinfo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(menu_kind(E(name)), kMenuDialogue);
    EXPECT_NE(menu_get_dbox(E(name)), 0u);
  }
}

// The icon bar menu's "Info": the program's name and version.
TEST_F(FileInfoBox, TheProgramsInformationBox) {
  ASSERT_TRUE(infobox_attach_entry().ok());
  EXPECT_EQ(menu_kind(E("Info")), kMenuDialogue);
  SubmenuRecord record;
  const int32_t path[1] = {-1};
  ASSERT_TRUE(infobox_open(nullptr, path, nullptr, &record).ok());
  const WindowHandle box = infobox_window();
  ASSERT_NE(box, 0);
  EXPECT_EQ(record.window, box);
  EXPECT_STREQ(wimp_get_icon_text(box, kInfoBoxName), msgs_lookup("Tit2"));
  EXPECT_STREQ(wimp_get_icon_text(box, kInfoBoxVersion), msgs_lookup("version"));
  ASSERT_TRUE(wimp_open_window_at(box, kPlaceScreenCentre).ok());
  QApplication::processEvents();
  HostWindow* host = window_host(box);
  ASSERT_NE(host, nullptr);
  const std::string picture = std::string(QB_WINSHOTS) + "/program_info_box.png";
  ASSERT_TRUE(host->save_image(picture.c_str()));
  EXPECT_GT(QImage(QString::fromStdString(picture)).width(), 100);
}


// A file whose path is longer than the Name field shows the end of the
// path, its own name, as the field shows that name alone: the right part of
// the field is the same picture either way.
TEST_F(FileInfoBox, ALongPathShowsItsEndInTheNameField) {
  const std::string dir =
      std::string(QB_TEST_TMP) + "/a_folder_with_a_rather_long_name_for_the_box/and_another_level_below_it";
  std::filesystem::create_directories(dir);
  const std::string leaf = "stock_kept_here.qb1";
  const std::string path = dir + "/" + leaf;
  ASSERT_EQ(std::rename(path_.c_str(), path.c_str()), 0) << path;
  close_windows();
  start_desktop();
  open(path);
  SubmenuRecord record;
  const int32_t at[1] = {-1};
  ASSERT_TRUE(fileinfo_open(nullptr, at, w_, &record).ok());
  ASSERT_EQ(text(kFileInfoName), path);
  ASSERT_TRUE(wimp_open_window_at(fileinfo_window(), kPlaceScreenCentre).ok());
  run_events();
  HostWindow* host = window_host(fileinfo_window());
  ASSERT_NE(host, nullptr);
  const std::string picture = std::string(QB_WINSHOTS) + "/file_info_long_path.png";
  ASSERT_TRUE(host->save_image(picture.c_str()));
  const QImage whole(QString::fromStdString(picture));
  ASSERT_TRUE(window_set_icon_text(fileinfo_window(), kFileInfoName, leaf.c_str()).ok());
  run_events();
  const std::string alone_picture = std::string(QB_WINSHOTS) + "/file_info_leaf_only.png";
  ASSERT_TRUE(host->save_image(alone_picture.c_str()));
  const QImage alone(QString::fromStdString(alone_picture));
  ASSERT_EQ(whole.size(), alone.size());
  // The Name field is x 208..640, y -60..-20 of the work area (680 by 380
  // units, the picture's size).  Its right part, inside the border, holds
  // the end of the name (glyph edges may fall a part of a pixel apart: a
  // pixel differs when its grey differs by more than 96 of 255); its left
  // part differs.  Where the text is scrolled to its end depends on the
  // whole path's width, which depends on where the tests run, so the end
  // may also lie a whole pixel apart: a pixel of the long path's picture
  // matches when the other picture has its grey at or beside it.
  const double sx = whole.width() / 680.0, sy = whole.height() / 380.0;
  const auto px = [&](int units) { return int(units * sx); };
  const auto apart_even_beside = [&](int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
      if (std::abs(qGray(whole.pixel(x, y)) - qGray(alone.pixel(x + dx, y))) <= 96) return false;
    return true;
  };
  int differ_right = 0, differ_left = 0, ink_right = 0;
  for (int y = int(24 * sy) + 1; y < int(56 * sy); ++y) {
    for (int x = px(440); x < px(630); ++x) {
      differ_right += apart_even_beside(x, y);
      ink_right += qGray(whole.pixel(x, y)) < 96;
    }
    for (int x = px(216); x < px(300); ++x)
      differ_left += std::abs(qGray(whole.pixel(x, y)) - qGray(alone.pixel(x, y))) > 96;
  }
  EXPECT_LE(differ_right, 20) << "the file's own name ends the field";
  EXPECT_GT(ink_right, 40) << "text is drawn there";
  EXPECT_GT(differ_left, 0) << "the start of the path is in front of it";
  EXPECT_EQ(click_close(4), 1);
  EXPECT_EQ(fileinfo_window(), 0);
  close_windows();
  ASSERT_EQ(std::rename(path.c_str(), path_.c_str()), 0);
}

}  // namespace QB_FILE_NS
