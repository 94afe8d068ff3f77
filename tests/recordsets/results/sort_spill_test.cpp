// Sorts and DISTINCT that outgrow the memory a sort may keep: with a
// budget of 4 KiB (QB_SORT_MEMORY_KB) the rows go through sorted runs in a
// temporary file, merged as they are read back, and the rows given are
// kept in a file too; every statement gives the same rows in the same
// order as with the whole sort in memory, through both kinds of cursor,
// forward and backward.  The file is there while a cursor stands on the
// rows and gone when it closes.
//
//   Customers  CId (key)  Name (case variants, accents, nulls)  Region
//   Orders     OId (key)  OCust (dangling and null too)  Qty  Amount (Real, nulls)
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bulk_fill.h"
#include "catalogue/queries/query_items.h"
#include "platform/fs.h"
#include "shop_views.h"
#include "host/text/territory.h"
#include "storage/system/catalogue_rows.h"

namespace QB_FILE_NS {

using Rows = std::vector<std::string>;

class SortSpill : public ::testing::Test {
 protected:
  SortSpill() : dir_("sort_spill"), path_(dir_.path("shop.qb1")) {}

  void SetUp() override {
    Err e = dbfile_open_ex(&h_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << shop::outcome(e);
    TableDesc* customers = shop::make_table(
        h_, "Customers", {{"CId", kTypeInteger, true}, {"Name", kTypeText}, {"Region", kTypeText}}, true);
    TableDesc* orders = shop::make_table(h_, "Orders",
                                         {{"OId", kTypeInteger, true},
                                          {"OCust", kTypeInteger},
                                          {"Qty", kTypeInteger},
                                          {"Amount", kTypeReal}},
                                         true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    const char* const names[] = {"ann", "Ann", "\xC9lise", "elise", "Bob", "bob", nullptr, "Zo\xEB"};
    const char* const regions[] = {"North", "south", "", "East"};
    e = bulk_fill::fill(customers, 200, [&](int k, std::vector<std::string>* texts) {
      *texts = {std::to_string(k + 1), names[k % 8] ? names[k % 8] + std::to_string(k % 13) : "", regions[k % 4]};
    });
    ASSERT_FALSE(e) << shop::outcome(e);
    // Orders refer to customers up to 230 (some do not exist) or to none.
    e = bulk_fill::fill(orders, 2500, [&](int k, std::vector<std::string>* texts) {
      *texts = {std::to_string(k + 1), k % 11 == 0 ? "" : std::to_string((k * 37) % 230 + 1),
                k % 9 == 0 ? "" : std::to_string(k % 17),
                k % 13 == 0 ? "" : std::to_string((k * 7919) % 1000) + ".25"};
    });
    ASSERT_FALSE(e) << shop::outcome(e);
    e = dbfile_flush(h_, Err());
    ASSERT_FALSE(e) << shop::outcome(e);
  }

  void TearDown() override {
    unsetenv("QB_SORT_MEMORY_KB");
    if (h_) { EXPECT_FALSE(dbfile_close(h_, Err())); }
  }

  // One row of the cursor's view, its values joined by "|".
  static std::string line(RecordCursor* c) {
    std::string text;
    for (TableDesc* node = cursor_table(c); node; node = node->next)
      for (FieldDesc* f = node->fields; f; f = f->next)
        text += (text.empty() && f == cursor_table(c)->fields ? "" : "|") +
                shop_views::text_of(f, cursor_record_buffer(c));
    return text;
  }

  // The rows in order, from the first (or, `backward`, from the last,
  // given back in forward order); the failure as "TOKEN: text".  With
  // `files_out`, the sort files there are while the cursor stands on its
  // first row.
  std::string rows(const std::string& sql, bool reader, bool backward, Rows* out, int* files_out = nullptr) {
    out->clear();
    CatalogueItem* item = nullptr;
    Err e = cat_create_temp_item(h_->catalogue, nullptr, &item);
    if (!e) e = cat_query_set_sql(item, kModeUser, sql);
    CompiledView* view = nullptr;
    if (!e) e = cat_query_open(item, &view);
    if (e) return shop::outcome(item ? cat_query_discard(item, e) : e);
    RecordCursor* c = nullptr;
    e = reader ? recordset_open_reader(view->view, nullptr, nullptr, &c)
               : recordset_open_cursor(view->view, nullptr, kLockNone, &c);
    for (int32_t request = backward ? kMoveLast : kMoveFirst; !e;
         request = backward ? kMovePrevious : kMoveNext) {
      int32_t position = request;
      e = cursor_locate(c, &position, nullptr, nullptr);
      if (e || position < 0) break;
      if (files_out && out->empty()) *files_out = sort_files();
      out->push_back(line(c));
    }
    if (backward) std::reverse(out->begin(), out->end());
    if (c) e = cursor_close(c, e);
    return shop::outcome(cat_query_release(item, e));
  }

  // Two texts as an ordering by them compares them (below 0: a first):
  // by the collation, empty texts (nulls) last, first when descending.
  static int text_order(const std::string& a, const std::string& b, bool down) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (down ? b.empty() : a.empty()) ? 1 : -1;
    const int d = territory_collate(1, a.data(), static_cast<long>(a.size()), b.data(), static_cast<long>(b.size()));
    return down ? -d : d;
  }

  // The memory a sort may keep: in KiB, or "" for the program's own.
  static void use_budget(const char* kib) {
    if (*kib)
      setenv("QB_SORT_MEMORY_KB", kib, 1);
    else
      unsetenv("QB_SORT_MEMORY_KB");
  }

  // The temporary files of sorts this process has.
  static int sort_files() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/Quillbase-" + std::to_string(getuid());
    const std::string prefix = "Srt" + std::to_string(getpid()) + "_";
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* entry = readdir(d))
        if (std::string(entry->d_name).rfind(prefix, 0) == 0) ++n;
      closedir(d);
    }
    return n;
  }

  TestDir dir_;
  std::string path_;
  DatabaseHandle* h_ = nullptr;
};

