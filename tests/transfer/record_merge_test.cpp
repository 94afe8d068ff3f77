// The record merge between two engine-made databases: fields paired by name
// or position, values converted, ids kept or renumbered, refusals in the
// system's words, and a failure part-way that keeps every record merged
// before the failing one and nothing of that one, the file checking clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/tables/table_list.h"
#include "fields/field_desc.h"
#include "fields/value_text.h"
#include "platform/fault_fs.h"
#include "storage/files/block_cache.h"
#include "storage/system/catalogue_rows.h"
#include "storage/cursors/cursor_states.h"
#include "storage/tables/key_fields.h"
#include "storage/records/record_buffer.h"
#include "storage/remote/request_link.h"
#include "support/tool_run.h"
#include "transfer/import_database.h"
#include "transfer/merge_files.h"
#include "transfer/record_merge.h"
#include "transfer/saved_imports.h"
#include "transfer_support.h"

namespace QB_FILE_NS {

using namespace transfertest;

struct Column {
  const char* name;
  FieldType type;
  bool key = false;
};

// Makes a database with a table "T" of the columns, and a table "U" of
// `second` when given (stored, editable fields, no key of its own, so each
// keeps the "ID" surrogate).
void make_database(const std::string& path, const std::vector<Column>& columns,
                   const std::vector<Column>& second = {}, bool unique = false) {
  std::remove(path.c_str());
  DatabaseHandle* h = nullptr;
  ASSERT_FALSE(dbfile_open(&h, path.c_str(), kKindDatabase));
  for (const auto* list : {&columns, &second}) {
    if (list->empty()) continue;
    int32_t number = -1;
    ASSERT_FALSE(cat_new_table(h->catalogue, list == &columns ? "T" : "U", &number));
    TableDesc* t = cat_find_table(h->catalogue, number);
    for (const Column& c : *list) {
      FieldDesc* f = nullptr;
      ASSERT_FALSE(fieldlist_append_new(t, &f));
      f->type = f->result_type = c.type;
      f->flags = kFieldStored | kFieldEditable | (1u << kFieldTerritoryShift) | (c.key ? kFieldKey : 0u);
      ASSERT_FALSE(field_set_name(f, c.name));
    }
    table_set_unique_key(t, unique);
    ASSERT_FALSE(table_reorder_fields(t));
  }
  ASSERT_FALSE(catalogue_write_all(h->catalogue));
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

DatabaseHandle* open_db(const std::string& path) {
  DatabaseHandle* h = nullptr;
  EXPECT_FALSE(dbfile_open_ex(&h, path.c_str(), -1, 0xC27, false, false));
  return h;
}

// Adds records given as texts, one per non-surrogate field in order.
void add_rows(const std::string& path, const Rows& rows, bool second = false) {
  DatabaseHandle* h = open_db(path);
  TableDesc* t = first_table(h);
  if (second) t = cat_next_real_table(h->catalogue, t);
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  for (const Row& row : rows) {
    ASSERT_FALSE(cursor_change_state(c, kStateNewBlank));
    size_t i = 0;
    for (FieldDesc* f = field_first(t); f; f = f->next) {
      if (f->flags & kFieldSurrogate) continue;
      ASSERT_FALSE(cursor_set_mode(c, f, kStateEditing));
      FlexAnchor text;
      const std::string& s = row.at(i++);
      ASSERT_FALSE(flex_alloc(long(s.size()) + 1, &text));
      std::memcpy(text.bytes(), s.c_str(), s.size() + 1);
      TypedValue v;
      ASSERT_FALSE(field_parse_text(f, &v, 0xFFF, &text, 0, int32_t(s.size())));
      ASSERT_FALSE(recbuf_store_copy(f, cursor_record_buffer(c), &v));
      flex_free(&text).ignore();
    }
    { Err stored = cursor_store_new(c, 0); ASSERT_FALSE(stored) << stored.text(); }
  }
  ASSERT_FALSE(cursor_close(c, Err()));
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

// Deletes the first `n` records.
void delete_first(const std::string& path, int n) {
  DatabaseHandle* h = open_db(path);
  TableDesc* t = first_table(h);
  RecordCursor* c = nullptr;
  ASSERT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  for (int i = 0; i < n; ++i) {
    int32_t position = kMoveFirst, count = 0, record = 0;
    ASSERT_FALSE(cursor_locate(c, &position, &count, &record));
    { Err deleted = cursor_delete(c, 0); ASSERT_FALSE(deleted) << deleted.text(); }
  }
  ASSERT_FALSE(cursor_close(c, Err()));
  ASSERT_FALSE(dbfile_close(h, dbfile_flush(h, Err())));
}

// Every record with its surrogate first ("ID" value), then the other fields.
Rows rows_with_ids(const std::string& path, bool second = false) {
  DatabaseHandle* h = open_db(path);
  TableDesc* t = first_table(h);
  if (second) t = cat_next_real_table(h->catalogue, t);
  Rows rows;
  RecordCursor* c = nullptr;
  EXPECT_FALSE(cursor_open_on_table(t, nullptr, kLockNone, table_cursor_kind(t), &c));
  int32_t position = kMoveFirst, count = 0, record = 0;
  while (!cursor_locate(c, &position, &count, &record) && position != kPositionNone) {
    Row row;
    for (FieldDesc* f = field_first(t); f; f = f->next)
      if (f->flags & kFieldSurrogate) row.insert(row.begin(), value_text(f, cursor_record_buffer(c)));
      else row.push_back(value_text(f, cursor_record_buffer(c)));
    rows.push_back(row);
    position = kMoveNext;
  }
  EXPECT_FALSE(cursor_close(c, Err()));
  EXPECT_FALSE(dbfile_close(h, Err()));
  return rows;
}

// What "qbtool check" says of a file ("ok" when sound).
std::string check_file(const std::string& path) {
  ToolRun r = run_tool(std::string(QB_QBTOOL) + " check " + path + " 2>&1");
  return r.out;
}

Rows without_ids(Rows rows) {
  for (Row& r : rows) r.erase(r.begin());
  return rows;
}

class RecordMergeTest : public ::testing::Test {
 protected:
  // Merges the first table of `from` into the first table of `to`.
  Err merge(const std::string& from, const std::string& to, uint32_t flags, MergeOutcome* outcome = nullptr) {
    DatabaseHandle* a = open_db(from);
    DatabaseHandle* b = open_db(to);
    Err e = merge_tables(first_table(a), first_table(b), flags, outcome);
    Err closed = dbfile_close(b, dbfile_flush(b, Err()));
    EXPECT_FALSE(closed) << closed.text();
    closed = dbfile_close(a, Err());
    EXPECT_FALSE(closed) << closed.text();
    return e;
  }

  TestDir dir_{"record_merge"};
  std::string source_ = dir_.path("source.qb1"), target_ = dir_.path("target.qb1");
};

TEST_F(RecordMergeTest, PairsByNameAndConvertsTypes) {
  make_database(source_, {{"Age", kTypeText}, {"Name", kTypeText}, {"Paid", kTypeInteger}});
  make_database(target_, {{"Name", kTypeText}, {"age", kTypeInteger}, {"Paid", kTypeReal}});
  add_rows(source_, {{"41", "Ann", "7"}, {"", "Bob", ""}, {"", "", ""}});
  add_rows(target_, {{"Zoe", "30", "1.5"}});
  MergeOutcome outcome;
  Err e = merge(source_, target_, 0, &outcome);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(outcome.read, 3);
  EXPECT_EQ(outcome.added, 2) << "a record of nulls only is not added";
  const Rows rows = rows_with_ids(target_);
  EXPECT_EQ(without_ids(rows), (Rows{{"Zoe", "30", "1.5"}, {"Ann", "41", "7"}, {"Bob", "", ""}}));
  // The new records are numbered by the destination.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "2");
  EXPECT_EQ(rows[2][0], "3");
}

TEST_F(RecordMergeTest, FewNamesMatchingPairsByPosition) {
  // One name of three matches: under half, so the order of the fields holds.
  make_database(source_, {{"A", kTypeText}, {"B", kTypeText}, {"Z", kTypeText}});
  make_database(target_, {{"X", kTypeText}, {"Y", kTypeText}, {"A", kTypeText}});
  add_rows(source_, {{"1", "2", "3"}});
  ASSERT_FALSE(merge(source_, target_, 0));
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"1", "2", "3"}}));
}

