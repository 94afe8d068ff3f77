// The report text of a table: a column per stored field under its name and
// a rule, a line per record, widths from the widest entry (at most 40
// characters), nulls blank, trailing spaces dropped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/database_catalogue.h"
#include "catalogue/table_list.h"
#include "dbwindows/report_text.h"
#include "fields/field_desc.h"
#include "language/language_services.h"
#include "sql/plan_fixture.h"
#include "sql/query_compile.h"
#include "storage/database_handle.h"

namespace QB_FILE_NS {

class ReportText : public ::testing::Test {
 protected:
  void SetUp() override {
    language_install_services();
    sql_install_services();
    path_ = std::string(QB_TEST_TMP) + "/report-text.qb1";
    std::remove(path_.c_str());
    handle_ = shop::make_shop(path_);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_) EXPECT_FALSE(dbfile_close(handle_, Err()));
  }
  TableDesc* table(const char* name) {
    for (TableDesc* t = cat_next_real_table(handle_->catalogue, nullptr); t; t = cat_next_real_table(handle_->catalogue, t))
      if (const char* n = tabledesc_table_name(t); n && std::string(n) == name) return t;
    return nullptr;
  }
  std::string path_;
  DatabaseHandle* handle_ = nullptr;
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
  EXPECT_NE(text.find("\nDee          " + cut + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Town\n----  -----  " + std::string(kReportColumnLimit, '-') + "\n"), std::string::npos) << text;
}

}  // namespace QB_FILE_NS
