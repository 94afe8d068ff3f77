// The questions of running a search: "NullSrch" and "NoCards", and the
// kind a query opens in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbwindows/document_window.h"
#include "host/upcalls.h"
#include "recordviews/search_run.h"

namespace QB_FILE_NS {

// Runs the two search questions against hooks that record each message and give a preset answer,
// then checks the returned status and which pending-work call was made. The fixture clears the
// shared record and installs the hooks before each of its tests, and puts them back afterwards.
// The query kind test needs none of this.
struct Asked {
  std::vector<std::string> questions;
  // The index of the button to press: the tests use 0 for yes and 1 for no, so -1 is neither.
  int answer = -1;
  int applied = 0, dropped = 0;
};
Asked g_asked;

class SearchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_asked = Asked();
    old_ = set_question_box_hook([](const std::string& m, const std::vector<std::string>&) {
      g_asked.questions.push_back(m);
      return g_asked.answer;
    });
    search_run_calls().apply_pending = [](DocumentWindow*) {
      ++g_asked.applied;
      return Err();
    };
    search_run_calls().drop_pending = [](DocumentWindow*) {
      ++g_asked.dropped;
      return Err();
    };
  }
  void TearDown() override {
    set_question_box_hook(old_);
    search_run_calls() = SearchRunCalls();
  }
  QuestionBoxHook old_;
};

TEST_F(SearchRun, NullSearchAnsweredNoLeavesTheViewAndAnswersOne) {
  DocumentWindow w;  // no view: nothing may be touched
  g_asked.answer = 1;
  const Err e = dbview_null_search(&w);
  EXPECT_EQ(e.status_code(), 1);
  ASSERT_EQ(g_asked.questions.size(), 1u);
  EXPECT_NE(g_asked.questions[0].find("haven't typed anything"), std::string::npos);
  EXPECT_EQ(g_asked.dropped, 0);
}

TEST_F(SearchRun, NoCardsYesKeepsThePatternsNoShowsTheEmptyResult) {
  DocumentWindow w;
  g_asked.answer = 0;
  EXPECT_EQ(dbview_no_cards(&w, 0).status_code(), 1);
  EXPECT_EQ(g_asked.applied, 0);
  g_asked.answer = 1;
  EXPECT_TRUE(dbview_no_cards(&w, 0).ok());
  EXPECT_EQ(g_asked.applied, 1);
  // The answer is still 1, but three records return before the box, so the question count stays at
  // two.
  EXPECT_TRUE(dbview_no_cards(&w, 3).ok());
  EXPECT_EQ(g_asked.questions.size(), 2u) << "a result with records asks nothing";
}

TEST(SearchKinds, TheRelationshipsItemOpensInKindNine) {
  EXPECT_EQ(dbview_query_kind(5, kRelationshipsItem), 9);
  EXPECT_EQ(dbview_query_kind(1, kRelationshipsItem), 9);
  // For an ordinary item 9 becomes 8 and 1 becomes 5, while 4 is kept.
  EXPECT_EQ(dbview_query_kind(9, 0x10002), 8);
  EXPECT_EQ(dbview_query_kind(4, 0x10002), 4);
  EXPECT_EQ(dbview_query_kind(1, 0x10002), 5);
}

}  // namespace