TEST_F(RecordMergeTest, RefusalsInTheSystemsWords) {
  struct Case {
    FieldType from, to;
    const char* token;
  };
  const Case cases[] = {
      {kTypeGraphic, kTypeText, "ErCvt"}, {kTypeText, kTypeGraphic, "ErCvt"}, {kTypeGraphic, kTypeFile, nullptr},
      {kTypeFile, kTypeInteger, nullptr}, {kTypeDate, kTypeText, nullptr},   {kTypeGraphic, kTypeGraphic, nullptr},
  };
  for (const Case& c : cases) {
    FieldDesc from, to;
    from.type = from.result_type = c.from;
    to.type = to.result_type = c.to;
    Err e = merge_check_types({{&from, &to}});
    if (c.token) EXPECT_STREQ(e.token(), c.token) << c.from << " -> " << c.to;
    else EXPECT_FALSE(e) << c.from << " -> " << c.to << ": " << e.text();
  }
  FieldDesc picture, text;
  picture.type = picture.result_type = kTypeGraphic;
  text.type = text.result_type = kTypeText;
  EXPECT_STREQ(merge_check_types({{&picture, &text}}).text(),
               "Sorry, fields of type graphic cannot be translated into type text");
  // A formula of text into a picture: the formula's own refusal; into
  // text or a file it goes.
  FieldDesc formula, file;
  formula.type = kTypeFormula;
  formula.result_type = formula.result_cache = kTypeText;
  file.type = file.result_type = kTypeFile;
  EXPECT_STREQ(merge_check_types({{&formula, &picture}}).token(), "ErCvtF");
  EXPECT_STREQ(merge_check_types({{&formula, &picture}}).text(),
               "Sorry, an undefined formula field cannot be merged into another field");
  EXPECT_FALSE(merge_check_types({{&formula, &text}}));
  EXPECT_FALSE(merge_check_types({{&formula, &file}}));

  make_database(source_, {{"Name", kTypeText}});
  DatabaseHandle* h = open_db(source_);
  Err e = merge_tables(first_table(h), first_table(h), 0, nullptr);
  EXPECT_STREQ(e.text(), "Sorry, you cannot save a table into itself");
  EXPECT_FALSE(dbfile_close(h, Err()));
}

