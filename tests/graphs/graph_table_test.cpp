/*
 * Feeds small lists of records through GraphTable::gather and checks the rows, cells, totals and
 * errors that come out. A spec says how keys are read and binned, and gather calls walk_records,
 * which hands each record to accumulate. The finished table is then walked by node handles, where
 * 0 ends a list, and flattened by dump or primary_keys for comparison. Some tests gather into the
 * same table twice, so a gather must start afresh.
 */
#include "graphs/graph_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace QB_FILE_NS {

// The defaults let a case give only its leading fields. A record with counted false is still
// handed to the table, flagged as one to leave out.
struct Rec {
  std::string primary, secondary = {}, value = {};
  bool counted = true;
};

// The context is the vector of Rec given to gather. The field texts point into its strings without
// copying, so the vector must outlive the call. QB_TRY stops at the first failing record and
// passes the error back through gather.
Err walk_records(void* context, GraphTable* table) {
  for (const Rec& r : *static_cast<std::vector<Rec>*>(context)) {
    GraphFieldText p{r.primary.data(), r.primary.size()}, s{r.secondary.data(), r.secondary.size()},
        v{r.value.data(), r.value.size()};
    QB_TRY(table->accumulate(p, s, v, r.counted));
  }
  return Err();
}

// Rows as "key:cellkey=total/count,..." for comparison.
std::string dump(const GraphTable& t) {
  // Kind 3 is text, kind 0 has no key and prints as a dash, and kind 5 prints its identity after a
  // hash. Other kinds are printed as numbers.
  auto key = [&](uint32_t node) {
    char buf[64];
    if (t.node_kind(node) == 3) {
      size_t n = 0;
      const char* s = t.node_text(node, &n);
      return std::string(s, n);
    }
    if (t.node_kind(node) == 0) return std::string("-");
    if (t.node_kind(node) == 5) return "#" + std::to_string(t.node_identity(node));
    snprintf(buf, sizeof buf, "%g", t.node_number(node));
    return std::string(buf);
  };
  std::string out;
  for (uint32_t row = t.first_row(); row; row = t.next(row)) {
    out += key(row) + ":";
    for (uint32_t c = t.row_first_cell(row); c; c = t.next(c)) {
      char buf[64];
      snprintf(buf, sizeof buf, "=%g/%d", t.cell_total(c), t.cell_contributions(c));
      out += key(c) + buf + (t.next(c) ? "," : "");
    }
    out += ";";
  }
  return out;
}

// Reads the cells of the first row only, which is enough where no secondary key splits the records
// into rows. An empty table gives an empty list.
std::vector<double> primary_keys(const GraphTable& t) {
  std::vector<double> out;
  uint32_t row = t.first_row();
  for (uint32_t c = row ? t.row_first_cell(row) : 0; c; c = t.next(c)) out.push_back(t.node_number(c));
  return out;
}

TEST(GraphTable, FixedBinsClampIntoTheFirstAndLastBin) {
  GraphBins bins;
  bins.fixed = true, bins.start = 0, bins.width = 10, bins.count = 5;
  GraphGatherSpec spec;
  spec.primary_kind = 2;
  spec.primary_bins = &bins;
  std::vector<Rec> recs = {{"37"}, {"-3"}, {"1000"}};
  GraphTable t;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  // Keys are bin midpoints: 37 lies in 30 to 40 and gives 35, -3 is pulled up into the first bin
  // and 1000 down into the last, giving 5 and 45.
  EXPECT_EQ(primary_keys(t), (std::vector<double>{5, 35, 45}));
  // Every bin was interned before the records came, in order.
  std::vector<double> interned;
  for (uint32_t e = t.first_interned(); e; e = t.next(e)) interned.push_back(t.node_number(e));
  EXPECT_EQ(interned, (std::vector<double>{5, 15, 25, 35, 45}));
}