TEST_F(SortSpill, RowsSortedThroughAFileEqualThoseSortedInMemory) {
  const char* const statements[] = {
      "Select O.OId, O.Amount From Orders O Order By O.Amount Desc",
      "Select O.OId, O.Qty From Orders O Order By O.Qty, O.Amount Desc",
      "Select C.Name, O.OId, O.Amount From Orders O Inner Join Customers C On O.OCust = C.CId "
      "Order By C.Name, O.Amount Desc",
      "Select C.Region, O.OId From Customers C Left Join Orders O On C.CId = O.OCust Order By C.Region Desc, O.OId",
      "Select Distinct O.Qty From Orders O",
      "Select Distinct C.Name, O.Qty From Orders O Inner Join Customers C On O.OCust = C.CId",
      "Select Distinct C.Region, O.Qty From Orders O Inner Join Customers C On O.OCust = C.CId "
      "Order By O.Qty Desc",
      "Select O.OId From Orders O Order By O.Qty * 3 + O.OId Mod 7, O.OId",
  };
  for (const char* sql : statements)
    for (const bool reader : {false, true}) {
      Rows in_memory, spilled, backward;
      unsetenv("QB_SORT_MEMORY_KB");
      ASSERT_EQ(rows(sql, reader, false, &in_memory), "") << sql;
      ASSERT_GT(in_memory.size(), 15u) << sql;
      setenv("QB_SORT_MEMORY_KB", "4", 1);
      ASSERT_EQ(rows(sql, reader, false, &spilled), "") << sql;
      EXPECT_EQ(spilled, in_memory) << sql << (reader ? " (reader)" : " (window)");
      ASSERT_EQ(rows(sql, reader, true, &backward), "") << sql;
      EXPECT_EQ(backward, in_memory) << sql << (reader ? " (reader, backward)" : " (window, backward)");
    }
}

// DISTINCT keeps the first of each row in the order the rows are read:
// the same rows as a plain select with its repeats dropped, whether the
// rows met are told apart in memory or (a budget of 4 KiB, many distinct
// rows) partly through the sort, and whatever the column types.
TEST_F(SortSpill, DistinctKeepsTheFirstOfEachRowInTheOrderRead) {
  const char* const columns[] = {
      "O.OCust, O.Qty",        // Integers with nulls, about 2,000 distinct pairs
      "O.Qty",                 // a few Integers
      "O.Qty, O.Amount",       // a Real among them
      "O.OCust Mod 7, O.Qty",  // worked out
  };
  for (const char* c : columns)
    for (const char* budget : {"", "4"}) {
      use_budget(budget);
      Rows plain, distinct;
      ASSERT_EQ(rows(std::string("Select ") + c + " From Orders O", true, false, &plain), "") << c;
      Rows expected;
      for (const std::string& row : plain)
        if (std::find(expected.begin(), expected.end(), row) == expected.end()) expected.push_back(row);
      ASSERT_GT(expected.size(), 10u) << c;
      ASSERT_EQ(rows(std::string("Select Distinct ") + c + " From Orders O", true, false, &distinct), "") << c;
      EXPECT_EQ(distinct, expected) << c << (*budget ? " (4 KiB)" : "");
    }
}