TEST_F(RecordMergeTest, FailurePartWayKeepsTheRecordsBefore) {
  make_database(source_, {{"Name", kTypeText}, {"Qty", kTypeText}});
  make_database(target_, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
  add_rows(source_, {{"a", "1"}, {"b", "2"}, {"c", "lots"}, {"d", "4"}});
  add_rows(target_, {{"z", "9"}});
  MergeOutcome outcome;
  Err e = merge(source_, target_, 0, &outcome);
  ASSERT_TRUE(e.is_error());
  EXPECT_STREQ(e.token(), "ErAtRec");
  EXPECT_NE(std::string(e.text()).find("in record 3"), std::string::npos) << e.text();
  EXPECT_EQ(outcome.read, 3);
  EXPECT_EQ(outcome.added, 2);
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"z", "9"}, {"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(check_file(target_), "ok\n");
  // The file-level merge, which opens both files itself, is what a person
  // starts: all or nothing, so the failure merges none of the records.
  DatabaseHandle* h = open_db(target_);
  const int32_t item = tabledesc_number(first_table(h));
  EXPECT_FALSE(dbfile_close(h, Err()));
  e = merge_files_ex(source_.c_str(), "T", 0, 0xC27, target_.c_str(), 0xC27, item, 0);
  EXPECT_STREQ(e.token(), "ErAtRec");
  EXPECT_NE(std::string(e.text()).find("in record 3"), std::string::npos) << e.text();
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"z", "9"}, {"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(check_file(target_), "ok\n");
}

TEST_F(RecordMergeTest, FailureInALaterBatchKeepsTheEarlierBatches) {
  // Commits every 8 records; failures on each side of a commit point (the
  // last record of the first batch, the first of the second) and inside
  // the second batch.
  const int32_t n = 8;
  for (const int32_t bad : {n, n + 1, n + 5}) {
    make_database(source_, {{"Qty", kTypeText}});
    make_database(target_, {{"Qty", kTypeInteger}});
    Rows rows;
    for (int32_t i = 1; i <= 2 * n + 4; ++i) rows.push_back({i == bad ? "lots" : std::to_string(i)});
    add_rows(source_, rows);
    MergeOutcome outcome;
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    MergeSettings settings;
    settings.records_per_commit = n;
    Err e = merge_tables_with(first_table(a), first_table(b), 0, settings, &outcome);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    EXPECT_EQ(std::string(e.text()), "'lots' is not a valid integer in record " + std::to_string(bad));
    EXPECT_EQ(outcome.added, bad - 1);
    Rows expected;
    for (int32_t i = 1; i < bad; ++i) expected.push_back({std::to_string(i)});
    EXPECT_EQ(without_ids(rows_with_ids(target_)), expected) << "bad record " << bad;
    EXPECT_EQ(check_file(target_), "ok\n");
  }
}

// New records are numbered in turn whatever comes between them: records
// of nulls (not added), commits, and a batch taken back after a failure
// and merged again; the table's counter then stands just past the last.
TEST_F(RecordMergeTest, AddedRecordsAreNumberedInTurn) {
  const struct {
    const char* name;
    Rows source;
    int32_t per_commit;
    const char* failure;
    Rows expected;  // with ids, the record added by hand afterwards last
  } cases[] = {
      {"nulls first, between and last", {{""}, {"1"}, {""}, {""}, {"2"}, {"3"}, {""}}, 0x7FFFFFFF, "",
       {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "9"}}},
      {"nulls across commits", {{""}, {"1"}, {""}, {"2"}, {""}, {""}, {"3"}}, 2, "",
       {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "9"}}},
      {"a batch taken back", {{"1"}, {""}, {"2"}, {"lots"}, {"3"}}, 2, "'lots' is not a valid integer in record 4",
       {{"1", "1"}, {"2", "2"}, {"3", "9"}}},
      {"nothing but nulls", {{""}, {""}}, 1, "", {{"1", "9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_database(source_, {{"Qty", kTypeText}});
    make_database(target_, {{"Qty", kTypeInteger}});
    add_rows(source_, c.source);
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    MergeSettings settings;
    settings.records_per_commit = c.per_commit;
    Err e = merge_tables_with(first_table(a), first_table(b), 0, settings, nullptr);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    EXPECT_STREQ(e.text(), c.failure);
    add_rows(target_, {{"9"}});
    EXPECT_EQ(rows_with_ids(target_), c.expected);
    EXPECT_EQ(check_file(target_), "ok\n");
  }
}

// Plays the user's answers to the value question, in order, and keeps
// what was asked.
struct Answers {
  std::vector<std::pair<MergeAnswer, std::string>> given;
  std::vector<std::string> asked;  // "field|record|old contents|message"
  size_t next = 0;
  static MergeAnswer answer(void* context, const MergeValueAsk& ask, std::string* text) {
    auto* a = static_cast<Answers*>(context);
    a->asked.push_back(std::string(ask.field_name) + "|" + std::to_string(ask.record) + "|" + ask.old_contents + "|" +
                       ask.message);
    if (a->next >= a->given.size()) return MergeAnswer::kGiveUp;
    *text = a->given[a->next].second;
    return a->given[a->next++].first;
  }
};

// Merges `source` into `target`, refused values asked of `answers`.
Err merge_asking(const std::string& source, const std::string& target, Answers* answers) {
  MergeSettings settings;
  settings.question = &Answers::answer;
  settings.question_context = answers;
  DatabaseHandle* a = open_db(source);
  DatabaseHandle* b = open_db(target);
  Err e = merge_tables_with(first_table(a), first_table(b), 0, settings, nullptr);
  EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
  EXPECT_FALSE(dbfile_close(a, Err()));
  return e;
}

TEST_F(RecordMergeTest, ARefusedValueIsAskedAbout) {
  struct Case {
    const char* name;
    std::vector<std::pair<MergeAnswer, std::string>> given;
    bool status_one;  // "Give up" stops quietly
    Rows stored;
    size_t asked;
  };
  const Case cases[] = {
      // "Try new contents" mends this record only: record 4 is asked again.
      {"try", {{MergeAnswer::kTry, "3"}, {MergeAnswer::kTry, "5"}}, false,
       {{"a", "1"}, {"b", "3"}, {"c", "2"}, {"d", "5"}}, 2},
      // "Use new contents on any error" mends every later record too.
      {"always", {{MergeAnswer::kUseAlways, "0"}}, false, {{"a", "1"}, {"b", "0"}, {"c", "2"}, {"d", "0"}}, 1},
      // A new text refused again is asked about again.
      {"again", {{MergeAnswer::kTry, "x"}, {MergeAnswer::kTry, "7"}, {MergeAnswer::kTry, "8"}}, false,
       {{"a", "1"}, {"b", "7"}, {"c", "2"}, {"d", "8"}}, 3},
      // "Give up" stops without a message; the record before stays.
      {"give up", {}, true, {{"a", "1"}}, 1},
      // Giving up at record 4 rolls its batch back and merges records 1-3
      // again: record 2 takes the text given for it without a question.
      {"give up later", {{MergeAnswer::kTry, "3"}}, true, {{"a", "1"}, {"b", "3"}, {"c", "2"}}, 2},
  };
  for (const Case& c : cases) {
    make_database(source_, {{"Name", kTypeText}, {"Qty", kTypeText}});
    make_database(target_, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
    add_rows(source_, {{"a", "1"}, {"b", "many\nmore"}, {"c", "2"}, {"d", "lots"}});
    Answers answers;
    answers.given = c.given;
    Err e = merge_asking(source_, target_, &answers);
    EXPECT_FALSE(e.is_error()) << c.name << ": " << e.text();
    EXPECT_EQ(e ? 1 : 0, c.status_one ? 1 : 0) << c.name;
    EXPECT_EQ(without_ids(rows_with_ids(target_)), c.stored) << c.name;
    ASSERT_EQ(answers.asked.size(), c.asked) << c.name;
    EXPECT_EQ(answers.asked[0], "Qty|2|many more|'many more' is not a valid integer") << c.name;
  }
}

// The old contents the question shows stop at 255 bytes, and tabs and
// line ends show as spaces.
TEST_F(RecordMergeTest, TheQuestionShowsAtMost255BytesOfTheOldContents) {
  make_database(source_, {{"Name", kTypeText}, {"Qty", kTypeText}});
  make_database(target_, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
  const std::string long_text = "a\tb\r" + std::string(300, 'x');
  add_rows(source_, {{"a", long_text}});
  Answers answers;
  answers.given = {{MergeAnswer::kTry, "6"}};
  Err e = merge_asking(source_, target_, &answers);
  EXPECT_FALSE(e) << e.text();
  ASSERT_EQ(answers.asked.size(), 1u);
  const std::string shown = "a b " + std::string(251, 'x');
  EXPECT_EQ(answers.asked[0].substr(0, answers.asked[0].find('|', 6) + 1), "Qty|1|" + shown + "|");
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"a", "6"}}));
}

