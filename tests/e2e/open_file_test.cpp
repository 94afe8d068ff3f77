// Opening a database: named on the command line, and through the start-up
// choice and the file dialogue; the database window owns the menu bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "e2e/harness.h"

namespace QB_FILE_NS {

TEST(OpenFile, AFileNamedOnTheCommandLineOpensInItsWindow) {
  e2e::Session s("open_command_line");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const std::vector<std::string> titles = d.frame_titles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].rfind("People", 0), 0u) << titles[0];
    EXPECT_EQ(d.menu_bar_id(), 826);  // the record view's bar
    EXPECT_FALSE(d.dialogue_open());  // no start-up choice
    d.snapshot("open_command_line.png");
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// A database opened, looked at and left without a change is not written:
// its bytes and its time stamp stay as they were (a read-only medium, a
// backup tool or a folder sorted by date would notice).
TEST(OpenFile, ADatabaseOpenedAndLeftWithoutAChangeIsNotWritten) {
  e2e::Session s("open_leave_unchanged");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const auto mtime = [&] {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  };
  const std::string before = bytes();
  const long long stamped = mtime();
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(bytes() == before) << "the file was rewritten";
  EXPECT_EQ(mtime(), stamped);
}

TEST(OpenFile, TheStartUpChoiceOpensAnExistingDatabaseThroughTheFileDialogue) {
  e2e::Session s("open_startup_existing");
  const std::string file = s.make_database("Towns.qb1", "Town,County\nLeeds,Yorkshire\n");
  const int status = s.run({}, [&](e2e::Driver& d) {
    d.wait_dialogue("Quillbase");
    // "Open an existing database" and "More files..." are chosen at first.
    d.press("OK");
    d.answer_file_dialogue(file);
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    EXPECT_EQ(d.frame_titles().at(0).rfind("Towns", 0), 0u);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// The opened window paints its record: the field's text shows on the page
// (a first update while the window was being placed once left the page's
// background over every frame).
TEST(OpenFile, TheOpenedWindowShowsTheRecordsText) {
  e2e::Session s("open_paints_record");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    const QImage shot(QString::fromStdString(d.snapshot("open_paints_record.png")));
    ASSERT_FALSE(shot.isNull());
    // Dark pixels of text right of the record tools (x > 140), in the top
    // part of the page where the frames stand.
    int dark = 0;
    for (int y = 50; y < std::min(shot.height(), 250); ++y)
      for (int x = 140; x < shot.width(); ++x)
        if (qGray(shot.pixel(x, y)) < 96) ++dark;
    EXPECT_GT(dark, 40) << "no text painted on the page";
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
}

// With a database open, its File menu still offers New and Open (with their
// keys), as the bar offers them with none open: a second database opens
// from it in a window of its own (the dialogue starting in the first one's
// folder), and New asks which kind of database.
TEST(OpenFile, AnOpenDatabasesFileMenuOpensAnotherAndStartsANewOne) {
  e2e::Session s("open_from_open");
  const std::string first = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const std::string second = s.make_database("Towns.qb1", "Town,County\nLeeds,Yorkshire\n");
  std::vector<std::string> file_menu, titles;
  std::string new_box, start_folder;
  const int status = s.run({first}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    file_menu = d.menu_texts("File");
    d.menu("File > Open...");
    d.wait_until("the open dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    start_folder = d.on_main([] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      return box ? box->directory().absolutePath().toStdString() : std::string();
    });
    d.answer_file_dialogue(second);
    d.wait_until("the second window", [] { return e2e::document_windows() == 2; });
    titles = d.frame_titles();
    d.menu_by_keys("File > New...");
    new_box = d.wait_dialogue("");
    d.key(Qt::Key_Escape);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
  });
  EXPECT_EQ(status, 0);
  ASSERT_GE(file_menu.size(), 3u);
  EXPECT_EQ(file_menu[0], "New...");
  EXPECT_EQ(file_menu[1], "Open...");
  EXPECT_EQ(file_menu[2], "-");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) { return t.rfind("Towns", 0) == 0; }));
  EXPECT_FALSE(new_box.empty());
  // The dialogue starts in the open database's folder, not the program's.
  EXPECT_EQ(start_folder, QFileInfo(QString::fromStdString(s.root())).absoluteFilePath().toStdString());
}

// The open dialogue's Type column names the program's own files by its
// names for their types, where the window system knows them not.
TEST(OpenFile, TheOpenDialogueNamesTheTypeOfADatabaseFile) {
  e2e::Session s("open_type_column");
  const std::string first = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\n");
  const std::string second = s.make_database("Towns.qb1", "Town,County\nLeeds,Yorkshire\n");
  std::string type;
  const int status = s.run({first}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Open...");
    d.wait_until("the open dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    // The folder's files come in on a thread of their own.
    const QString path = QString::fromStdString(second);
    auto row_type = [path] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      auto* model = box ? box->findChild<QFileSystemModel*>() : nullptr;
      if (!model) return std::string();
      const QModelIndex at = model->index(path);
      return at.isValid() ? model->data(at.siblingAtColumn(2)).toString().toStdString() : std::string();
    };
    d.wait_until("the file listed", [&] { return !row_type().empty(); });
    type = d.on_main(row_type);
    d.snapshot("open_type_column.png");
    d.key(Qt::Key_Escape);
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(type, "Database");
}


// The open box lists each file's size, type and date whole: every detail
// column is at least as wide as its widest text, the name taking the rest.
TEST(OpenFile, TheOpenBoxShowsEachFilesSizeTypeAndDateWhole) {
  e2e::Session s("open_box_details");
  const std::string file = s.make_database("People.qb1", "Name,Town\nAnn,Leeds\nBob,York\n");
  s.make_database("Towns.qb1", "Town,County\nLeeds,Yorkshire\n");
  std::string cut;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.menu("File > Open...");
    d.wait_until("the open dialogue", [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
    const auto list = [] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      return box ? box->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    };
    d.wait_until("the files listed", [&] {
      QTreeView* l = list();
      return l && l->model() && l->model()->rowCount(l->rootIndex()) >= 2;
    });
    d.settle();
    cut = d.on_main([&] {
      std::string out;
      QTreeView* l = list();
      if (!l) return std::string("no list");
      l->doItemsLayout();
      QHeaderView* header = l->header();
      for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) continue;
        // A cell's text has the item's margins on both sides.
        const int margins = 2 * (l->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, l) + 1);
        for (int row = 0; row < l->model()->rowCount(l->rootIndex()); ++row) {
          const QString text = l->model()->index(row, column, l->rootIndex()).data().toString();
          const int needed = l->fontMetrics().horizontalAdvance(text) + margins;
          if (header->sectionSize(column) < needed)
            out += text.toStdString() + ":" + std::to_string(header->sectionSize(column)) + "<" +
                   std::to_string(needed) + ",";
        }
      }
      return out;
    });
    d.key(Qt::Key_Escape);
    d.wait_until("the box closed", [] { return e2e::front_dialogue() == nullptr; });
    d.menu("File > Exit");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(cut, "") << "columns narrower than their texts";
}

}  // namespace QB_FILE_NS