TEST(GraphTable, ExplicitRangesDropValuesOutsideThem) {
  GraphBins bins;
  // The list holds low and high ends in pairs, here 0 to 9 and 20 to 29.
  bins.ranges = {0, 9, 20, 29};
  GraphGatherSpec spec;
  spec.primary_kind = 1;
  spec.primary_bins = &bins;
  std::vector<Rec> recs = {{"15"}, {"20"}, {"29"}};
  GraphTable t;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  // 15 falls in the gap and is dropped. Both ends belong to a range, so 20 and 29 share the
  // midpoint 24.5, and under this spec their cell reads 1/1, not 2/2.
  EXPECT_EQ(primary_keys(t), (std::vector<double>{24.5}));
  EXPECT_EQ(dump(t), "-:24.5=1/1;");
}

TEST(GraphTable, EmptyDescriptorsDoNotBin) {
  struct Case {
    double start, width;
    // A zero, negative or NaN width, a zero count and an infinite start each make the descriptor
    // empty, and the records then keep their own values as keys.
    int32_t count;
  } cases[] = {{0, 0, 5}, {0, -1, 5}, {0, 10, 0}, {0, NAN, 3}, {INFINITY, 1, 3}};
  for (const Case& c : cases) {
    GraphBins bins;
    bins.fixed = true, bins.start = c.start, bins.width = c.width, bins.count = c.count;
    EXPECT_TRUE(bins.empty());
    GraphGatherSpec spec;
    spec.primary_kind = 2;
    spec.primary_bins = &bins;
    std::vector<Rec> recs = {{"37"}, {"-3"}};
    GraphTable t;
    ASSERT_FALSE(t.gather(spec, walk_records, &recs));
    EXPECT_EQ(primary_keys(t), (std::vector<double>{-3, 37}));
  }
}

TEST(GraphTable, WholeNumberAxesSkipBinsWithoutAWholeNumber) {
  GraphBins bins;
  bins.fixed = true, bins.start = 0, bins.width = 0.5, bins.count = 4;  // [0,.5) [.5,1) [1,1.5) [1.5,2)
  GraphGatherSpec spec;
  spec.primary_kind = 1;
  spec.primary_whole = true;
  spec.primary_bins = &bins;
  GraphTable t;
  // With no walker no records arrive, so what is interned comes from the bins alone.
  ASSERT_FALSE(t.gather(spec, nullptr, nullptr));
  std::vector<double> interned;
  for (uint32_t e = t.first_interned(); e; e = t.next(e)) interned.push_back(t.node_number(e));
  // Only the bins holding 0 and 1 contain a whole number, so the midpoints 0.75 and 1.75 are
  // absent.
  EXPECT_EQ(interned, (std::vector<double>{0.25, 1.25}));
}

TEST(GraphTable, NumericKeysComeOutAscendingTextInArrivalOrder) {
  GraphGatherSpec spec;
  spec.primary_kind = 3;
  spec.secondary_kind = 1;
  std::vector<Rec> recs = {{"pear", "30"}, {"apple", "10"}, {"fig", "30"}, {"apple", "20"}, {"pear", "10"}};
  GraphTable t;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  // Rows are numeric and ascend. Within a row the text keys keep the order in which they reached
  // that row, so row 10 has apple before pear although pear came first overall.
  EXPECT_EQ(dump(t), "10:apple=1/1,pear=1/1;20:apple=1/1;30:pear=1/1,fig=1/1;");
  EXPECT_EQ(t.row_count(), 3);
  EXPECT_EQ(t.max_cells(), 2);
  EXPECT_EQ(t.total_min(), 1);
  EXPECT_EQ(t.total_max(), 1);

  spec.flags = 2;  // rows by the primary (text) value: arrival order
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  EXPECT_EQ(dump(t), "pear:10=1/1,30=1/1;apple:10=1/1,20=1/1;fig:30=1/1;");
}