TEST_F(RecordMergeTest, ASavedImportRunsByItsOwnPairs) {
  make_database(source_, {{"Name", kTypeText}, {"Qty", kTypeText}});
  make_database(target_, {{"Name", kTypeText}, {"Qty", kTypeText}});
  add_rows(source_, {{"a", "1"}, {"b", "2"}});
  int32_t id = 0;
  {
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    TableDesc* from = first_table(a);
    TableDesc* to = first_table(b);
    auto id_of = [](TableDesc* t, const char* name) {
      for (FieldDesc* f = field_first(t); f; f = f->next)
        if (std::strcmp(field_name(f), name) == 0) return int32_t(f->id);
      return int32_t(0);
    };
    // Crossed over, unlike the names: Name into Qty and Qty into Name.
    SavedImport crossed;
    crossed.name = "Crossed";
    crossed.path = source_;
    crossed.source_table = tabledesc_number(from);
    crossed.destination_table = tabledesc_number(to);
    crossed.options = kMapAddIfNotFound;
    crossed.pairs = {{id_of(from, "Name"), id_of(to, "Qty")}, {id_of(from, "Qty"), id_of(to, "Name")}};
    ASSERT_FALSE(import_store(b->catalogue, target_.c_str(), &id, &crossed));
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
  }
  Err e = import_run(target_.c_str(), id, kMergeNoWindows);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"1", "a"}, {"2", "b"}}));
  EXPECT_STREQ(import_run(target_.c_str(), id + 1, kMergeNoWindows).token(), "ErImpMrg");
  EXPECT_EQ(check_file(target_), "ok\n");
}

TEST_F(RecordMergeTest, AFullDiscKeepsTheRecordsBeforeTheOneThatNoLongerGoesIn) {
  // For each room left on the disc the merge either stores every record,
  // or names record k with exactly the k - 1 before it stored whole; the
  // file checks clean after its next open.
  Rows rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({std::to_string(i) + std::string(300, 'x')});
  int failures = 0, successes = 0;
  // A disc with that much room left, or (room below 100) one write that
  // fails once after `room` others: a failure that passes.
  for (const uint64_t room : {0ull, 3000ull, 9000ull, 20000ull, 40000ull, 1ull << 24, 2ull, 12ull, 40ull}) {
    make_database(source_, {{"Text", kTypeText}});
    make_database(target_, {{"Text", kTypeText}});
    add_rows(source_, rows);
    { DatabaseHandle* b = open_db(target_); EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err()))); }
    FaultFs fault;
    FileSystem* old = fs_install(&fault);
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    if (room >= 100 || room == 0) fault.set_space_left(room);
    else fault.fail_nth(FsOp::kWrite, int(room), ENOSPC);
    MergeSettings settings;
    settings.records_per_commit = 8;
    Err e = merge_tables_with(first_table(a), first_table(b), 0, settings, nullptr);
    dbfile_close(b, dbfile_flush(b, Err())).ignore();  // may fail with the disc full
    dbfile_close(a, Err()).ignore();
    fault.clear_faults();
    fs_install(old);
    const Rows stored = without_ids(rows_with_ids(target_));
    if (!e) {
      ++successes;
      EXPECT_EQ(stored, rows) << room;
    } else {
      ++failures;
      const std::string text = e.text();
      const size_t at = text.rfind(" in record ");
      ASSERT_NE(at, std::string::npos) << room << ": " << text;
      const int k = std::atoi(text.c_str() + at + 11);
      ASSERT_GE(k, 1) << text;
      EXPECT_EQ(stored, Rows(rows.begin(), rows.begin() + (k - 1))) << room << ": " << text;
    }
    EXPECT_EQ(check_file(target_), "ok\n") << room;
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

