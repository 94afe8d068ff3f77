// The interpreter's text routines called directly: windows, repetition,
// searching, items between separators, look-up tables, and the "+" of
// texts and pictures (concatenation in the workspace and the Draw join).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../render/draw_test_files.h"
#include "host/base/bytes.h"
#include "language/compiler/code_block.h"
#include "language/vm/vm_pictures.h"
#include "language/vm/vm_text.h"
#include "language/vm/vm_workspace.h"
#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/images/script_pictures.h"

namespace QB_FILE_NS {

// Calls the text and picture routines directly on values, with no formula compiled. Each test
// makes its operands with value(), which lends bytes kept in sources_, and reads the answer with
// text(). The routines change their first operand in place, either narrowing it to part of its
// bytes or pointing it at new bytes built in the workspace of block_. Both the lent bytes and the
// block must therefore last until the checks are done, and loops make a fresh operand for each
// case. The Draw tests build small real files, join them, and then damage one side at a time.
class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(code_block_new(nullptr, kBlockFormula, nullptr, &block_));
  }
  void TearDown() override {
    // The values only borrow these bytes, so the anchors are freed here, once each.
    for (FlexAnchor& a : sources_) flex_free(&a).ignore();
    code_block_delete(block_);
  }

  // A value borrowing a copy of the bytes that the test keeps.
  void value(ScriptValue* v, const std::string& bytes, FieldType type = kTypeText, uint32_t file_type = kContentText) {
    sources_.emplace_back();
    FlexAnchor& a = sources_.back();
    // The extra byte means that an empty string still asks for a block of one byte; the length
    // given to the value leaves it out.
    ASSERT_FALSE(flex_alloc(static_cast<long>(bytes.size()) + 1, &a));
    std::memcpy(a.bytes(), bytes.data(), bytes.size());
    v->type = type;
    v->collation = 0;
    v->literal = 0;
    value_borrow_bytes(&v->value, &a, 0, static_cast<int32_t>(bytes.size()), file_type);
  }
  // Null and empty both read as "", so a test that must tell them apart also calls
  // vm_value_is_null.
  static std::string text(const ScriptValue& v) {
    return v.value.text.length > 0 ? std::string(v.value.text.bytes(), static_cast<size_t>(v.value.text.length)) : "";
  }

  CodeBlock* block_ = nullptr;
  // A deque grows at its end without moving what it holds. A vector would move the anchors as it
  // grew and leave earlier values pointing at old addresses.
  std::deque<FlexAnchor> sources_;  // values keep their anchors' addresses
};

