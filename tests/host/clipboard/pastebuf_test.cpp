// The paste buffer: stores, appends and their growth, the saved record, and
// receiving a data transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/clipboard/clip_services.h"
#include "host/files/filetype.h"
#include "host/clipboard/pastebuf.h"
#include "support/pastebuf_view.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// Starts each test with a freed buffer and a single service, which records the flags of every
// selection notice so that tests can check when the windows are told.
class PasteBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    pastebuf_free_all();
    ClipServices s;
    s.selection_set_current = [this](uint32_t flags) { notices.push_back(flags); };
    previous_ = clip_services_install(s);
  }
  void TearDown() override {
    // The service captures this fixture, so it is taken out before the buffer is freed.
    clip_services_install(previous_);
    pastebuf_free_all();
  }

  std::vector<uint32_t> notices;

 private:
  ClipServices previous_;
};


TEST_F(PasteBuffer, SetCopiesTheBytesAndTellsTheWindows) {
  FlexAnchor a;
  ASSERT_FALSE(flex_strdup("0123456789", &a));
  // The flag stays set once raised, so it is lowered first; the check below then speaks for this
  // one call.
  pastebuf_reset_set_flag();
  ASSERT_FALSE(pastebuf_set(0xC27, &a, 2, 3));
  // The source is freed before the contents are read, which shows that the buffer holds its own
  // copy. Offset 2 and length 3 of the digits give "234".
  flex_free(&a).ignore();
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_contents(), "234");
  EXPECT_TRUE(pastebuf_was_set());
  EXPECT_EQ(notices, std::vector<uint32_t>{4});

  pastebuf_clear();
  EXPECT_EQ(pastebuf_kind(), -1);
  EXPECT_EQ(pastebuf_contents(), "");
  // Clearing gives the block up as well as the contents.
  EXPECT_EQ(pastebuf_capacity(), 0);
}

TEST_F(PasteBuffer, SetFromItsOwnBlockMovesTheBytesToTheStart) {
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "abcdefgh", 8));
  // This is the buffer's own anchor, so source and destination overlap in one block. Bytes 3 to 6
  // have to move to the front before the block shrinks from 8 to 4.
  FlexAnchor* own;
  pastebuf_get(nullptr, &own, nullptr);
  ASSERT_FALSE(pastebuf_set(0xC27, own, 3, 4));
  EXPECT_EQ(pastebuf_contents(), "defg");
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_capacity(), 4);
}

TEST_F(PasteBuffer, AppendGrowsToLengthPlusAddedPlus1027RoundedDown) {
  struct Case {
    long start, added, capacity;
  } cases[] = {
      {0, 1, 1028},            // one byte into an empty buffer
      {0, 3, 1028},            // (3 + 1027) rounded down
      {0, 1028, 2052},         // (1028 + 1027) rounded down
      {5, 1, 1032},            // 1033 rounded down
  };
  // The new capacity is start + added + 1027, rounded down to a multiple of 4: 5 + 1 + 1027 = 1033
  // gives 1032. The surplus spares small appends a growth each time.
  for (const Case& c : cases) {
    // Clearing takes the capacity back to 0, so that each case has to grow and none lives on the
    // room left by the one before.
    pastebuf_clear();
    ASSERT_FALSE(pastebuf_set_from(0xFFF, std::string(static_cast<size_t>(c.start), 's').data(), c.start));
    ASSERT_FALSE(pastebuf_append_string(std::string(static_cast<size_t>(c.added), 'a').data(), c.added));
    EXPECT_EQ(pastebuf_capacity(), c.capacity) << c.start << " + " << c.added;
    EXPECT_EQ(pastebuf_contents(), std::string(static_cast<size_t>(c.start), 's') + std::string(static_cast<size_t>(c.added), 'a'));
  }
  // While the capacity lasts it stays.
  pastebuf_clear();
  ASSERT_FALSE(pastebuf_append_string("x", 1));
  // 1 + 1027 fills the 1028 bytes exactly, the last append that needs no growth.
  ASSERT_FALSE(pastebuf_append_string(std::string(1027, 'y').data(), 1027));
  EXPECT_EQ(pastebuf_capacity(), 1028);
}

