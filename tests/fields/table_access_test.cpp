// Table accesses: uses counted, closed once when nobody needs them.
#include <gtest/gtest.h>

#include "fields/table_access.h"

namespace QB_FILE_NS {

// An access that counts its closings and may fail one.
struct CountedAccess : TableAccess {
  int closed = 0;
  bool fails = false;
  bool is_current = true;
  bool current() const override { return is_current; }
  // Passes a pending error on unchanged; its own Escape error appears only when none is pending.
  Err close(Err pending) override {
    ++closed;
    if (fails && !pending) return err_make(1, "Escape");
    return pending;
  }
};

struct Case {
  const char* what;
  int32_t readers;
  bool complete, current, force;
  int32_t readers_after;
  bool closed;
};

TEST(TableAccess, ReleasesCloseWhatNobodyReadsAndKeepWhatIsCompleteAndCurrent) {
  const Case cases[] = {
      {"one of two readers goes", 2, false, true, false, 1, false},
      {"the last reader of an incomplete access", 1, false, true, false, 0, true},
      {"the last reader of a complete, current one", 1, true, true, false, 0, false},
      {"the last reader of a complete one gone stale", 1, true, false, false, 0, true},
      {"forced while still current", 2, true, true, true, 1, false},
      {"forced once stale, though read", 3, true, false, true, 2, true},
      {"a release without readers", 0, false, true, false, 0, true},
  };
  for (const Case& c : cases) {
    CountedAccess a;
    a.readers = c.readers;
    a.is_current = c.current;
    // kAccessCurrent is set in every case, even where current() returns false, so the stale cases
    // show that the release asks current() and does not rely on the flag.
    a.flags = c.complete ? kAccessComplete | kAccessCurrent : kAccessCurrent;
    EXPECT_FALSE(table_access_release(&a, c.force, Err())) << c.what;
    // The count drops by one and stops at 0: the case without readers ends at 0, not -1.
    EXPECT_EQ(a.readers, c.readers_after) << c.what;
    // Force does not mean close at once: a current access stays open with 1 reader left, while a
    // stale one closes even with 2 left.
    EXPECT_EQ(a.closed, c.closed ? 1 : 0) << c.what;
    if (c.closed) {
      EXPECT_EQ(a.flags & (kAccessComplete | kAccessCurrent), 0u) << c.what << ": no later reader takes it";
      EXPECT_NE(a.flags & kAccessClosed, 0u) << c.what;
    }
  }
}

TEST(TableAccess, AClosedAccessIsNotClosedAgainAndErrorsPassInOrder) {
  CountedAccess a;
  a.readers = 1;
  a.fails = true;
  EXPECT_STREQ(table_access_release(&a, false, Err()).text(), "Escape") << "its own error when none was pending";
  // The failed close still counts: a second release, even forced, neither calls close again nor
  // repeats the error.
  EXPECT_FALSE(table_access_release(&a, true, Err())) << "closed once only";
  EXPECT_EQ(a.closed, 1);

  CountedAccess b;
  b.readers = 1;
  b.fails = true;
  EXPECT_STREQ(table_access_release(&b, false, err_make(1, "BadHandle")).text(), "BadHandle")
      << "the pending error wins";
  // With no access there is nothing to release, and the pending error comes back.
  EXPECT_STREQ(table_access_release(nullptr, true, err_make(1, "BadHandle")).text(), "BadHandle");
}

}  // namespace
