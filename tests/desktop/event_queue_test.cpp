// The event queue: first in, first out after the outermost dispatch;
// recorded messages, acknowledgements and replies.
#include <gtest/gtest.h>

#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "host/services/upcalls.h"

namespace QB_FILE_NS {

// A user message block: size, sender, my_ref, your_ref, action, data.
struct Message {
  // The size word is in bytes: eight words of four bytes make 32, so a default message counts as
  // whole.
  int32_t word[8] = {32, 0, 0, 0, 0x999, 0, 0, 0};
  // A non-zero your_ref makes the message an answer to the one whose my_ref it carries; 0 makes it
  // a fresh message.
  explicit Message(int32_t action = 0x999, int32_t your_ref = 0) {
    word[wimp::kMsgAction] = action;
    word[wimp::kMsgYourRef] = your_ref;
  }
  int32_t my_ref() const { return word[wimp::kMsgMyRef]; }
};

// Handlers and the queue are reached through free functions and outlive a test, so both are
// emptied afterwards; a handler or event left behind would show up in the next test.
class EventQueueTest : public ::testing::Test {
 protected:
  void TearDown() override {
    wind_free_all();
    wimp_queue_reset();
  }
  // Takes every event waiting: (reason, first data word) pairs.
  std::vector<std::pair<int32_t, int32_t>> take_all() {
    // For a reason of 17 or more the second of the pair is the message's action, found one word
    // further on because word[0] of the event holds the reason. Below 17 it is simply the first
    // data word.
    std::vector<std::pair<int32_t, int32_t>> out;
    WimpEvent e;
    while (wimp_take_event(&e)) out.emplace_back(e.word[0], e.word[0] >= 17 ? e.word[1 + wimp::kMsgAction] : e.word[1]);
    return out;
  }
};

TEST_F(EventQueueTest, ARecordedMessageNobodyAnswersComesBackAsAnAcknowledgement) {
  Message m;
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessageRecorded, m.word, wimp::kTaskHandle, 0).ok());
  // Sending writes the sender and a fresh my_ref into the caller's own block. The tests below
  // depend on this to address a reply or an acknowledgement.
  EXPECT_EQ(m.word[wimp::kMsgSender], wimp::kTaskHandle);
  EXPECT_NE(m.my_ref(), 0);
  WimpEvent e;
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[0], wimp::kUserMessageRecorded);
  EXPECT_EQ(e.word[1 + wimp::kMsgMyRef], m.my_ref());
  // The message was taken and nothing answered it, so the next take yields the acknowledgement. It
  // carries the same my_ref, which lets a sender match it to what it sent.
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[0], wimp::kUserMessageAcknowledge);
  EXPECT_EQ(e.word[1 + wimp::kMsgMyRef], m.my_ref());
  EXPECT_FALSE(wimp_take_event(&e));
}

TEST_F(EventQueueTest, AReplyCancelsTheMessageItAnswersAndItsAcknowledgement) {
  Message m;
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessageRecorded, m.word, wimp::kTaskHandle, 0).ok());
  WimpEvent e;
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[0], wimp::kUserMessageRecorded);
  // The reply goes out between the two takes: the message has been delivered, but its
  // acknowledgement has not yet come back.
  Message reply(0x998, m.my_ref());
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessage, reply.word, wimp::kTaskHandle, 0).ok());
  EXPECT_EQ(take_all(), (std::vector<std::pair<int32_t, int32_t>>{{17, 0x998}}));
}

TEST_F(EventQueueTest, SendingAnAcknowledgementQueuesNothingButCancels) {
  Message m;
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessageRecorded, m.word, wimp::kTaskHandle, 0).ok());
  // Here the original is still waiting when it is acknowledged, so the queue must lose it as well
  // as the acknowledgement it would have led to.
  Message ack(0x999, m.my_ref());
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessageAcknowledge, ack.word, wimp::kTaskHandle, 0).ok());
  EXPECT_TRUE(take_all().empty());
}

TEST_F(EventQueueTest, BroadcastsAreNeverDeliveredButARecordedOneIsAcknowledged) {
  Message plain, recorded;
  // Destination 0 makes a broadcast. The plain one leaves no trace, while the recorded one comes
  // back only as reason 19 with its own action.
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessage, plain.word, 0, 0).ok());
  ASSERT_TRUE(wimp_send_message(wimp::kUserMessageRecorded, recorded.word, 0, 0).ok());
  EXPECT_EQ(take_all(), (std::vector<std::pair<int32_t, int32_t>>{{19, 0x999}}));
}

TEST_F(EventQueueTest, MessagesThatAreNotWholeAreRefused) {
  // The header up to the action takes 20 bytes, so 0, 16 and -4 are too short; 22 is not a
  // multiple of four; 256 passes both of those tests and is refused for being too long.
  for (int32_t size : {0, 16, 22, 256, -4}) {
    Message m;
    m.word[0] = size;
    EXPECT_TRUE(wimp_send_message(wimp::kUserMessage, m.word, 1, 0).is_error()) << size;
  }
  EXPECT_TRUE(take_all().empty());
}

