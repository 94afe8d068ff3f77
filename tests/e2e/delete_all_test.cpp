// Utilities > Delete all on a table with no records asks nothing: the
// person is told there is nothing to delete (before, the "are you sure"
// question came, and Delete then reported a deletion that changed nothing).
// On a table with records the question still comes and Delete empties it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <string>

#include "e2e/harness.h"
#include "host/text/messages.h"

namespace QB_FILE_NS {

struct DeleteAllCase {
  const char* name;
  const char* rows;  // the table's records as CSV lines
};

class DeleteAll : public ::testing::TestWithParam<DeleteAllCase> {};

TEST_P(DeleteAll, OnAnEmptyTableSaysThereIsNothingToDelete) {
  const DeleteAllCase c = GetParam();
  e2e::Session s(std::string("delete_all_") + c.name);
  const std::string file = s.make_database("People.qb1", std::string("Name,Town\n") + c.rows);
  const bool had_records = *c.rows != 0;
  std::string first_question, second_text, second_buttons_title;
  bool second_offers_delete = true;
  const int status = s.run({file}, [&](e2e::Driver& d) {
    d.wait_until("the database window", [] { return e2e::active_window() != nullptr; });
    d.settle();
    if (had_records) {
      d.menu("Utilities > Delete all");
      d.wait_dialogue("");
      first_question = d.dialogue_text();
      d.press("Delete");
      d.wait_until("the question gone", [] { return !e2e::front_dialogue(); });
      d.settle();
    }
    // Now the table is empty.
    d.menu("Utilities > Delete all");
    d.wait_dialogue("");
    second_text = d.dialogue_text();
    second_offers_delete = d.on_main([] {
      QWidget* box = e2e::front_dialogue();
      for (QAbstractButton* b : box ? box->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
        if (b->text().remove('&') == "Delete") return true;
      return false;
    });
    d.press("OK");
    d.wait_until("the message gone", [] { return !e2e::front_dialogue(); });
    d.menu("File > Exit");
    if (d.dialogue_open()) d.press("Discard");
  });
  EXPECT_EQ(status, 0);
  if (had_records) {
    EXPECT_NE(first_question.find(msgs_lookup("delall")), std::string::npos) << first_question;
  }
  EXPECT_NE(second_text.find(msgs_lookup("delnone")), std::string::npos) << second_text;
  EXPECT_FALSE(second_offers_delete) << "nothing to delete is not asked about";
  const std::string left = e2e::records_of(file, e2e::first_table(file));
  EXPECT_EQ(left.find('\n') + 1, left.size()) << "only the line of field names: " << left;
}

INSTANTIATE_TEST_SUITE_P(Tables, DeleteAll,
                         ::testing::Values(DeleteAllCase{"emptied", "Ann,Leeds\nBob,York\n"},
                                           DeleteAllCase{"never_filled", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace QB_FILE_NS
