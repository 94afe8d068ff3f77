// The report text of a table: a column per stored field under its name and
// a rule, a line per record, widths from the widest entry (at most 40
// characters), nulls blank, trailing spaces dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/database_catalogue.h"
#include "catalogue/table_list.h"
#include "dbwindows/report_text.h"
#include "fields/field_desc.h"
#include "sql/plan_fixture.h"
#include "storage/database_handle.h"

namespace QB_FILE_NS {

// Checks the report text of a table against whole expected strings. SetUp makes a new database
// file with two tables, People with four records and Lines with none, and the tests pass their
// descriptions to the report function. Those descriptions are used while the handle is open, and
// TearDown closes it.
class ReportText : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(QB_TEST_TMP) + "/report-text.qb1";
    // A file left by an earlier run would bring its own tables, so it is removed before opening.
    std::remove(path_.c_str());
    Err e = dbfile_open_ex(&handle_, path_.c_str(), kKindDatabase, kTypeUnknown, false, true);
    ASSERT_FALSE(e) << e.text();
    people_ = shop::make_table(handle_, "People", {{"Name", kTypeText, true}, {"Years", kTypeInteger}, {"Town", kTypeText}},
                               false);
    lines_ = shop::make_table(handle_, "Lines",
                              {{"Id", kTypeInteger, true}, {"Ord", kTypeInteger}, {"Product", kTypeText}, {"Price", kTypeReal}},
                              true);
    for (const auto& r : std::vector<std::vector<const char*>>{
             {"Ann", "31", "Leeds"}, {"Bob", "45", "York"}, {"Ann", "27", "Hull"}, {"Cy", "60", "Leeds"}})
      ASSERT_FALSE(shop::add_record(people_, r));
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed open, and then there may be no handle to
    // close.
    if (handle_) { EXPECT_FALSE(dbfile_close(handle_, Err())); }
  }
  TableDesc* table(const char* name) { return std::string(name) == "People" ? people_ : lines_; }
  std::string path_;
  DatabaseHandle* handle_ = nullptr;
  TableDesc* people_ = nullptr;
  TableDesc* lines_ = nullptr;
};

TEST_F(ReportText, ColumnsFitTheirWidestEntry) {
  const struct {
    const char* table;
    const char* text;
  } cases[] = {
      {"People",
       "Name  Years  Town\n"
       "----  -----  -----\n"
       "Ann   31     Leeds\n"
       "Ann   27     Hull\n"
       "Bob   45     York\n"
       "Cy    60     Leeds\n"},
      // A table without records: the names and the rule.
      {"Lines", "Id  Ord  Product  Price\n--  ---  -------  -----\n"},
  };
  // The records come out by Name, and the two with "Ann" in the order they were added, 31 before
  // 27. Town is 5 wide because of "Leeds", though its name has 4 letters.
  for (const auto& c : cases) {
    TableDesc* t = table(c.table);
    ASSERT_NE(t, nullptr) << c.table;
    std::string text;
    const Err e = report_text_of_table(t, &text);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(text, c.text) << c.table;
  }
}

TEST_F(ReportText, LongValuesAreCutAndNullsLeftBlank) {
  TableDesc* people = table("People");
  ASSERT_NE(people, nullptr);
  const std::string town(50, 'x');
  EXPECT_FALSE(shop::add_record(people, {"Dee", "", town.c_str()}));
  std::string text;
  ASSERT_FALSE(report_text_of_table(people, &text));
  const std::string cut(kReportColumnLimit, 'x');
  // Name takes 4 and Years 5, each followed by two spaces, so the town starts after 13 characters:
  // "Dee" and ten spaces, the empty Years among them.
  EXPECT_NE(text.find("\nDee          " + cut + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Town\n----  -----  " + std::string(kReportColumnLimit, '-') + "\n"), std::string::npos) << text;
}

}  // namespace QB_FILE_NS
