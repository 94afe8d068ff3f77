// The kind a query opens in.  The questions of a run ("NullSrch",
// "NoCards") are tested through the search window (search_window_test).
#include <gtest/gtest.h>

#include "recordviews/queries/search_run.h"

namespace QB_FILE_NS {

TEST(SearchKinds, TheRelationshipsItemOpensInKindNine) {
  EXPECT_EQ(dbview_query_kind(5, kRelationshipsItem), 9);
  EXPECT_EQ(dbview_query_kind(1, kRelationshipsItem), 9);
  EXPECT_EQ(dbview_query_kind(9, 0x10002), 8);
  EXPECT_EQ(dbview_query_kind(4, 0x10002), 4);
  EXPECT_EQ(dbview_query_kind(1, 0x10002), 5);
}

}  // namespace