TEST(GraphTable, SumsAndAverages) {
  GraphGatherSpec spec;
  spec.primary_kind = 3;
  spec.value_field = true;
  spec.averaging_mode = 2;
  // The last record is not counted, so its 99 must not reach b.
  std::vector<Rec> recs = {{"a", "", "10"}, {"b", "", "4"}, {"a", "", "20"}, {"b", "", "99", false}};
  GraphTable t;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  EXPECT_EQ(t.mode(), 2);
  // The total of a is already divided, (10 + 20) / 2 = 15, while its contribution count stays 2.
  EXPECT_EQ(dump(t), "-:a=15/2,b=4/1;");
  spec.averaging_mode = 1;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  EXPECT_EQ(t.mode(), 1);
  EXPECT_EQ(dump(t), "-:a=30/2,b=4/1;");
  EXPECT_EQ(t.total_min(), 4);
  EXPECT_EQ(t.total_max(), 30);
}

TEST(GraphTable, NoRecordsGiveZeroBounds) {
  GraphGatherSpec spec;
  spec.primary_kind = 2;
  spec.mode = 4;
  GraphTable t;
  // The bounds must come out as 0 when nothing was gathered, not as leftover starting extremes.
  ASSERT_FALSE(t.gather(spec, nullptr, nullptr));
  EXPECT_EQ(t.key_min(), 0);
  EXPECT_EQ(t.key_max(), 0);
  EXPECT_EQ(t.total_min(), 0);
  EXPECT_EQ(t.total_max(), 0);
  EXPECT_EQ(t.row_count(), 0);
}

TEST(GraphTable, OverflowGivesArithC) {
  struct Case {
    const char* primary;
    const char* value;
  } cases[] = {{"1e999", "1"}, {"1", "1e999"}, {"1", "1.7e308"}};
  // The first case overflows in the key and the second in the value. In the third each value fits
  // a double, but the two records share a key and their sum 3.4e308 does not.
  for (const Case& c : cases) {
    GraphGatherSpec spec;
    spec.primary_kind = 2;
    spec.value_field = true;
    std::vector<Rec> recs = {{c.primary, "", c.value}, {c.primary, "", c.value}};
    GraphTable t;
    Err e = t.gather(spec, walk_records, &recs);
    ASSERT_TRUE(e.is_error()) << c.primary << " " << c.value;
    EXPECT_STREQ(e.token(), "ArithC");
    EXPECT_STREQ(e.text(), "Sorry, the numbers in the graph are too big to handle!");
  }
}

TEST(GraphTable, WordsAreNotNumbers) {
  const char* words[] = {"0x10", "inf", "nan", "", "1e", "+", "."};
  for (const char* w : words) {
    double d = 0;
    EXPECT_FALSE(graph_read_number(w, strlen(w), &d)) << w;
  }
  double d = 0;
  // Blanks on either side are accepted; the length 8 counts both of them.
  EXPECT_TRUE(graph_read_number(" -1.5e2 ", 8, &d));
  EXPECT_EQ(d, -150);
}

TEST(GraphTable, NoPrimaryFieldNumbersRecordsPerSeries) {
  GraphGatherSpec spec;
  spec.primary_kind = 0;
  spec.secondary_kind = 3;
  spec.flags = 2;
  spec.mode = 0;
  spec.value_field = true;
  // Cells are interned (mode bits clear) and the secondary is the cell
  // key: each record takes its place within its own series.
  std::vector<Rec> recs = {{"", "x", "5"}, {"", "y", "6"}, {"", "x", "7"}};
  GraphTable t;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  // The first x and the first y both take place 0, and the second x takes place 1.
  EXPECT_EQ(dump(t), "0:x=5/1,y=6/1;1:x=7/1;");
  // With identities as series the running record counter numbers them.
  spec.secondary_kind = 5;
  ASSERT_FALSE(t.gather(spec, walk_records, &recs));
  EXPECT_EQ(dump(t), "1:#0=5/1;2:#0=6/1;3:#0=7/1;");
}

TEST(GraphTable, ManyBinsAreRefusedBeforeAllocating) {
  GraphBins bins;
  // Two thousand million bins would each need a node, so the count itself has to be refused.
  bins.fixed = true, bins.start = 0, bins.width = 1, bins.count = 2000000000;
  GraphGatherSpec spec;
  spec.primary_kind = 2;
  spec.primary_bins = &bins;
  GraphTable t;
  Err e = t.gather(spec, nullptr, nullptr);
  EXPECT_STREQ(e.token(), "ArithG");
}

}  // namespace
