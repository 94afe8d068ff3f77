// Selection ownership: only new claims are announced, our own claims are
// ignored, another task's claim gives up what it names, and the names that
// saved data takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_support.h"
#include "dbwindows/views/selection_owner.h"
#include "host/clipboard/pastebuf.h"
#include "layouts/model/layout_object.h"

namespace QB_FILE_NS {

// The fakes in SetUp are lambdas that capture nothing, so they record into these two globals:
// entity bits that were broadcast here, and local give-up actions in g_done.
std::vector<uint32_t> g_sent;
std::vector<std::string> g_done;

class Selection : public ::testing::Test {
 protected:
  // Selection state is global, so it is reset before and after a test. TearDown also puts a
  // default SelectionCalls back, or later tests would still run these fakes.
  void SetUp() override {
    selection_reset();
    g_sent.clear();
    g_done.clear();
    SelectionCalls& c = selection_calls();
    c.broadcast = [](int32_t* m) -> Err {
      // A claim message is six 32-bit words, hence the length 24 in word 0. Word 4 holds the
      // message code and word 5 the entities claimed.
      EXPECT_EQ(m[0], 24);
      EXPECT_EQ(m[4], kMessageClaimEntity);
      g_sent.push_back(uint32_t(m[5]));
      return Err();
    };
    c.remove_caret = [] { g_done.push_back("remove caret"); };
    c.clear_selection = [](WindowRecord*) { g_done.push_back("clear selection"); };
    c.clear_text_selection = [](LayoutFrame*) { g_done.push_back("clear text"); };
  }
  void TearDown() override {
    selection_calls() = SelectionCalls();
    selection_reset();
  }
  ChainHolder chain_;
};

// The second claim repeats the first and sends nothing. The third names caret and selection, but
// the selection is already held, so its broadcast carries the caret bit alone.
TEST_F(Selection, OnlyNewClaimsAreAnnounced) {
  ASSERT_TRUE(selection_set_current(kEntitySelection, chain_.chain, nullptr, 0).ok());
  ASSERT_TRUE(selection_set_current(kEntitySelection, chain_.chain, nullptr, 0).ok());
  ASSERT_TRUE(selection_set_current(kEntityCaret | kEntitySelection, chain_.chain, nullptr, 0).ok());
  EXPECT_EQ(g_sent, (std::vector<uint32_t>{kEntitySelection, kEntityCaret}));
  EXPECT_EQ(selection_claimed(), kEntityCaret | kEntitySelection);
  EXPECT_EQ(layout_focus().selection_owner, chain_.chain);
}

TEST_F(Selection, AnotherTasksClaimGivesUpWhatItNamesOurOwnNothing) {
  ASSERT_TRUE(selection_set_current(kEntitySelection | kEntityClipboard, chain_.chain, nullptr, 0).ok());
  // Word 1 of a message is the sender's handle. A claim whose sender equals this handle is our own
  // broadcast coming back and must not make us give anything up.
  const WindowHandle own = 0x1234;
  int32_t ours[6] = {24, int32_t(own), 0, 0, kMessageClaimEntity, int32_t(kEntitySelection)};
  selection_lose_claim(ours, own);
  EXPECT_EQ(selection_claimed(), kEntitySelection | kEntityClipboard);
  EXPECT_TRUE(g_done.empty());
  int32_t theirs[6] = {24, 0x9999, 0, 0, kMessageClaimEntity, int32_t(kEntitySelection)};
  selection_lose_claim(theirs, own);
  // The message names the selection alone, so the clipboard bit survives. The owner chain is still
  // forgotten, because it belongs to the selection.
  EXPECT_EQ(selection_claimed(), uint32_t(kEntityClipboard));
  EXPECT_EQ(g_done, (std::vector<std::string>{"clear selection"}));
  EXPECT_EQ(layout_focus().selection_owner, nullptr);
  // Claimed again after losing it: announced again.
  ASSERT_TRUE(selection_set_current(kEntitySelection, chain_.chain, nullptr, 0).ok());
  EXPECT_EQ(g_sent.back(), uint32_t(kEntitySelection));
  // Two broadcasts in all: the opening claim sent both entities in one message, and the renewed
  // claim sent the second.
  EXPECT_EQ(g_sent.size(), 2u);
}

TEST_F(Selection, TheClaimMessageIsHandledAndDataRequestsNeedAClaim) {
  WimpEvent e;
  e.word[0] = wimp::kUserMessage;
  int32_t* m = e.data();
  m[0] = 24;
  m[1] = 0x9999;
  m[4] = kMessageClaimEntity;
  m[5] = kEntityClipboard;
  int claimed = 0;
  // Nothing is held at this point, yet the claim message still counts as handled.
  ASSERT_TRUE(selection_message(&e, 0x1234, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  // A data request for a selection we do not hold is not ours to answer.
  m[4] = kMessageDataRequest;
  // A data request carries its entity flags in word 9, where a claim has them in word 5.
  m[9] = kEntitySelection;
  // Cleared by hand, since the 1 left by the first call would otherwise hide whether the second
  // call claimed the event.
  claimed = 0;
  ASSERT_TRUE(selection_message(&e, 0x1234, &claimed).ok());
  EXPECT_EQ(claimed, 0);
}

// Plain data is named after its entity. Path data takes what follows the last dot:
// "ADFS::Disc.$.Docs.Letter" gives "Letter", a name without dots is used whole, and "a.b." gives
// an empty leaf.
TEST(EntityLeaf, NamesOfSavedData) {
  struct Case {
    uint32_t entities;
    int32_t type;
    const char* data;
    const char* leaf;
  } cases[] = {
      {kEntitySelection, 0xFFF, "text", "Selection"},
      {kEntityClipboard, 0xFFF, "text", "Clipboard"},
      {kEntityClipboard, kTypePathData, "ADFS::Disc.$.Docs.Letter", "Letter"},
      {kEntityClipboard, kTypePathData, "Letter", "Letter"},
      {kEntitySelection, kTypePathData, "a.b.", ""},
  };
  // The length passed counts the terminating zero, so "Letter" goes in as 7.
  for (const Case& c : cases)
    EXPECT_EQ(entity_leaf_name(c.entities, c.type, c.data, long(std::string(c.data).size() + 1)), c.leaf) << c.data;
}

}  // namespace
