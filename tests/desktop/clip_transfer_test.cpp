// A data transfer from another window into the paste buffer, carried by the
// desktop's own transfer protocol through the real event queue.
#include <gtest/gtest.h>

#include <string>

#include "desktop/core/clip_transfer.h"
#include "desktop/core/transfer_messages.h"
#include "host/clipboard/clip_services.h"
#include "host/clipboard/pastebuf.h"
#include "support/pastebuf_view.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using testsupport::Sent;

// The target window answers every DataSave, DataLoad and DataOpen by
// receiving into the paste buffer, and notes what the buffer held while
// its continuation ran.
struct PasteTarget {
  int received = 0;
  // Starts at a value other than the -1 of an empty paste buffer, so a continuation that did not
  // run can be told from one that found nothing.
  int32_t kind = -2;
  std::string data;
  Err transfer;

  // Claims only the three transfer messages; anything else returns without an error and unclaimed,
  // for other handlers. The reason takes word 0 of the event, so the action, word 4 of the message
  // itself, is word 5 here.
  static Err handler(WimpEvent* e, void* handle, int* claimed) {
    auto* t = static_cast<PasteTarget*>(handle);
    const int32_t reason = e->word[0], action = e->word[5];
    if ((reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) ||
        (action != xfer::kDataSave && action != xfer::kDataLoad && action != xfer::kDataOpen))
      return Err();
    *claimed = 1;
    // The contents must be copied inside the continuation, because the buffer is emptied once it
    // returns. The lambda keeps the pointer t, so the target has to outlive the transfer.
    return pastebuf_receive(e->data(), [t](Err transfer) {
      ++t->received;
      t->kind = pastebuf_kind();
      t->data = pastebuf_contents();
      t->transfer = transfer;
      return Err();
    });
  }
};

class ClipTransferTest : public testsupport::TransferFixture {
 protected:
  // The base fixture comes first, as it provides target_. The clip services in use are saved
  // before the desktop's own are installed, so that TearDown can put them back.
  void SetUp() override {
    TransferFixture::SetUp();
    pastebuf_free_all();
    previous_ = clip_services();
    desktop_install_clip_services();
    ASSERT_FALSE(wind_register_event_handler(target_, nullptr, nullptr, PasteTarget::handler, &target));
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the handler is removed with the same function and handle it was
    // registered with, while the window still exists.
    wind_deregister_event_handler(target_, PasteTarget::handler, &target).ignore();
    clip_services_install(previous_);
    pastebuf_free_all();
    TransferFixture::TearDown();
  }

  PasteTarget target;

 private:
  ClipServices previous_;
};

TEST_F(ClipTransferTest, DataSentInMemoryIsInThePasteBufferWhileTheContinuationRuns) {
  // Sizes within one fetch, filling it exactly, and over several fetches.
  for (size_t length : {size_t{11}, size_t{8192}, size_t{20000}}) {
    // A fetch carries 8192 bytes, so 20000 bytes arrive as 8192, 8192 and 3616. The repeating
    // alphabet would reveal a lost or misplaced piece.
    Sent sent;
    for (size_t i = 0; i < length; ++i) sent.data += static_cast<char>('a' + i % 26);
    // Resets the object by assignment, so its address, registered as the handler's handle, stays
    // valid.
    target = PasteTarget{};
    ASSERT_FALSE(offer(&sent, static_cast<int32_t>(length), true, false));
    // The continuation must run once for the whole transfer, not once for each fetch.
    EXPECT_EQ(target.received, 1) << length;
    EXPECT_FALSE(target.transfer) << target.transfer.text();
    EXPECT_EQ(target.kind, 0xFFF);
    EXPECT_EQ(target.data, sent.data) << length;
    EXPECT_EQ(pastebuf_kind(), -1) << "held only while the continuation ran";
    EXPECT_FALSE(xfer_receiving());
    EXPECT_FALSE(xfer_sending());
  }
}

TEST_F(ClipTransferTest, DataSavedThroughTheScrapFileIsLoadedWithItsExactLength) {
  Sent sent;
  sent.data = "Dear Ann,\nthank you.\n";
  // The opposite flags to the in-memory test: the data is saved to the scrap file, and the target
  // loads it from there.
  ASSERT_FALSE(offer(&sent, static_cast<int32_t>(sent.data.size()), false, true));
  ASSERT_EQ(sent.files_saved.size(), 1u);
  EXPECT_EQ(target.received, 1);
  EXPECT_FALSE(target.transfer) << target.transfer.text();
  EXPECT_EQ(target.kind, 0xFFF);
  EXPECT_EQ(target.data, sent.data) << "no terminator counted in";
  // The scrap file is gone once its contents have been received.
  EXPECT_FALSE(scrap_exists());
  EXPECT_FALSE(xfer_receiving());
}

TEST_F(ClipTransferTest, AFileHandedOverBecomesIndirectData) {
  const std::string path = dir_.path("Notes");
  ASSERT_FALSE(windfile_save_typed(path.c_str(), 0xFFF, "notes", 5));
  SaveDescription save;  // no saver: the file itself is offered
  save.window = target_;
  save.x = save.y = 300;
  ASSERT_FALSE(xfer_send(source_, path.c_str(), 0xFFF, save));
  // Delivers the queued messages, so that the target's handler has run before the checks.
  wimp_drain_queue();
  EXPECT_EQ(target.received, 1);
  EXPECT_FALSE(target.transfer) << target.transfer.text();
  EXPECT_EQ(target.kind, kTypeIndirect);
  // The buffer holds the path, not the five bytes of the file, and its kind marks it as indirect.
  EXPECT_EQ(target.data, path);
}

TEST_F(ClipTransferTest, MessagesThatStartNoTransferAreRefusedWithoutReadingPastThem) {
  struct Case {
    int32_t size;
    int32_t action;
  } cases[] = {
      {64, 0x999},   // not a transfer
      {8, 1},        // shorter than a message head
      {4096, 1},     // longer than any message
      {-4, 1},
  };
  for (const Case& c : cases) {
    // The array has 64 words, 256 bytes, so believing a size of 4096 would read far past its end.
    // A size of -4 would turn into a huge length if taken as unsigned.
    int32_t message[64] = {c.size, 0, 0, 0, c.action};
    Err seen;
    Err e = pastebuf_receive(message, [&](Err transfer) {
      seen = transfer;
      return transfer;
    });
    EXPECT_STREQ(e.token(), "wndrec1") << c.size << " " << c.action;
    // A refused message leaves no transfer open and nothing in the buffer.
    EXPECT_FALSE(xfer_receiving());
    EXPECT_EQ(pastebuf_kind(), -1);
  }
}

}  // namespace QB_FILE_NS
