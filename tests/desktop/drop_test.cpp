// Files dropped from the file manager on the program's windows, on Qt's
// offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

#include "desktop/core/coords.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/transfer.h"
#include "desktop/core/transfer_messages.h"
#include "host/files/file_ops.h"
#include "host/services/upcalls.h"
#include "qt_window_support.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

using testsupport::area_named;
using testsupport::EventLog;

// The two helpers share one pattern: drop() delivers the Qt events, and boxes_of_refused_drop()
// wraps it with an event log and an error box hook for paths that must not get through.
class DropTest : public testsupport::QtWindowTest {
 protected:
  // Drags the URLs into the window's client area and drops them at (x, y)
  // client pixels (the window system gives the drop to the widget that
  // took the drag when it entered).
  static void drop(QAbstractScrollArea* area, const QList<QUrl>& urls, int x, int y) {
    // Both events hold a pointer to this object. sendEvent delivers before it returns, so a local
    // one lives long enough.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area->viewport(), &enter);
    QDropEvent e(QPointF(x, y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area->viewport(), &e);
  }
  static QUrl file(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

  // Drops a file that must be refused: no message goes out; the texts of
  // the boxes shown.
  std::vector<std::string> boxes_of_refused_drop(const std::string& path) {
    const WindowHandle w = make("controls");
    open(w);
    EventLog log;
    EXPECT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log).ok());
    // The hook below captures this vector by reference, so the old hook must be back in place
    // before the function returns.
    std::vector<std::string> shown;
    ErrorBoxHook old = set_error_box_hook([&](const std::string& t) { shown.push_back(t); });
    drop(area_named("IDD_CONTROLS"), {file(path)}, 10, 10);
    set_error_box_hook(old);
    EXPECT_TRUE(log.of(wimp::kUserMessage).empty());
    return shown;
  }

  TestDir dir_{"desktop_drop"};
};

TEST_F(DropTest, OfThreeDroppedFilesOnlyTheFirstArrivesAsADataLoadAtTheDropPoint) {
  // The four bytes and the type 0xDFE come back below as the message's estimate and type.
  // ASSERT_FALSE passes when the call returns no error.
  for (const char* leaf : {"First", "Second", "Third"})
    ASSERT_FALSE(windfile_save_typed(dir_.path(leaf).c_str(), 0xDFE, "a,b\n", 4));
  for (const char* window : {"controls", "Editor"}) {
    const WindowHandle w = make(window);
    open(w);
    EventLog log;
    ASSERT_TRUE(wind_register_event_handler(w, nullptr, nullptr, EventLog::record, &log).ok());
    QAbstractScrollArea* area = area_named(window == std::string("Editor") ? "IDD_EDITOR" : "IDD_CONTROLS");
    ASSERT_NE(area, nullptr) << window;
    // A stale type is planted here; the drop must set it back to -1, and the file's own 0xDFE must
    // go into the message.
    shell_standin::record().open_file_type = 0xC27;
    // The web address comes first to show that a URL with no local file is passed over and doesn't
    // count as the first file.
    drop(area, {QUrl("https://example.org/page"), file(dir_.path("First")), file(dir_.path("Second")),
                file(dir_.path("Third"))},
         40, 30);
    const std::vector<WimpEvent> loads = log.of(wimp::kUserMessage);
    ASSERT_EQ(loads.size(), 1u) << window;
    const WimpEvent& m = loads[0];
    EXPECT_EQ(xfer::action_of(&m), xfer::kDataLoad);
    EXPECT_EQ(std::string(xfer::bytes(&m) + xfer::kName), dir_.path("First"));
    // Clearing the two low bits keeps the size a multiple of four: a path of 21 characters gives
    // 73, which becomes 72.
    EXPECT_EQ(xfer::size_of(&m), static_cast<int32_t>((dir_.path("First").size() + 52) & ~size_t{3}));
    EXPECT_EQ(xfer::get(&m, xfer::kWindow), w);
    EXPECT_EQ(xfer::get(&m, xfer::kIcon), -1);
    EXPECT_EQ(xfer::get(&m, xfer::kEstimate), 4);
    EXPECT_EQ(xfer::get(&m, xfer::kType), 0xDFE);
    EXPECT_EQ(xfer::your_ref_of(&m), 0);
    // The drop was given in client pixels, so the client area's screen origin is added before the
    // conversion to OS units.
    const PixelRect client = window_host(w)->client_rect();
    int32_t x = 0, y = 0;
    screen_point_to_os(client.left + 40, client.top + 30, &x, &y);
    EXPECT_EQ(xfer::get(&m, xfer::kX), x) << "the drop point in OS units";
    EXPECT_EQ(xfer::get(&m, xfer::kY), y);
    EXPECT_EQ(shell_standin::record().open_file_type, -1) << "a drop opens files by their own type";
    // The handler holds the address of this round's log, so the window goes before the log leaves
    // scope.
    ASSERT_FALSE(wind_delete_window(w));
  }
}

TEST_F(DropTest, AFileWhoseNameLatin1CannotHoldIsRefusedWithAClearError) {
  const std::string name = dir_.path("\xE2\x82\xAC-rates");  // the euro sign: not in Latin-1
  // A directory is enough here, as the refusal depends on the name and not on any contents.
  ASSERT_FALSE(fs_posix()->make_dir(name));
  const std::vector<std::string> shown = boxes_of_refused_drop(name);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("cannot use this file name"), std::string::npos);
}

TEST_F(DropTest, AFileWhosePathAMessageCannotHoldIsRefusedNotCut) {
  std::string path = dir_.root();
  // Each turn adds 41 characters and makes that directory inside the last one. The loop ends with
  // a path already over the limit, while every single name stays short enough for the file system.
  while (path.size() <= xfer::kMaxOpenPath) {
    path += "/" + std::string(40, 'd');
    ASSERT_FALSE(fs_posix()->make_dir(path));
  }
  path += "/Orders";
  ASSERT_FALSE(windfile_save_typed(path.c_str(), 0xC27, "x", 1));
  // The file really exists, so its length is what gets it refused. Comparing the whole vector also
  // proves that just one box was shown.
  EXPECT_EQ(boxes_of_refused_drop(path), (std::vector<std::string>{"Buffer overflow"}));
}

}  // namespace