TEST_F(RecordMergeTest, KeepIdsOrRenumber) {
  // Same structure on both sides; the source's records are numbered 3 and 4.
  for (const std::string& path : {source_, target_}) make_database(path, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
  add_rows(source_, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  delete_first(source_, 2);
  add_rows(target_, {{"z", "9"}});
  const std::string empty_target = dir_.path("renumber.qb1");
  make_database(empty_target, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
  add_rows(empty_target, {{"z", "9"}});

  ASSERT_FALSE(merge(source_, target_, kMergeKeepIds));
  EXPECT_EQ(rows_with_ids(target_), (Rows{{"1", "z", "9"}, {"3", "c", "3"}, {"4", "d", "4"}}));
  // A record added later takes a number above every id just copied.
  add_rows(target_, {{"e", "5"}});
  EXPECT_EQ(rows_with_ids(target_).back(), (Row{"5", "e", "5"}));
  // The same ids again collide at the first record: nothing is stored.
  const std::string before = read_file(target_);
  Err e = merge(source_, target_, kMergeKeepIds);
  EXPECT_STREQ(e.token(), "ErAtRec");
  EXPECT_STREQ(e.text(), "Duplicate value in unique field: '3' in record 1");
  EXPECT_EQ(read_file(target_), before);
  // A collision at the second record, found while that record is being
  // stored: the first stays, nothing of the second is left.
  const std::string partial = dir_.path("partial.qb1");
  make_database(partial, {{"Name", kTypeText}, {"Qty", kTypeInteger}});
  add_rows(partial, {{"w", "1"}, {"x", "2"}, {"y", "3"}, {"q", "7"}});
  delete_first(partial, 3);
  e = merge(source_, partial, kMergeKeepIds);
  EXPECT_STREQ(e.text(), "Duplicate value in unique field: '4' in record 2");
  EXPECT_EQ(rows_with_ids(partial), (Rows{{"3", "c", "3"}, {"4", "q", "7"}}));
  EXPECT_EQ(check_file(partial), "ok\n");

  ASSERT_FALSE(merge(source_, empty_target, 0));
  EXPECT_EQ(rows_with_ids(empty_target), (Rows{{"1", "z", "9"}, {"2", "c", "3"}, {"3", "d", "4"}}));
}

TEST_F(RecordMergeTest, TheBlockCopyStoresWhatTheRecordLoopStores) {
  const std::vector<Column> shape = {{"Name", kTypeText}, {"Qty", kTypeInteger}, {"Price", kTypeReal}};
  make_database(source_, shape);
  add_rows(source_, {{"a", "1", "1.5"}, {"b", "", "2.25"}, {"c", "3", ""}, {"", "", ""}, {"e", "5", "7"}});
  delete_first(source_, 1);  // identifiers 2 to 5, one record of nulls only
  const std::string blocks = dir_.path("blocks.qb1"), loop = dir_.path("loop.qb1");
  make_database(blocks, shape);
  make_database(loop, shape);
  auto run = [&](const std::string& to, bool record_by_record, bool* took_blocks) {
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(to);
    MergeSettings settings;
    settings.record_by_record = record_by_record;
    *took_blocks = merge_block_copy_applies(first_table(a), first_table(b), kMergeKeepIds, settings);
    MergeOutcome outcome;
    Err e = merge_tables_with(first_table(a), first_table(b), kMergeKeepIds, settings, &outcome);
    EXPECT_FALSE(e) << e.text();
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    return outcome;
  };
  bool took = false;
  const MergeOutcome by_blocks = run(blocks, false, &took);
  EXPECT_TRUE(took);
  const MergeOutcome by_records = run(loop, true, &took);
  EXPECT_FALSE(took);
  EXPECT_EQ(by_blocks.read, by_records.read);
  EXPECT_EQ(by_blocks.added, by_records.added);
  EXPECT_EQ(by_blocks.added, 4);
  EXPECT_EQ(rows_with_ids(blocks), rows_with_ids(loop));
  EXPECT_EQ(rows_with_ids(blocks), rows_with_ids(source_));
  EXPECT_EQ(rows_with_ids(blocks).front(), (Row{"2", "b", "", "2.25"}));
  // Records added afterwards are numbered alike, past every copied one.
  add_rows(blocks, {{"f", "6", "6"}});
  add_rows(loop, {{"f", "6", "6"}});
  EXPECT_EQ(rows_with_ids(blocks), rows_with_ids(loop));
  EXPECT_EQ(rows_with_ids(blocks).back(), (Row{"6", "f", "6", "6"}));
  EXPECT_EQ(check_file(blocks), "ok\n");
  EXPECT_EQ(check_file(loop), "ok\n");

  // Where it does not apply: a destination holding records, ids not kept,
  // another shape.
  const std::string other = dir_.path("other.qb1"), fresh = dir_.path("fresh.qb1");
  make_database(other, {{"Name", kTypeText}, {"Qty", kTypeText}, {"Price", kTypeReal}});
  make_database(fresh, shape);
  DatabaseHandle* a = open_db(source_);
  const MergeSettings settings;
  for (const auto& [path, flags] : {std::pair{blocks, kMergeKeepIds}, {fresh, 0u}, {other, kMergeKeepIds}}) {
    DatabaseHandle* b = open_db(path);
    EXPECT_FALSE(merge_block_copy_applies(first_table(a), first_table(b), flags, settings)) << path;
    EXPECT_FALSE(dbfile_close(b, Err()));
  }
  DatabaseHandle* b = open_db(fresh);
  EXPECT_TRUE(merge_block_copy_applies(first_table(a), first_table(b), kMergeKeepIds, settings));
  EXPECT_FALSE(dbfile_close(b, Err()));
  EXPECT_FALSE(dbfile_close(a, Err()));
}

// Rows of a name (some longer than a block, stored as long entries), a
// number and a price, for tables of many leaves.
Rows many_rows(int n) {
  Rows rows;
  for (int i = 0; i < n; ++i) {
    const size_t length = i % 97 == 5 ? 3000 + i % 7 : 20 + i % 61;
    rows.push_back({std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i), std::to_string(i * 7),
                    std::to_string(i % 100) + ".5"});
  }
  return rows;
}

TEST_F(RecordMergeTest, AWholeTableCopiedLeafByLeafReadsBackAsTheRecordLoopStoresIt) {
  // An empty destination is built leaf by leaf; the record loop stores
  // record by record: the same records, both files sound, and both take
  // later inserts and deletes alike.
  const std::vector<Column> shape = {{"Name", kTypeText}, {"Qty", kTypeInteger}, {"Price", kTypeReal}};
  make_database(source_, shape);
  add_rows(source_, many_rows(2500));
  delete_first(source_, 3);
  const std::string blocks = dir_.path("built.qb1"), loop = dir_.path("looped.qb1");
  for (const auto& [path, record_by_record] : {std::pair{blocks, false}, std::pair{loop, true}}) {
    make_database(path, shape);
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(path);
    MergeSettings settings;
    settings.record_by_record = record_by_record;
    EXPECT_EQ(merge_block_copy_applies(first_table(a), first_table(b), kMergeKeepIds, settings), !record_by_record);
    Err e = merge_tables_with(first_table(a), first_table(b), kMergeKeepIds, settings, nullptr);
    EXPECT_FALSE(e) << e.text();
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    EXPECT_EQ(check_file(path), "ok\n") << path;
  }
  const Rows copied = rows_with_ids(blocks);
  ASSERT_EQ(copied.size(), 2497u);
  EXPECT_EQ(copied, rows_with_ids(loop));
  EXPECT_EQ(copied, rows_with_ids(source_));
  EXPECT_LE(read_file(blocks).size(), read_file(loop).size());
  for (const std::string& path : {blocks, loop}) {
    add_rows(path, {{"zz", "1", "2"}, {std::string(2500, 'q'), "3", "4"}});
    delete_first(path, 700);
    EXPECT_EQ(check_file(path), "ok\n") << path;
  }
  EXPECT_EQ(rows_with_ids(blocks), rows_with_ids(loop));
}

TEST_F(RecordMergeTest, AStopAtAnyWriteOfATableCopiedLeafByLeafLeavesTheSourceAsItWas) {
  // A small cache budget, so that the copy writes the blocks it builds as
  // it goes, before its commit.  The process (or the machine) stops at
  // every write of the copy in turn: the source is untouched and sound, and
  // the destination, reopened, holds no record or every one.
  const uint64_t old_budget = blockfile_set_cache_budget(uint64_t{kMinSpillBlocks} * 2 * 2048);
  const std::vector<Column> shape = {{"Name", kTypeText}, {"Qty", kTypeInteger}, {"Price", kTypeReal}};
  make_database(source_, shape);
  add_rows(source_, many_rows(3000));
  make_database(target_, shape);
  const std::string source_bytes = read_file(source_), target_bytes = read_file(target_);
  const Rows all = rows_with_ids(source_);
  auto copy = [&] {
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    if (!a || !b) {
      if (b) dbfile_close(b, Err()).ignore();
      if (a) dbfile_close(a, Err()).ignore();
      return;
    }
    Err e = merge_tables(first_table(a), first_table(b), kMergeKeepIds, nullptr);
    dbfile_close(b, dbfile_flush(b, e)).ignore();
    dbfile_close(a, Err()).ignore();
  };
  FaultFs counting;
  FileSystem* old = fs_install(&counting);
  copy();
  const int writes = counting.calls(FsOp::kWrite);
  fs_install(old);
  ASSERT_EQ(rows_with_ids(target_), all);
  ASSERT_GT(writes, 8);
  int cut_with_nothing = 0;
  for (int n = 0; n < writes; ++n) {
    for (const bool machine : {true, false}) {
      if (!machine && n % 3 != 0) continue;
      SCOPED_TRACE("write " + std::to_string(n) + (machine ? " machine stops" : " process stops"));
      write_file(source_, source_bytes);
      write_file(target_, target_bytes);
      FaultFs fault;
      old = fs_install(&fault);
      fault.stop_at_write(n);
      copy();
      EXPECT_TRUE(fault.stopped());
      EXPECT_TRUE(fault.restart(machine));
      fs_install(old);
      EXPECT_EQ(read_file(source_), source_bytes);
      const Rows now = rows_with_ids(target_);
      EXPECT_TRUE(now.empty() || now == all) << now.size() << " records";
      if (now.empty()) ++cut_with_nothing;
      EXPECT_EQ(check_file(target_), "ok\n");
      EXPECT_EQ(check_file(source_), "ok\n");
    }
  }
  EXPECT_GT(cut_with_nothing, 0);
  blockfile_set_cache_budget(old_budget);
}

TEST_F(RecordMergeTest, SourcesInTheDestinationsKeyOrderAppendWithTheHint) {
  // Which pairings let new records go in with the sequential hint: the
  // destination's key fields must take the source's key fields of the same
  // rank, type and direction; a destination keyed on its surrogate alone
  // numbers them in order whatever the source.
  const std::vector<Column> int_key = {{"Code", kTypeInteger, true}, {"Name", kTypeText}};
  const std::vector<Column> text_key = {{"Code", kTypeText, true}, {"Name", kTypeText}};
  const std::vector<Column> no_key = {{"Code", kTypeInteger}, {"Name", kTypeText}};
  const std::vector<Column> name_key = {{"Code", kTypeInteger}, {"Name", kTypeText, true}};
  const struct {
    std::vector<Column> source, target;
    bool in_order;
  } cases[] = {
      {int_key, int_key, true},  {text_key, int_key, false}, {no_key, int_key, false},
      {no_key, no_key, true},    {int_key, no_key, true},    {name_key, int_key, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n++);
    make_database(source_, c.source);
    make_database(target_, c.target);
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    std::vector<MergePair> pairs;
    ASSERT_FALSE(merge_pair_fields(first_table(a), first_table(b), 0, &pairs));
    EXPECT_EQ(merge_appends_in_key_order(first_table(a), first_table(b), pairs), c.in_order);
    EXPECT_FALSE(dbfile_close(b, Err()));
    EXPECT_FALSE(dbfile_close(a, Err()));
  }

  // A keyed source merged into a keyed destination that already holds
  // records on both sides of the new keys: every record lands in key order
  // and the file checks clean, leaves split on the way.
  make_database(source_, int_key);
  make_database(target_, int_key);
  Rows source_rows, expected;
  for (int i = 0; i < 1500; ++i) source_rows.push_back({std::to_string(2 * i + 1), std::string(40, char('a' + i % 26))});
  add_rows(source_, source_rows);
  add_rows(target_, {{"0", "first"}, {"1000", "middle"}, {"9999", "last"}});
  ASSERT_FALSE(merge(source_, target_, 0));
  for (const Row& r : source_rows) expected.push_back(r);
  expected.push_back({"0", "first"});
  expected.push_back({"1000", "middle"});
  expected.push_back({"9999", "last"});
  std::sort(expected.begin(), expected.end(),
            [](const Row& x, const Row& y) { return std::stol(x[0]) < std::stol(y[0]); });
  EXPECT_EQ(without_ids(rows_with_ids(target_)), expected);
  EXPECT_EQ(check_file(target_), "ok\n");
}

TEST_F(RecordMergeTest, MatchSortKey) {
  make_database(source_, {{"Code", kTypeText}, {"Name", kTypeText}});
  make_database(target_, {{"Code", kTypeInteger, true}, {"Name", kTypeText}});
  add_rows(target_, {{"1", "a"}, {"2", "b"}});
  add_rows(source_, {{"2", "B"}, {"3", "C"}});
  MergeOutcome outcome;
  {
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    Err e = merge_tables_ex(first_table(a), first_table(b), 0, kMapMatchKey | kMapAddIfNotFound, &outcome);
    EXPECT_FALSE(e) << e.text();
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
  }
  EXPECT_EQ(outcome.updated, 1);
  EXPECT_EQ(outcome.added, 1);
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"1", "a"}, {"2", "B"}, {"3", "C"}}));

  // Without "Add if not found" a record without a match stops the merge;
  // the record updated before it stays.
  const std::string missing = dir_.path("missing.qb1");
  make_database(missing, {{"Code", kTypeText}, {"Name", kTypeText}});
  add_rows(missing, {{"1", "A"}, {"9", "X"}});
  const std::string unkeyed = dir_.path("unkeyed.qb1"), unmapped = dir_.path("unmapped.qb1");
  make_database(unkeyed, {{"Code", kTypeInteger}, {"Name", kTypeText}});
  make_database(unmapped, {{"Ref", kTypeInteger, true}, {"Code", kTypeInteger}, {"Name", kTypeText}});
  const struct {
    std::string source, target;
    const char* text;
  } cases[] = {
      {missing, target_, "Record '9' not found in record 2"},
      {source_, unkeyed,
       "To use \"Match sort key\", you must first set the Clustering Key of the destination table."},
      {source_, unmapped,
       "To use \"Match sort key\", all the destination sort key fields must have source fields mapped onto them."},
  };
  for (const auto& c : cases) {
    DatabaseHandle* a = open_db(c.source);
    DatabaseHandle* b = open_db(c.target);
    Err e = merge_tables_ex(first_table(a), first_table(b), 0, kMapMatchKey, nullptr);
    EXPECT_STREQ(e.text(), c.text);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
  }
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"1", "A"}, {"2", "B"}, {"3", "C"}}));
  EXPECT_EQ(check_file(target_), "ok\n");
}

