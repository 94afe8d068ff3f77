// Suspending the windows on a file around a layout save, and the requests
// of other stations that do the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbwindows/views/document_window.h"
#include "dbwindows/views/window_suspend.h"

namespace QB_FILE_NS {

// Both a record and a control for the fakes: lines and releases collect what was called, while
// browse and close_on_switch are set by a test to steer the answers.
struct Log {
  std::vector<std::string> lines;
  int releases = 0;
  int32_t browse = 1;
  DocumentWindow* close_on_switch = nullptr;
};
// The fakes capture nothing, so they reach the running test's log through this pointer. It is
// valid between SetUp and TearDown.
Log* g_log = nullptr;

class WindowSuspend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before any fake goes in, so that TearDown can restore the real calls, including those
    // that single tests replace later.
    saved_ = suspend_calls();
    log_ = Log();
    g_log = &log_;
    SuspendCalls& c = suspend_calls();
    c.release_view = [](DocumentViewData* v) {
      ++g_log->releases;
      g_log->lines.push_back(std::string("release ") + v->file_name);
      return Err();
    };
    c.reselect_layout = [](DocumentWindow*, int32_t* browse) {
      *browse = g_log->browse;
      return Err();
    };
    // Stands in for changing what a window shows. It logs the kind asked for, which may be -1, and
    // stores the kind that results, so tests can check the request and the outcome separately.
    c.switch_kind = [](DocumentWindow* w, int32_t kind) {
      g_log->lines.push_back("switch " + std::to_string(kind));
      // Closes the window in the middle of a resume and hands back the error. It has to return
      // here, because w no longer exists and the next line would write to it.
      if (w == g_log->close_on_switch) return dbwin_close(w, err_make(1, "Reopen"));
      w->view_kind = kind == -1 ? g_log->browse : kind;  // -1: the layout's browse mode
      return Err();
    };
    c.notify_others = [](const char* file, int32_t mode) {
      g_log->lines.push_back("notify " + std::to_string(mode));
      return Err();
    };
    // An error adds its token to the line, as in "reply 9 42 Locked3"; a success leaves station
    // and code alone.
    c.reply = [](int32_t station, int32_t code, const Err& result) {
      g_log->lines.push_back("reply " + std::to_string(station) + " " + std::to_string(code) +
                             (result ? std::string(" ") + result.token() : ""));
    };
  }
  // The windows are closed while the fakes and the log are still in place, in case closing calls
  // them. The pointer to the log is dropped last.
  void TearDown() override {
    while (dbwin_first()) dbwin_close(dbwin_first(), Err()).ignore();
    suspend_calls() = saved_;
    g_log = nullptr;
  }
  // Opens a window on a file without going through a real layout. With share given, the new window
  // uses that view, which already has its file name, so the name is written just for a view of its
  // own.
  DocumentWindow* window(const char* file, int32_t kind, DocumentViewData* share = nullptr) {
    DocumentWindow* w = nullptr;
    EXPECT_FALSE(dbwin_create(kind, nullptr, false, share, file, &w));
    if (!share) std::snprintf(w->view->file_name, sizeof w->view->file_name, "%s", file);
    w->view_kind = w->restore_kind = kind;
    return w;
  }
  SuspendCalls saved_;
  Log log_;
};

// File names match without regard to case: "/d/shop" reaches windows opened as "/d/Shop" and
// "/D/SHOP", but not "/d/Other".
TEST_F(WindowSuspend, AllWindowsOnTheFileAndASharedViewOnce) {
  DocumentWindow* a = window("/d/Shop", 2);
  DocumentWindow* b = window("/d/Shop", 1, a->view);
  DocumentWindow* other = window("/d/Other", 1);
  DocumentWindow* c = window("/D/SHOP", 3);
  ASSERT_FALSE(dbwin_layout_save_suspend("/d/shop"));
  EXPECT_TRUE(dbwin_file_suspended("/D/Shop"));
  EXPECT_TRUE(a->suspended && b->suspended && c->suspended);
  EXPECT_FALSE(other->suspended);
  EXPECT_EQ(log_.releases, 2);  // a's view (shared with b) and c's
  EXPECT_TRUE(a->view->suspended);
  // The suspend has logged its releases, so the log is emptied to make its first line belong to
  // the resume. Others must be notified before any window is switched back.
  log_.lines.clear();
  ASSERT_FALSE(dbwin_layout_save_resume("/d/shop", Err()));
  EXPECT_FALSE(a->suspended || b->suspended || c->suspended || a->view->suspended);
  EXPECT_FALSE(dbwin_file_suspended("/d/shop"));
  EXPECT_EQ(log_.lines.front(), "notify 3");
}