// Orderings by Reals and Integers of either sign, with equal values (a
// negative zero among them), nulls and the extremes, each with the next
// field deciding ties: the rows come in the order a plain loop gives them,
// in memory and through the file.
TEST_F(SortSpill, NumbersOfEitherSignAndNullsSortAsCompared) {
  TableDesc* points =
      shop::make_table(h_, "Points", {{"PId", kTypeInteger, true}, {"R", kTypeReal}, {"I", kTypeInteger}}, true);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  const char* const reals[] = {"-0.0", "0", "-1.5", "2.5", "", "1e300", "-1e300", "0.25", "-0.25", "2.5", "-1.5"};
  const char* const integers[] = {"-3", "7", "", "0", "-2000000000", "2000000000", "7", "-1", "1"};
  constexpr int kPoints = 400;
  Err e = bulk_fill::fill(points, kPoints, [&](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k + 1), reals[k % 11], integers[k % 9]};
  });
  ASSERT_FALSE(e) << shop::outcome(e);
  // A value as the loop compares it: absent for null.
  struct Point {
    int id;
    bool has_r, has_i;
    double r;
    long i;
  };
  std::vector<Point> all;
  for (int k = 0; k < kPoints; ++k) {
    const char* r = reals[k % 11];
    const char* i = integers[k % 9];
    all.push_back(
        Point{k + 1, *r != 0, *i != 0, *r ? std::strtod(r, nullptr) : 0.0, *i ? std::strtol(i, nullptr, 10) : 0});
  }
  // Below 0: a first; nulls last, first when descending.
  auto by = [](bool ha, bool hb, double a, double b, bool down) {
    if (!ha || !hb) return ha == hb ? 0 : (down ? !ha : !hb) ? -1 : 1;
    const int c = a < b ? -1 : b < a ? 1 : 0;
    return down ? -c : c;
  };
  struct Case {
    const char* order;
    bool real_first, first_down, second_down;
  };
  const Case cases[] = {
      {"P.R, P.PId", true, false, false},
      {"P.R Desc, P.PId", true, true, false},
      {"P.I Desc, P.R, P.PId", false, true, false},
      {"P.I, P.R Desc, P.PId", false, false, true},
  };
  for (const Case& c : cases) {
    std::vector<Point> expected = all;
    std::stable_sort(expected.begin(), expected.end(), [&](const Point& a, const Point& b) {
      int d = c.real_first ? by(a.has_r, b.has_r, a.r, b.r, c.first_down)
                           : by(a.has_i, b.has_i, static_cast<double>(a.i), static_cast<double>(b.i), c.first_down);
      if (d == 0 && !c.real_first) d = by(a.has_r, b.has_r, a.r, b.r, c.second_down);
      return d < 0 || (d == 0 && a.id < b.id);
    });
    Rows want;
    for (const Point& p : expected) want.push_back(std::to_string(p.id));
    for (const char* budget : {"", "4"}) {
      use_budget(budget);
      Rows got;
      ASSERT_EQ(rows(std::string("Select P.PId From Points P Order By ") + c.order, true, false, &got), "")
          << c.order;
      EXPECT_EQ(got, want) << c.order << (*budget ? " (4 KiB)" : "");
    }
  }
}