// A Draw file of one filled box.
std::vector<uint8_t> draw_of(const DrawBox& box) {
  TestBuffer b;
  EXPECT_FALSE(drawfile_add_box_path(b, box, 0x0000FF00, 0));
  std::vector<uint8_t> bytes = b.bytes();
  // Both passes start at 40, just past the file header. The joins below are checked against the
  // header's box, so it has to be filled in here.
  draw_compute_boxes(bytes.data(), static_cast<uint32_t>(bytes.size()), 40, static_cast<uint32_t>(bytes.size()));
  drawfile_bbox(bytes.data(), static_cast<uint32_t>(bytes.size()), 40, static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// The box is four signed words at 24 to 39, the last of the 40-byte header. They are read as
// signed because a box may lie below zero, as one at -200 does in a test below.
DrawBox header_box(const uint8_t* file) {
  return {get_le32s(file + 24), get_le32s(file + 28), get_le32s(file + 32), get_le32s(file + 36)};
}


TEST_F(Texts, WindowsAndSearches) {
  ScriptValue s;
  struct Window {
    int64_t start, count;
    const char* expected;
  };
  // Here starts count from 0, so 4 gives "ef". A negative start is raised to 0 without shortening
  // the count: -3 for 2 is still "ab". A count past the end is cut, and a negative one gives an
  // empty text.
  for (const Window& w : {Window{0, 2, "ab"}, Window{-3, 2, "ab"}, Window{4, 9, "ef"}, Window{9, 1, ""},
                          Window{1, -1, ""}, Window{0, 99, "abcdef"}}) {
    value(&s, "abcdef");
    vm_text_sub(&s, w.start, w.count);
    EXPECT_EQ(text(s), w.expected) << w.start << "," << w.count;
  }
  ScriptValue t, p;
  value(&t, "Hello hello");
  struct Find {
    const char* pattern;
    int32_t start;
    bool exact;
    int32_t expected;
  };
  // Answers count from 1, and 0 means not found. "hello" is at 1 without regard to case but at 7
  // when case matters. A null or negative start means the beginning, a start past the end finds
  // nothing, and an empty pattern is found where the search starts.
  for (const Find& f : {Find{"hello", 1, false, 1}, Find{"hello", 1, true, 7}, Find{"hello", 2, false, 7},
                        Find{"hello", kIntNull, false, 1}, Find{"x", 1, false, 0},
                        Find{"Hello hello!", 1, false, 0}, Find{"", 3, false, 3}, Find{"lo", -5, false, 4},
                        Find{"o", 99, false, 0}}) {
    value(&p, f.pattern);
    EXPECT_EQ(vm_text_find(t, p, f.start, f.exact), f.expected) << f.pattern << " from " << f.start;
  }
  ScriptValue none;
  vm_value_set_null(&none, kTypeText);
  // A null text gives a null answer, which a formula can tell from the 0 of a search that failed.
  EXPECT_EQ(vm_instr(none, p, 1), kIntNull);
  value(&p, "L");
  EXPECT_EQ(vm_instr(t, p, 1), 3);
}

TEST_F(Texts, Repetition) {
  ScriptValue s;
  value(&s, "ab");
  ASSERT_FALSE(vm_text_repeat(block_, &s, 3));
  EXPECT_EQ(text(s), "ababab");
  EXPECT_TRUE(vm_text_in_workspace(block_, s));
  // Repeating what lies in the workspace reads it by offset as it grows.
  ASSERT_FALSE(vm_text_repeat(block_, &s, 400));
  // Six bytes repeated 400 times. The last six are compared as well, to show that the copying
  // stayed right up to the end.
  EXPECT_EQ(s.value.text.length, 2400);
  EXPECT_EQ(text(s).substr(2394), "ababab");
  // Past 2^31 - 1 bytes the length would not fit: "flex2" and an empty text.
  value(&s, std::string(1024, 'x'));
  // 1024 * 2^21 is exactly 2^31, one more than the length can hold.
  EXPECT_STREQ(vm_text_repeat(block_, &s, 1 << 21).text(), "Not enough memory available");
  EXPECT_EQ(s.value.text.length, 0);
}

TEST_F(Texts, ItemsBetweenSeparators) {
  ScriptValue t, sep, item;
  value(&sep, ",");
  struct Item {
    int32_t n, count;
    const char* expected;
  };
  // A null count means one item, and a count past the end takes what is left. Item 0, a null item
  // and an item past the last all give an empty text.
  for (const Item& i : {Item{2, 1, "b"}, Item{2, 2, "b,c"}, Item{1, kIntNull, "a"}, Item{3, 5, "c"},
                        Item{4, 1, ""}, Item{0, 1, ""}, Item{kIntNull, 1, ""}, Item{1, 3, "a,b,c"}}) {
    value(&t, "a,b,c");
    vm_item(&t, i.n, i.count, sep);
    EXPECT_EQ(text(t), i.expected) << i.n << "," << i.count;
  }
  value(&t, "a,b,c");
  // Separators are counted, not items: three items have two.
  EXPECT_EQ(vm_incount(t, sep), 2);
  value(&item, "c");
  EXPECT_EQ(vm_itemno(t, item, sep), 3);
  value(&item, "B");
  EXPECT_EQ(vm_itemno(t, item, sep), 2) << "items are found without regard to case";
  value(&item, "x");
  // An item that is not there gives null, whereas a failed vm_text_find gives 0.
  EXPECT_EQ(vm_itemno(t, item, sep), kIntNull);
  // A longer separator, and a null one that stands for a line feed.
  value(&sep, "::");
  value(&t, "one::two::three");
  vm_item(&t, 2, 1, sep);
  EXPECT_EQ(text(t), "two");
  ScriptValue lf;
  vm_value_set_null(&lf, kTypeText);
  value(&t, "x\ny\nz\n");
  // The final line feed counts too, so there are three; item 3 is still "z" without it.
  EXPECT_EQ(vm_incount(t, lf), 3);
  vm_item(&t, 3, 1, lf);
  EXPECT_EQ(text(t), "z");
}

TEST_F(Texts, LookUpTables) {
  // Rows end in a line feed, with or without a carriage return, and tabs part the columns. The
  // Banana cell tests the escapes: backslash n becomes a line feed, a doubled backslash becomes
  // one, and a backslash before q stays as it is.
  const std::string table = "apple\t1\tred\r\nBanana\t2\tye\\nllow\\\\\\q\n\ncherry\t3";
  ScriptValue t, key;
  struct Lookup {
    const char* key;
    int32_t column;
    const char* expected;
    bool null;
  };
  // Column 1 is the key itself. An unknown key, an empty key or a null column gives null, while a
  // row too short for the column is expected to read as empty.
  for (const Lookup& l : {Lookup{"apple", 2, "1", false}, Lookup{"APPLE", 3, "red", false},
                          Lookup{"apple", 1, "apple", false}, Lookup{"banana", 3, "ye\nllow\\\\q", false},
                          Lookup{"cherry", 2, "3", false}, Lookup{"cherry", 5, "", false},
                          Lookup{"grape", 2, "", true}, Lookup{"apple", kIntNull, "", true}, Lookup{"", 2, "", true}}) {
    value(&t, table);
    value(&key, l.key);
    ASSERT_FALSE(vm_lookup(block_, &t, key, l.column));
    EXPECT_EQ(text(t), l.expected) << l.key << " " << l.column;
    EXPECT_EQ(t.type, kTypeText);
    if (l.null) { EXPECT_TRUE(vm_value_is_null(t)) << l.key; }
  }
  // Only plain text is a table.
  value(&t, table, kTypeText, 0xDFE);
  value(&key, "apple");
  ASSERT_FALSE(vm_lookup(block_, &t, key, 2));
  EXPECT_TRUE(vm_value_is_null(t));
}

TEST_F(Texts, ConcatenationBuildsInTheWorkspace) {
  ScriptValue a, b;
  value(&a, "Ann");
  value(&b, "-");
  ASSERT_FALSE(vm_concat(block_, &a, &b));
  EXPECT_EQ(text(a), "Ann-");
  const uint32_t at = a.value.text.offset;
  // The left now ends the workspace: only the right is appended.
  value(&b, "Bee");
  ASSERT_FALSE(vm_concat(block_, &a, &b));
  EXPECT_EQ(text(a), "Ann-Bee");
  EXPECT_EQ(a.value.text.offset, at);
  // "Ann-" has 4 bytes and "Bee" adds 3. Copying the left side again would have ended at 11
  // instead of 7.
  EXPECT_EQ(block_->workspace_used, at + 7);
  // Nulls give the other side.
  ScriptValue none;
  vm_value_set_null(&none, kTypeText);
  ASSERT_FALSE(vm_concat(block_, &a, &none));
  EXPECT_EQ(text(a), "Ann-Bee");
  ASSERT_FALSE(vm_concat(block_, &none, &a));
  EXPECT_EQ(text(none), "Ann-Bee");
  // A picture that is no Draw file or metafile stays as it is; metafiles
  // that cannot be read are not joined.
  value(&a, "sprite", kTypeGraphic, 0xFF9);
  value(&b, "more", kTypeGraphic, 0xFF9);
  ASSERT_FALSE(vm_concat(block_, &a, &b));
  // The right picture is dropped without an error.
  EXPECT_EQ(text(a), "sprite");
  value(&a, "emf", kTypeGraphic, 0x1666D65);
  value(&b, "emf", kTypeGraphic, 0x1666D65);
  EXPECT_STREQ(vm_concat(block_, &a, &b).text(), "Run time error:A metafile picture is damaged, or too large to be joined");
  // Two readable enhanced metafiles (a header and an end record each) join
  // into one: header, each picture's records between a save and a restore, end.
  std::string empty(108, '\0');
  // Pairs of offset and value for the smallest metafile: a header record of 88 bytes, then an end
  // record of type 14 and 20 bytes. The header also gives the total length, 88 + 20 = 108, and the
  // number of records, 2.
  const uint32_t fields[][2] = {{0, 1}, {4, 88}, {40, 0x464D4520}, {48, 108}, {52, 2}, {88, 14}, {92, 20}};
  for (const auto& f : fields) put_le32(empty.data() + f[0], f[1]);
  value(&a, empty, kTypeGraphic, 0x1666D65);
  value(&b, empty, kTypeGraphic, 0x1666D65);
  ASSERT_FALSE(vm_concat(block_, &a, &b));
  const std::string joined = text(a);
  // The header and end take 108 bytes. Each picture adds a save record of 8 and a restore of 12,
  // and 108 + 2 * 20 is 148. That makes 1 + 2 * 2 + 1 = 6 records.
  ASSERT_EQ(joined.size(), 148u);
  EXPECT_EQ(get_le32(joined.data() + 48), 148u);
  EXPECT_EQ(get_le32(joined.data() + 52), 6u);
}

TEST_F(Texts, DrawPlusDrawIsOneDrawFile) {
  // The boxes are placed so that each side gives two edges of the union: the left its lowest x and
  // highest y, the right its lowest y and highest x. Copying either header would fail.
  const std::vector<uint8_t> left = draw_of({0, 0, 1000, 1000});
  const std::vector<uint8_t> right = draw_of({5000, -200, 6000, 800});
  ScriptValue a, b;
  value(&a, std::string(left.begin(), left.end()), kTypeGraphic, 0xAFF);
  value(&b, std::string(right.begin(), right.end()), kTypeGraphic, 0xAFF);
  ASSERT_FALSE(vm_concat(block_, &a, &b));
  // The right side loses its 40-byte header, and its objects follow directly after those of the
  // left.
  ASSERT_EQ(a.value.text.length, static_cast<int32_t>(left.size() + right.size() - 40));
  EXPECT_EQ(a.value.text.content_type, 0xAFFu);
  const auto* joined = reinterpret_cast<const uint8_t*>(a.value.text.bytes());
  // A Draw file is made of 4-byte words, so the join must start on a word boundary in the
  // workspace.
  EXPECT_EQ(a.value.text.offset % 4, 0u);
  EXPECT_EQ(std::memcmp(joined + 40, left.data() + 40, left.size() - 40), 0);
  EXPECT_EQ(std::memcmp(joined + left.size(), right.data() + 40, right.size() - 40), 0);
  const DrawBox l = header_box(left.data()), r = header_box(right.data()), j = header_box(joined);
  EXPECT_EQ(j.x0, std::min(l.x0, r.x0));
  EXPECT_EQ(j.y0, std::min(l.y0, r.y0));
  EXPECT_EQ(j.x1, std::max(l.x1, r.x1));
  EXPECT_EQ(j.y1, std::max(l.y1, r.y1));
  EXPECT_TRUE(drawcheck_gate(joined, static_cast<uint32_t>(a.value.text.length)));
}

TEST_F(Texts, AnUnsoundDrawJoinIsRefusedWithTheLeftUnchanged) {
  const std::vector<uint8_t> left = draw_of({0, 0, 1000, 1000});
  std::vector<uint8_t> right = draw_of({10, 10, 20, 20});
  // Each case starts from the same sound right side and breaks one rule, so a refusal can be
  // traced to that rule.
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Bad> bad;
  bad.push_back({"a right side shorter than a header", std::vector<uint8_t>(right.begin(), right.begin() + 30)});
  std::vector<uint8_t> small = right;
  // Offset 44 is the size word of the first object. An object has at least a type word and a size
  // word, 8 bytes together, and a smaller size could keep a walk from moving on properly.
  put_le32(&small[44], 4);
  bad.push_back({"an object below 8 bytes", small});
  std::vector<uint8_t> odd = right;
  put_le32(&odd[44], get_le32(&odd[44]) + 2);
  bad.push_back({"a size that is no multiple of 4", odd});
  std::vector<uint8_t> past = right;
  // 400 is a multiple of 4, so the size still passes the alignment rule and only the overrun is
  // left to catch.
  put_le32(&past[44], get_le32(&past[44]) + 400);
  bad.push_back({"an object past the end", past});
  std::vector<uint8_t> tail = right;
  tail.resize(tail.size() + 4, 0);
  bad.push_back({"bytes after the last object", tail});
  for (const Bad& b : bad) {
    ScriptValue x, y;
    value(&x, std::string(left.begin(), left.end()), kTypeGraphic, 0xAFF);
    value(&y, std::string(b.bytes.begin(), b.bytes.end()), kTypeGraphic, 0xAFF);
    // The address is kept as well as the length, to show that the left side was not moved to the
    // workspace before the refusal.
    const void* before = x.value.text.bytes();
    EXPECT_STREQ(vm_concat(block_, &x, &y).text(),
                 "Run time error:These pictures cannot be joined: one of them is not a sound Draw file")
        << b.what;
    EXPECT_EQ(x.value.text.bytes(), before) << b.what;
    EXPECT_EQ(x.value.text.length, static_cast<int32_t>(left.size())) << b.what;
  }
  // A left side too short to be a Draw file.
  ScriptValue x, y;
  value(&x, "short", kTypeGraphic, 0xAFF);
  value(&y, std::string(right.begin(), right.end()), kTypeGraphic, 0xAFF);
  // Comparing with a std::string compares characters, not pointers. This case asks for some error,
  // without fixing its wording.
  EXPECT_NE(vm_concat(block_, &x, &y).text(), std::string());
  EXPECT_EQ(text(x), "short");
  // Without the rendering layer's box pass the join is refused.
  const VmPictureServices installed = vm_picture_services();
  // The services are shared by the whole program, so the installed set is copied first and put
  // back at the end. Both pictures are sound here, which leaves the missing service as the one
  // reason to refuse.
  vm_picture_services() = VmPictureServices{};
  value(&x, std::string(left.begin(), left.end()), kTypeGraphic, 0xAFF);
  EXPECT_STREQ(vm_concat(block_, &x, &y).text(), "Run time error:Draw pictures cannot be joined in this program");
  vm_picture_services() = installed;
}

}  // namespace QB_FILE_NS