TEST_F(PasteBuffer, AppendingItsOwnBytesSurvivesGrowth) {
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "abc", 3));
  FlexAnchor* own;
  pastebuf_get(nullptr, &own, nullptr);
  // The source lies inside the block being grown, so the append cannot go on using this pointer
  // once the block has moved.
  ASSERT_FALSE(pastebuf_append_string(own->bytes(), 3));  // the block moves as it grows
  EXPECT_EQ(pastebuf_contents(), "abcabc");
  pastebuf_get(nullptr, &own, nullptr);
  // Offset 1 and length 2 of "abcabc" add "bc". Given an anchor and an offset, the source can be
  // found again after a move.
  ASSERT_FALSE(pastebuf_append(own, 1, 2));
  EXPECT_EQ(pastebuf_contents(), "abcabcbc");

  FlexAnchor other;
  ASSERT_FALSE(flex_strdup("XYZ", &other));
  ASSERT_FALSE(pastebuf_append_block(&other, 1, 2));
  flex_free(&other).ignore();
  EXPECT_EQ(pastebuf_contents(), "abcabcbcYZ");
}

TEST_F(PasteBuffer, MemoryFailureLeavesTheBufferAsItWas) {
  ASSERT_FALSE(pastebuf_set_from(0xC27, "keep", 4));
  // Drops the notice of the successful store, so that one sent by a failing call would show.
  notices.clear();
  // Makes the next allocation fail. That uses the failure up, so it is armed again before each of
  // the calls below.
  FlexFailNext fail(1);
  Err e = pastebuf_set_from(0xFFF, "lost", 4);
  EXPECT_STREQ(e.text(), "Not enough memory available");
  fail.arm(1);
  EXPECT_TRUE(pastebuf_append_string("more", 4));
  fail.arm(1);
  // 5000 bytes are more than the buffer has, which forces an allocation, and the kind must not
  // change before that has succeeded.
  EXPECT_TRUE(pastebuf_prepare(0xFFF, 5000, nullptr));
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_contents(), "keep");
  EXPECT_TRUE(notices.empty());
}

TEST_F(PasteBuffer, RangesOutsideTheSourceAreRefused) {
  ASSERT_FALSE(pastebuf_set_from(0xC27, "keep", 4));
  FlexAnchor a;
  ASSERT_FALSE(flex_strdup("four", &a));
  // The ranges fail in different ways: the end lies past the block, the offset is negative, or an
  // append starts at the end of the text and runs on. The last call has a length but no source.
  EXPECT_TRUE(pastebuf_set(0xFFF, &a, 2, 10));
  EXPECT_TRUE(pastebuf_set(0xFFF, &a, -1, 2));
  EXPECT_TRUE(pastebuf_append(&a, 4, 2));
  EXPECT_TRUE(pastebuf_set_from(0xFFF, nullptr, 3));
  flex_free(&a).ignore();
  EXPECT_EQ(pastebuf_contents(), "keep");
}

TEST_F(PasteBuffer, PrepareSizesTheBufferForTheCallerToFill) {
  char* data = nullptr;
  ASSERT_FALSE(pastebuf_prepare(0x695, 6, &data));
  ASSERT_NE(data, nullptr);
  std::memcpy(data, "GIF89a", 6);
  EXPECT_EQ(pastebuf_kind(), 0x695);
  EXPECT_EQ(pastebuf_contents(), "GIF89a");
  // A length of 0 is allowed and sets the pointer to null, so a caller must not write through it
  // without looking at the length.
  ASSERT_FALSE(pastebuf_prepare(0x695, 0, &data));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(pastebuf_contents(), "");
}

TEST_F(PasteBuffer, NormalisingTouchesTextOnly) {
  // CR LF counts as one line end and a lone CR as another, so the 7 bytes become 6.
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "a\r\nb\rc\n", 7));
  pastebuf_normalise_text();
  EXPECT_EQ(pastebuf_contents(), "a\nb\nc\n");
  // In other types the same bytes are data, and changing them would spoil it.
  ASSERT_FALSE(pastebuf_set_from(0xC27, "a\r\nb", 4));
  pastebuf_normalise_text();
  EXPECT_EQ(pastebuf_contents(), "a\r\nb");
}

TEST_F(PasteBuffer, SaveLendsTheBufferAndRestoreGivesItBack) {
  ASSERT_FALSE(pastebuf_set_from(0xC27, "mine", 4));
  // Saving moves the contents out and leaves an empty buffer, so the borrower cannot alter what
  // was saved.
  pastebuf_save();
  EXPECT_EQ(pastebuf_kind(), -1);
  EXPECT_EQ(pastebuf_contents(), "");
  ASSERT_FALSE(pastebuf_set_from(0xFFF, "borrowed", 8));
  // What the borrower stored is discarded, type and bytes together.
  pastebuf_restore();
  EXPECT_EQ(pastebuf_kind(), 0xC27);
  EXPECT_EQ(pastebuf_contents(), "mine");
  // With nothing saved, a restore empties the buffer and does not leave it alone, so each restore
  // needs its own save.
  pastebuf_restore();  // nothing saved any more
  EXPECT_EQ(pastebuf_kind(), -1);
}