// One window that cannot be suspended spoils the whole request. The other window, its view and the
// file's mark must all end up not suspended, whatever was done before the refusal.
TEST_F(WindowSuspend, RefusalsResumeEveryWindow) {
  struct Case {
    int32_t kind;
    int editing, new_record, changed;
    const char* token;
  } cases[] = {
      {-1, 0, 0, 0, "BadSus1"},
      {1, 1, 0, 0, "Locked3"},  // an existing record being edited
      {1, 1, 1, 1, "Locked3"},  // a new record with changes
  };
  for (const Case& k : cases) {
    DocumentWindow* fine = window("/d/Shop", 2);
    DocumentWindow* busy = window("/d/Shop", k.kind);
    busy->view->editing = k.editing;
    busy->view->new_record = k.new_record;
    busy->view->edited[0] = k.changed;
    Err e = dbwin_layout_save_suspend("/d/Shop");
    ASSERT_TRUE(e.is_error());
    EXPECT_STREQ(e.token(), k.token);
    EXPECT_FALSE(fine->suspended || busy->suspended || fine->view->suspended);
    EXPECT_FALSE(dbwin_file_suspended("/d/Shop"));
    // A refusal must leave the user's editing as it was.
    EXPECT_EQ(busy->view->editing, k.editing);
    // Both windows are closed before the next row, or the busy one would make that row's suspend
    // fail for the wrong reason.
    dbwin_close(fine, Err()).ignore();
    dbwin_close(busy, Err()).ignore();
  }
}

// Differs from the refused new record above in that no field is marked as edited. There is nothing
// to lose, so the record is given up and the suspend goes ahead.
TEST_F(WindowSuspend, AnUntouchedNewRecordIsDropped) {
  DocumentWindow* w = window("/d/Shop", 1);
  w->view->editing = 1;
  w->view->new_record = 1;
  ASSERT_FALSE(dbwin_layout_save_suspend("/d/Shop"));
  EXPECT_EQ(w->view->new_record, 0);
  ASSERT_FALSE(dbwin_layout_save_resume("/d/Shop", Err()));
}

// Three users of the file against two known ones is enough to refuse, even though the window
// itself could be suspended.
TEST_F(WindowSuspend, AFileBeingMergedRefuses) {
  DocumentWindow* w = window("/d/Shop", 1);
  suspend_calls().file_users = [](const char*) { return 3; };
  suspend_calls().known_users = [](const char*) { return 2; };
  Err e = dbwin_layout_save_suspend("/d/Shop");
  EXPECT_STREQ(e.token(), "BadSus2");
  EXPECT_FALSE(w->suspended);
}

TEST_F(WindowSuspend, ResumedKindsFollowTheLayoutAndSurviveClosingWindows) {
  DocumentWindow* one = window("/d/Shop", 1);
  DocumentWindow* lost = window("/d/Shop", 2);
  DocumentWindow* design = window("/d/Shop", 0);
  DocumentWindow* record_kind = window("/d/Shop", 5);
  ASSERT_FALSE(dbwin_layout_save_suspend("/d/Shop"));
  // Changed between suspend and resume, as a save would do. The window of kind 1 therefore comes
  // back as 2, while the design window, kind 0, stays 0.
  log_.browse = 2;  // the save changed the layout to all records
  log_.close_on_switch = lost;
  // The window in lost closes itself while the resume is going through the windows. The resume
  // must not touch it again, must still finish the others, and reports the error at the end.
  Err e = dbwin_layout_save_resume("/d/Shop", Err());
  EXPECT_STREQ(e.token(), "Reopen");
  EXPECT_FALSE(dbwin_is_window(lost));
  EXPECT_EQ(one->view_kind, 2);
  EXPECT_EQ(design->view_kind, 0);
  // The record kind asked for the layout's own mode.
  EXPECT_NE(std::find(log_.lines.begin(), log_.lines.end(), "switch -1"), log_.lines.end());
  EXPECT_EQ(record_kind->view_kind, 2);
  EXPECT_FALSE(one->suspended || design->suspended || record_kind->suspended);
  // A failed save keeps its error, and the windows show what they showed.
  ASSERT_FALSE(dbwin_layout_save_suspend("/d/Shop"));
  // The error passed in comes back as the result even though the windows themselves resume without
  // trouble.
  e = dbwin_layout_save_resume("/d/Shop", err_make(1, "Locked3"));
  EXPECT_STREQ(e.token(), "Locked3");
  EXPECT_FALSE(one->suspended);
}