// Orderings by Texts that all begin alike (the sort orders them by what
// follows), with case and accent variants, texts that end where others go
// on, and nulls, either way, with a key deciding ties: the rows come in the
// order the collation gives them, with the texts read back as stored, in
// memory and through the file, through both kinds of cursor.
TEST_F(SortSpill, TextsBeginningAlikeSortAsTheCollationCompares) {
  TableDesc* labels = shop::make_table(h_, "Labels", {{"LId", kTypeInteger, true}, {"T", kTypeText}}, true);
  ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
  const std::string common = "Label shared by every row, then ";
  const char* const ends[] = {"ann", "Ann", "\xC9lise", "elise", "", nullptr, "b", "bob", "Bo", "zo\xEB", "ZOE"};
  constexpr int kLabels = 300;
  auto text_of = [&](int k) -> std::string {
    const char* end = ends[k % 11];
    if (!end) return "";
    if (k % 7 == 0) return std::string("Label");  // ends where the others go on
    return common + end + std::to_string(k % 5);
  };
  Err e = bulk_fill::fill(labels, kLabels, [&](int k, std::vector<std::string>* texts) {
    *texts = {std::to_string(k + 1), text_of(k)};
  });
  ASSERT_FALSE(e) << shop::outcome(e);
  for (const bool down : {false, true}) {
    std::vector<int> ids;
    for (int k = 0; k < kLabels; ++k) ids.push_back(k);
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return text_order(text_of(a), text_of(b), down) < 0; });
    Rows want;
    for (const int k : ids) want.push_back(text_of(k) + "|" + std::to_string(k + 1));
    const std::string sql =
        std::string("Select L.T, L.LId From Labels L Order By L.T") + (down ? " Desc" : "") + ", L.LId";
    for (const char* budget : {"", "4"})
      for (const bool reader : {false, true}) {
        use_budget(budget);
        Rows got;
        ASSERT_EQ(rows(sql, reader, false, &got), "") << sql;
        EXPECT_EQ(got, want) << sql << (*budget ? " (4 KiB)" : "") << (reader ? " (reader)" : " (window)");
      }
  }
}

// Orderings by a Text then a number, where many rows share each text (as
// a join repeats a name): the texts' ends short enough to sit in the
// sort's prefix with the number after them, exactly as long as that room,
// longer, equal under the collation but not in bytes (case, accents),
// empty or null, either way; the rows come in the order a plain sort by
// the same comparison gives, equal keys in the order read, in memory and
// through the file.
TEST_F(SortSpill, TextsThenANumberSortAsCompared) {
  struct Set {
    const char* what;
    std::string common;                   // every text begins with it
    std::vector<const char*> ends;        // nullptr: a null
  };
  const Set sets[] = {
      {"short", "", {"ann", "Ann", "\xC9lise", "elise", "b", "Bo", "bob", nullptr, "zo\xEB", "ZOE", "a"}},
      {"seven after a start", "Customer ", {"a123456", "B123456", "a12345", "\xC1" "123456", "b", nullptr,
                                              "A123455", "a123456"}},
      {"eight", "", {"abcdefgh", "abcdefg", "ABCDEFGH", "abcdefgg", "b", nullptr}},
      {"eleven", "", {"abcdefghijk", "abcdefghij", "ABCDEFGHIJK", "abcdefghijj", "b", nullptr}},
      {"longer", "Name ", {"a long name that goes on", "a long name that goes", "A LONG NAME THAT GOES ON", "b",
                           nullptr, "a"}},
      {"all alike", "Same", {"", "", ""}},
  };
  const char* const reals[] = {"2.5", "-1", "", "1e300", "2.5", "0", "-0.0", "7.25", "-1e-300", "3"};
  constexpr int kRows = 240;
  for (size_t set_at = 0; set_at < std::size(sets); ++set_at) {
    const Set& set = sets[set_at];
    const std::string name = "Pairs" + std::to_string(set_at);
    TableDesc* pairs = shop::make_table(
        h_, name.c_str(), {{"PId", kTypeInteger, true}, {"T", kTypeText}, {"I", kTypeInteger}, {"R", kTypeReal}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    auto text_of = [&](int k) -> std::string {
      const char* end = set.ends[static_cast<size_t>(k) % set.ends.size()];
      return end ? set.common + end : "";
    };
    auto integer_of = [](int k) -> std::string { return k % 13 == 0 ? "" : std::to_string((k * 7) % 23 - 11); };
    Err e = bulk_fill::fill(pairs, kRows, [&](int k, std::vector<std::string>* texts) {
      *texts = {std::to_string(k + 1), text_of(k), integer_of(k), reals[k % 10]};
    });
    ASSERT_FALSE(e) << shop::outcome(e);
    for (const bool text_down : {false, true})
      for (const bool real : {false, true})
        for (const bool next_down : {false, true}) {
          std::vector<int> ids;
          for (int k = 0; k < kRows; ++k) ids.push_back(k);
          std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            const int d = text_order(text_of(a), text_of(b), text_down);
            if (d != 0) return d < 0;
            const std::string na = real ? reals[a % 10] : integer_of(a), nb = real ? reals[b % 10] : integer_of(b);
            // Nulls last, first when descending.
            if (na.empty() || nb.empty()) return next_down ? na.empty() && !nb.empty() : nb.empty() && !na.empty();
            const double x = std::strtod(na.c_str(), nullptr), y = std::strtod(nb.c_str(), nullptr);
            return next_down ? y < x : x < y;
          });
          Rows want;
          for (const int k : ids) want.push_back(std::to_string(k + 1));
          const std::string order = std::string(text_down ? "P.T Desc, " : "P.T, ") + (real ? "P.R" : "P.I") +
                                    (next_down ? " Desc" : "");
          const std::string sql = "Select P.PId From " + name + " P Order By " + order;
          for (const char* budget : {"", "4"}) {
            use_budget(budget);
            Rows got;
            ASSERT_EQ(rows(sql, true, false, &got), "") << sql;
            EXPECT_EQ(got, want) << set.what << ": " << sql << (*budget ? " (4 KiB)" : "");
          }
        }
  }
}