// A unique key holds one record a key: the merge neither reads on past the
// record it updates nor reads a record for a key the seek did not find;
// the records come out as over a key that may repeat, for Integer keys
// (whose seek tells) and Text keys (whose records are still compared).
TEST_F(RecordMergeTest, MatchSortKeyOverAUniqueKeyAsOverARepeatingOne) {
  for (const FieldType key_type : {kTypeInteger, kTypeText}) {
    for (const bool unique : {false, true}) {
      SCOPED_TRACE(std::string(key_type == kTypeInteger ? "Integer" : "Text") + (unique ? " unique" : " repeating"));
      make_database(source_, {{"Code", kTypeText}, {"Name", kTypeText}});
      make_database(target_, {{"Code", key_type, true}, {"Name", kTypeText}}, {}, unique);
      add_rows(target_, {{"1", "a"}, {"2", "b"}, {"4", "d"}});
      // Before the first, between two, after the last, and a key the merge
      // itself added.
      add_rows(source_, {{"2", "B"}, {"3", "C"}, {"0", "Z"}, {"3", "CC"}, {"5", "E"}, {"4", "D"}});
      MergeOutcome outcome;
      DatabaseHandle* a = open_db(source_);
      DatabaseHandle* b = open_db(target_);
      Err e = merge_tables_ex(first_table(a), first_table(b), 0, kMapMatchKey | kMapAddIfNotFound, &outcome);
      EXPECT_FALSE(e) << e.text();
      EXPECT_EQ(first_table(b)->key_unique, unique);
      EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
      EXPECT_FALSE(dbfile_close(a, Err()));
      EXPECT_EQ(outcome.updated, 3);
      EXPECT_EQ(outcome.added, 3);
      // A unique key's table has no surrogate to take off.
      const Rows rows = rows_with_ids(target_);
      EXPECT_EQ(unique ? rows : without_ids(rows),
                (Rows{{"0", "Z"}, {"1", "a"}, {"2", "B"}, {"3", "CC"}, {"4", "D"}, {"5", "E"}}));
      EXPECT_EQ(check_file(target_), "ok\n");
    }
  }
}