// Receiving a transfer: a fake desktop delivers to the receiver as the
// message says.
class PasteBufferReceive : public PasteBuffer {
 protected:
  // Replaces only the reply service and keeps the rest, so notices are still recorded. The
  // function is copied into the service because it is called after this one has returned.
  void deliver(std::function<Err(const XferReceiver&)> how) {
    ClipServices s = clip_services();
    s.xfer_reply = [how](const int32_t*, const XferReceiver& r) { return how(r); };
    clip_services_install(s);
  }
  // Runs a receive; the continuation records what the buffer held.
  Err receive(Err* transfer_out = nullptr, bool store = false) {
    const int32_t message[8] = {32};
    return pastebuf_receive(message, [&](Err transfer) {
      // Recorded inside the continuation, because the buffer may be emptied by the time
      // pastebuf_receive returns.
      seen_kind = pastebuf_kind();
      seen = pastebuf_contents();
      if (transfer_out) *transfer_out = transfer;
      if (store) return pastebuf_set_from(0xFFF, "kept", 4);
      // Passing the transfer's error back makes it the result of the whole receive.
      return transfer;
    });
  }
  // Neither a type nor the -1 of an empty buffer, so a continuation that did not run cannot look
  // like one that did.
  int32_t seen_kind = -2;
  std::string seen;
};

TEST_F(PasteBufferReceive, AFileHandedOverBecomesIndirectData) {
  // With false the receiver stores just the path, as kTypeIndirect, and neither opens the file nor
  // keeps its type 0xFF9. The path therefore need not exist here.
  deliver([](const XferReceiver& r) { return r.file("/home/me/Picture,ff9", 0xFF9, false); });
  ASSERT_FALSE(receive());
  EXPECT_EQ(seen_kind, kTypeIndirect);
  EXPECT_EQ(seen, "/home/me/Picture,ff9");
  EXPECT_EQ(pastebuf_kind(), -1) << "held only while the continuation runs";
}

TEST_F(PasteBufferReceive, AFileThroughTheScrapFileIsLoadedWithItsType) {
  TestDir dir("pastebuf_scrap");
  const std::string path = dir.path("ScrapFile");
  std::ofstream(path) << "scrap contents";
  // With true the file is only the carrier: its contents are loaded, and they take the type that
  // the sender named.
  deliver([path](const XferReceiver& r) { return r.file(path.c_str(), 0xC27, true); });
  ASSERT_FALSE(receive());
  EXPECT_EQ(seen_kind, 0xC27);
  EXPECT_EQ(seen, "scrap contents");
  EXPECT_EQ(pastebuf_kind(), -1);
}

TEST_F(PasteBufferReceive, DataInMemoryIsStoredWithItsTypeAndLength) {
  deliver([](const XferReceiver& r) {
    FlexAnchor* anchor = nullptr;
    long offset = -1;
    // The receiver makes room for 5 bytes and answers with an anchor and an offset. The sender
    // works out the address from both just before it writes.
    QB_TRY(r.memory(0x42F80, 5, &anchor, &offset));
    std::memcpy(anchor->bytes() + offset, "12345", 5);
    return Err();
  });
  ASSERT_FALSE(receive());
  EXPECT_EQ(seen_kind, 0x42F80);
  EXPECT_EQ(seen, "12345");
}

TEST_F(PasteBufferReceive, WhatTheContinuationStoresIsKept) {
  deliver([](const XferReceiver& r) { return r.file("/x", 0xFFF, false); });
  ASSERT_FALSE(receive(nullptr, true));
  // A store made by the continuation survives the clearing that otherwise follows it.
  EXPECT_EQ(pastebuf_kind(), 0xFFF);
  EXPECT_EQ(pastebuf_contents(), "kept");
}

TEST_F(PasteBufferReceive, TransferErrorsReachTheContinuation) {
  TestDir dir("pastebuf_missing");
  const std::string path = dir.path("NotThere");
  // The file was not created, so loading it fails. The continuation runs all the same, gets the
  // error and finds no data left in the buffer.
  deliver([path](const XferReceiver& r) { return r.file(path.c_str(), 0xFFF, true); });
  Err transfer;
  EXPECT_TRUE(receive(&transfer));
  EXPECT_TRUE(transfer.is_error());
  EXPECT_EQ(pastebuf_kind(), -1);

  // Without a desktop, no message is understood.
  ClipServices s = clip_services();
  // Only the reply service goes; receiving then fails with a text of its own, which also reaches
  // the continuation.
  s.xfer_reply = nullptr;
  clip_services_install(s);
  EXPECT_TRUE(receive(&transfer));
  EXPECT_STREQ(transfer.text(), "A window was offered a message that is not a data transfer");
}

}  // namespace QB_FILE_NS