TEST_F(EventQueueTest, EachReasonKeepsItsOwnData) {
  // 77 is the fourth data word, so it is read back from word[4], after the reason in word[0].
  int32_t click[6] = {10, 20, 4, 77, 3, 0};
  ASSERT_TRUE(wimp_queue_event(wimp::kMouseClick, click, 0).ok());
  int32_t menu[4] = {1, 2, 3, 4};
  ASSERT_TRUE(wimp_queue_event(wimp::kMenuSelection, menu, 0).ok());  // keeps nothing
  WimpEvent e;
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[4], 77);
  // The same event block is used again with a marker in it, so that a take which wrote more than
  // the reason would be noticed.
  e.word[1] = 999;
  ASSERT_TRUE(wimp_take_event(&e));
  EXPECT_EQ(e.word[0], wimp::kMenuSelection);
  EXPECT_EQ(e.word[1], 999);  // not overwritten: no data kept
}

// Handlers that post while they are dispatched.
std::vector<int32_t> g_seen;

// Window 1001 starts everything: it queues two events, then dispatches a third from inside itself.
// The number of each event is logged on entry, so g_seen gives the order of handling.
Err posting_handler(WimpEvent* e, void*, int* claimed) {
  g_seen.push_back(e->word[1]);
  if (e->word[0] == wimp::kCloseWindow && e->word[1] == 1001) {
    int32_t a[1] = {2001}, b[1] = {2002};
    QB_TRY(wimp_queue_event(wimp::kCloseWindow, a, 0));
    QB_TRY(wimp_queue_event(wimp::kCloseWindow, b, 0));
    // A nested dispatch is handled at once and does not drain.
    WimpEvent inner;
    // This call enters the handler again, so 1500 is logged before 2001 although 2001 was queued
    // earlier.
    inner.word[0] = wimp::kCloseWindow;
    inner.word[1] = 1500;
    wimp_dispatch_event(&inner);
    EXPECT_EQ(wimp_dispatch_depth(), 1);
  }
  // 2001 is handled while the queue is being drained; what it posts goes behind 2002, which is
  // already waiting.
  if (e->word[1] == 2001) {
    int32_t c[1] = {3001};
    QB_TRY(wimp_queue_event(wimp::kCloseWindow, c, 0));  // drained by the same loop
  }
  *claimed = 1;
  return Err();
}

TEST_F(EventQueueTest, EventsPostedDuringADispatchAreHandledInOrderWhenTheOutermostLevelIsLeft) {
  g_seen.clear();
  // Registered for window 0, the handler sees events for any window, which it needs since each
  // event here names a different one.
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, posting_handler, nullptr).ok());
  WimpEvent e;
  e.word[0] = wimp::kCloseWindow;
  e.word[1] = 1001;
  EXPECT_EQ(wimp_dispatch_event(&e), 1);
  EXPECT_EQ(g_seen, (std::vector<int32_t>{1001, 1500, 2001, 2002, 3001}));
  EXPECT_EQ(wimp_dispatch_depth(), 0);
}

Err failing_handler(WimpEvent*, void*, int*) { return err_make(1, "NoTemp", "X"); }

TEST_F(EventQueueTest, AFailingHandlerIsShownAndTheDispatchCountsAsNotDone) {
  std::vector<std::string> shown;
  // The hook refers to a local vector, so the old hook must be put back before the test returns.
  ErrorBoxHook old = set_error_box_hook([&](const std::string& t) { shown.push_back(t); });
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, failing_handler, nullptr).ok());
  WimpEvent e;
  e.word[0] = wimp::kCloseWindow;
  int claimed = 5;
  // The handler's error ends in the error box, not with the caller, who sees only the 0.
  EXPECT_EQ(wimp_dispatch_event(&e, &claimed), 0);
  EXPECT_EQ(shown, std::vector<std::string>{"Template 'X' not found"});
  set_error_box_hook(old);
}

std::vector<int32_t> g_keys;
// The key code is in word[7]. Only 13 is claimed, so the other keys show what an unclaimed key
// returns.
Err key_handler(WimpEvent* e, void*, int* claimed) {
  g_keys.push_back(e->word[7]);
  EXPECT_EQ(e->word[1], -1);  // no caret
  *claimed = e->word[7] == 13;
  return Err();
}

TEST_F(EventQueueTest, KeysAreDispatchedAtOnceAndTellWhetherTheyWereTaken) {
  g_keys.clear();
  ASSERT_TRUE(wind_register_event_handler(0, nullptr, nullptr, key_handler, nullptr).ok());
  int claimed = 0;
  // Nothing is taken from the queue here: the handler has already run when the call returns, so
  // its claim can be the result.
  EXPECT_EQ(wimp_post_key(13, &claimed), 1);
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(wimp_post_key(27), 0);  // not claimed
  EXPECT_EQ(wimp_process_key(65), 0);
  EXPECT_EQ(g_keys, (std::vector<int32_t>{13, 27, 65}));
}

}  // namespace