TEST_F(RecordMergeTest, MatchSortKeyNeedsAClusteringKey) {
  // The refusal comes before any record is read, whatever the source
  // holds, and leaves the destination's file as it was; without matching
  // the same table merges.
  struct Case {
    const char* name;
    uint32_t options;
    bool keyed, rows;
    const char* token;  // nullptr: merges
    int32_t added;
  };
  const Case cases[] = {
      {"match", kMapMatchKey, false, true, "ErMrg2", 0},
      {"match and add", kMapMatchKey | kMapAddIfNotFound, false, true, "ErMrg2", 0},
      {"empty source", kMapMatchKey | kMapAddIfNotFound, false, false, "ErMrg2", 0},
      {"add only", kMapAddIfNotFound, false, true, nullptr, 2},
      {"keyed", kMapMatchKey | kMapAddIfNotFound, true, true, nullptr, 1},
  };
  for (const Case& c : cases) {
    make_database(source_, {{"Code", kTypeText}, {"Name", kTypeText}});
    make_database(target_, {{"Code", kTypeInteger, c.keyed}, {"Name", kTypeText}});
    if (c.rows) add_rows(source_, {{"1", "A"}, {"2", "B"}});
    add_rows(target_, {{"1", "a"}});
    {
      // A new file's first writable open stamps it; compare after that.
      DatabaseHandle* b = open_db(target_);
      EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    }
    const std::string before = read_file(target_);
    MergeOutcome outcome;
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    Err e = merge_tables_ex(first_table(a), first_table(b), 0, c.options, &outcome);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    if (c.token) {
      EXPECT_STREQ(e.token(), c.token) << c.name << ": " << e.text();
      EXPECT_EQ(outcome.read, 0) << c.name;
      EXPECT_EQ(read_file(target_), before) << c.name;
    } else {
      EXPECT_FALSE(e) << c.name << ": " << e.text();
    }
    EXPECT_EQ(outcome.added, c.added) << c.name;
    EXPECT_EQ(check_file(target_), "ok\n") << c.name;
  }
}