// Orderings by a Text then a number where the texts read first all begin
// alike and those read later share less of their start (or are shorter):
// each run of the file was sorted while the common start was longer than
// in the runs after it, and the runs still merge in the comparison's order.
TEST_F(SortSpill, RunsSortedWhileTextsBeganMoreAlikeMergeAsCompared) {
  struct Set {
    const char* what;
    std::string (*first)(int k);  // the texts read in the first half
    std::string (*later)(int k);  // and after it
  };
  const Set sets[] = {
      {"short ends", [](int k) { return "Customer 000" + std::to_string(k % 37); },
       [](int k) { return "Customer " + std::to_string((k * 37) % 1000); }},
      {"long ends", [](int k) { return "Customer 000 with a long end " + std::to_string(k % 37); },
       [](int k) { return k % 5 == 0 ? std::string() : "Cust " + std::to_string((k * 37) % 1000) + " and more"; }},
      {"shorter later", [](int k) { return "Customer 0000" + std::to_string(k % 10); },
       [](int k) { return k % 3 == 0 ? std::string("Cu") : "Customer 0000" + std::to_string(k % 7); }},
  };
  constexpr int kRows = 400;
  for (size_t set_at = 0; set_at < std::size(sets); ++set_at) {
    const Set& set = sets[set_at];
    const std::string name = "Names" + std::to_string(set_at);
    TableDesc* names = shop::make_table(h_, name.c_str(), {{"NId", kTypeInteger, true}, {"T", kTypeText}, {"I", kTypeInteger}}, true);
    ASSERT_FALSE(catalogue_write_query_row(h_->catalogue, 0));
    auto text_of = [&](int k) { return k < kRows / 2 ? set.first(k) : set.later(k); };
    auto integer_of = [](int k) { return (k * 7) % 23 - 11; };
    Err e = bulk_fill::fill(names, kRows, [&](int k, std::vector<std::string>* texts) {
      *texts = {std::to_string(k + 1), text_of(k), std::to_string(integer_of(k))};
    });
    ASSERT_FALSE(e) << shop::outcome(e);
    for (const bool down : {false, true}) {
      std::vector<int> ids;
      for (int k = 0; k < kRows; ++k) ids.push_back(k);
      std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        const int d = text_order(text_of(a), text_of(b), down);
        return d != 0 ? d < 0 : integer_of(a) < integer_of(b);
      });
      Rows want;
      for (const int k : ids) want.push_back(std::to_string(k + 1));
      const std::string sql = "Select N.NId From " + name + " N Order By N.T" + (down ? " Desc" : "") + ", N.I";
      for (const char* budget : {"", "4"}) {
        use_budget(budget);
        Rows got;
        ASSERT_EQ(rows(sql, true, false, &got), "") << sql;
        EXPECT_EQ(got, want) << set.what << ": " << sql << (*budget ? " (4 KiB)" : "");
      }
    }
  }
}

TEST_F(SortSpill, TheFileLastsWhileACursorStandsOnTheRows) {
  setenv("QB_SORT_MEMORY_KB", "4", 1);
  Rows got;
  int files = 0;
  ASSERT_EQ(rows("Select C.Name, O.OId From Orders O Inner Join Customers C On O.OCust = C.CId Order By C.Name",
                 true, false, &got, &files),
            "");
  EXPECT_GT(got.size(), 1500u);
  EXPECT_GE(files, 1);
  EXPECT_EQ(sort_files(), 0);
}

}  // namespace QB_FILE_NS