// Queueing and serving are separate steps: both requests wait until the idle call serves them, and
// mode -1 suspends the windows. Mode -2, served directly, resumes them.
TEST_F(WindowSuspend, RequestsOfOtherStationsAreAnswered) {
  DocumentWindow* w = window("/d/Shop", 1);
  dbwin_queue_suspend_request(7, "/d/Shop", -1);
  dbwin_queue_suspend_request(7, "/d/Shop", -4);
  EXPECT_EQ(dbwin_suspend_requests_waiting(), 2);
  uint32_t due = 0;
  ASSERT_FALSE(dbwin_suspend_idle(nullptr, &due));
  EXPECT_TRUE(w->suspended);
  EXPECT_TRUE(dbwin_file_suspended("/d/Shop"));
  dbwin_queue_suspend_request(7, "/d/Shop", -2);
  ASSERT_FALSE(dbwin_serve_suspend_requests());
  EXPECT_FALSE(w->suspended);
  EXPECT_EQ(dbwin_suspend_requests_waiting(), 0);
  std::vector<std::string> replies;
  // rfind with position 0 matches at the start of the line alone, so this keeps the replies and
  // leaves out the release, notify and switch lines logged between them.
  for (const std::string& l : log_.lines)
    if (l.rfind("reply", 0) == 0) replies.push_back(l);
  EXPECT_EQ(replies, (std::vector<std::string>{"reply 7 40", "reply 7 41", "reply 7 42", "reply 7 41", "reply 7 42"}));
  // A refused request answers with the error.
  w->view->editing = 1;
  log_.lines.clear();
  dbwin_queue_suspend_request(9, "/d/Shop", -1);
  Err e = dbwin_serve_suspend_requests();
  EXPECT_STREQ(e.token(), "Locked3");
  EXPECT_EQ(log_.lines.back(), "reply 9 42 Locked3");
  EXPECT_FALSE(dbwin_file_suspended("/d/Shop"));
}

// Any other mode is a record change made at another station: the windows
// on that file apply their cursors' pending changes, nothing is answered
// and nothing is suspended.
TEST_F(WindowSuspend, ARecordChangeOfAnotherStationReachesTheWindowsOnItsFile) {
  DocumentWindow* a = window("/d/Shop", 1);
  DocumentWindow* b = window("/D/SHOP", 2);
  DocumentWindow* other = window("/d/Other", 1);
  // Static so that the lambda below can use it without a capture. It outlives the test for the
  // same reason, hence the clear.
  static std::vector<DocumentWindow*> applied;
  applied.clear();
  suspend_calls().apply_position_changes = [](DocumentWindow* w) {
    applied.push_back(w);
    return Err();
  };
  for (int32_t mode : {0, 5, 0x10003}) {
    applied.clear();
    log_.lines.clear();
    dbwin_queue_suspend_request(7, "/d/shop", mode);
    ASSERT_FALSE(dbwin_serve_suspend_requests()) << mode;
    // Both lists are sorted because the order in which windows are visited is not part of what is
    // promised. The comparison still catches a window missed or applied twice.
    std::sort(applied.begin(), applied.end());
    std::vector<DocumentWindow*> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(applied, expected) << mode;
    // An empty log shows that no reply, notification, release or switch took place.
    EXPECT_TRUE(log_.lines.empty()) << mode << ": " << (log_.lines.empty() ? "" : log_.lines[0]);
    EXPECT_FALSE(a->suspended || b->suspended || other->suspended) << mode;
  }
  // A window that fails to apply its changes: the error is the request's.
  suspend_calls().apply_position_changes = [](DocumentWindow*) { return err_make(1, "Locked3"); };
  dbwin_queue_suspend_request(7, "/d/Shop", 9);
  Err e = dbwin_serve_suspend_requests();
  EXPECT_STREQ(e.token(), "Locked3");
  // The failed request has left the queue all the same, so it is not tried again on the next call.
  EXPECT_EQ(dbwin_suspend_requests_waiting(), 0);
}

}  // namespace