TEST_F(RecordMergeTest, RecordsOfNullsOnlyAreNotAdded) {
  // Only the mapped values count: a value in a source field paired with
  // nothing does not make a record, a zero does.  The same with "Match
  // sort key", where a record of nulls finds no match and is not added,
  // nor stored by the record after it (two in a row).
  for (const uint32_t options : {uint32_t(kMapAddIfNotFound), uint32_t(kMapMatchKey | kMapAddIfNotFound)}) {
    make_database(source_, {{"Name", kTypeText}, {"Qty", kTypeText}, {"Note", kTypeText}});
    make_database(target_, {{"Name", kTypeText, options & kMapMatchKey ? true : false}, {"Qty", kTypeInteger}});
    add_rows(source_, {{"", "", "x"}, {"", "", ""}, {"", "0", ""}, {"a", "", "y"}});
    MergeOutcome outcome;
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    Err e = merge_tables_ex(first_table(a), first_table(b), 0, options, &outcome);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    EXPECT_FALSE(e) << options << ": " << e.text();
    EXPECT_EQ(outcome.read, 4) << options;
    EXPECT_EQ(outcome.added, 2) << options;
    EXPECT_EQ(outcome.updated, 0) << options;
    // A keyed table lists its records in key order, nulls last.
    Rows stored = without_ids(rows_with_ids(target_));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (Rows{{"", "0"}, {"a", ""}})) << options;
    EXPECT_EQ(check_file(target_), "ok\n") << options;
  }
}

struct Ending {
  int calls = 0, completions = 0;
  std::string pending;
};

Err count_completion(void* argument) {
  ++static_cast<Ending*>(argument)->completions;
  return Err();
}

Err count_cleanup(void* argument, Err pending) {
  Ending* ending = static_cast<Ending*>(argument);
  ++ending->calls;
  ending->pending = pending ? pending.text() : "";
  return pending;
}

// Every table merges in one update bracket: a failure in the second table
// takes back the first table's records too.
TEST_F(RecordMergeTest, EveryTableMergesAllOrNothing) {
  const std::vector<Column> t = {{"Name", kTypeText}}, u = {{"Qty", kTypeText}}, typed_u = {{"Qty", kTypeInteger}};
  std::string bad = dir_.path("bad.qb1");
  make_database(target_, t, typed_u);
  add_rows(target_, {{"z"}});
  for (const std::string* path : {&source_, &bad}) {
    make_database(*path, t, u);
    add_rows(*path, {{"a"}, {"b"}});
  }
  add_rows(source_, {{"5"}, {"6"}}, true);
  add_rows(bad, {{"5"}, {"many"}}, true);

  // Run through merge_start as the file merge does: the clean-up runs once
  // with the outcome, the completion only after a success.
  auto run = [&](const std::string& from, Ending* ending) {
    DatabaseHandle* a = open_db(from);
    DatabaseHandle* b = open_db(target_);
    Err e = merge_start(a->catalogue, nullptr, b->catalogue, nullptr, count_completion, count_cleanup, ending,
                        kMergeEveryTable);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    return e;
  };
  Ending failed;
  Err e = run(bad, &failed);
  EXPECT_STREQ(e.token(), "ErAtRec");
  EXPECT_NE(std::string(e.text()).find("in record 2"), std::string::npos) << e.text();
  EXPECT_EQ(failed.calls, 1);
  EXPECT_EQ(failed.completions, 0);
  EXPECT_EQ(failed.pending, e.text());
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"z"}})) << "the first table as it was";
  EXPECT_EQ(without_ids(rows_with_ids(target_, true)), (Rows{})) << "and the second";

  Ending done;
  e = run(source_, &done);
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.completions, 1);
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"z"}, {"a"}, {"b"}}));
  EXPECT_EQ(without_ids(rows_with_ids(target_, true)), (Rows{{"5"}, {"6"}}));
}

std::vector<int>* g_percents = nullptr;

Err escape_at_half(int percent) {
  g_percents->push_back(percent);
  return percent >= 50 && percent <= 100 ? err_make(27, "Escape") : Err();
}

Err note_percent(int percent) {
  g_percents->push_back(percent);
  return Err();
}

TEST_F(RecordMergeTest, ProgressAndEscape) {
  make_database(source_, {{"Name", kTypeText}});
  make_database(target_, {{"Name", kTypeText}});
  add_rows(source_, {{"a"}, {"b"}, {"c"}, {"d"}});
  {
    // A new file's first writable open stamps it; compare after that.
    DatabaseHandle* b = open_db(target_);
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
  }
  std::vector<int> percents;
  g_percents = &percents;
  // The poll is watched during the merge only (opening polls too).
  auto run = [&](Err (*poll)(int)) {
    DatabaseHandle* a = open_db(source_);
    DatabaseHandle* b = open_db(target_);
    storage_set_request_link_hooks({nullptr, poll});
    Err e = merge_tables(first_table(a), first_table(b), 0, nullptr);
    storage_set_request_link_hooks({});
    EXPECT_FALSE(dbfile_close(b, dbfile_flush(b, Err())));
    EXPECT_FALSE(dbfile_close(a, Err()));
    return e;
  };
  Err e = run(escape_at_half);
  EXPECT_STREQ(e.token(), "Escape") << "not wrapped with the record number";
  EXPECT_EQ(percents, (std::vector<int>{25, 50}));
  EXPECT_EQ(without_ids(rows_with_ids(target_)), (Rows{{"a"}, {"b"}})) << "Escape comes after its record";

  percents.clear();
  e = run(note_percent);
  g_percents = nullptr;
  EXPECT_FALSE(e) << e.text();
  EXPECT_EQ(percents, (std::vector<int>{25, 50, 75, 100, 100, 101}));
}

TEST_F(RecordMergeTest, QbtoolMergesTextFilesIntoATable) {
  const std::string db = dir_.path("people.qb1"), people = dir_.path("people.csv");
  const std::string good = dir_.path("good.csv"), more = dir_.path("more.csv");
  std::remove(db.c_str());
  write_file(people, "Name,Age\r\nAnn,41\r\n");
  write_file(good, "Age,Name\r\n7,Bob\r\n");
  write_file(more, "Age,Name\r\n8,Cy\r\n9,Di\r\n");
  const std::string tool = std::string(QB_QBTOOL) + " ";
  ASSERT_EQ(run_tool(tool + "import " + people + " " + db + " 2>&1").status, 0);
  ToolRun r = run_tool(tool + "merge " + good + " " + db + " people 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("1 read, 1 added, 0 updated"), std::string::npos) << r.out;
  const std::string before = read_file(db);
  r = run_tool(tool + "merge " + more + " " + db + " people --match-key 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Clustering Key"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(db), before);
  r = run_tool(tool + "records " + db + " people 2>&1");
  EXPECT_NE(r.out.find("Ann\t41\n2\tBob\t7"), std::string::npos) << r.out;
}

}  // namespace QB_FILE_NS
