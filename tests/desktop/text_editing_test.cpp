// The editing core both text editors share, over a plain text whose lines
// end at line feeds and whose page is two lines: keys, typing and clicks,
// what a site that refuses changes keeps, and Up and Down off either end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/widgets/text_editing.h"
#include "desktop/widgets/text_rules.h"

namespace QB_FILE_NS {

class PlainSite final : public TextEditSite {
 public:
  explicit PlainSite(std::string text) : text_(std::move(text)) {}
  std::string text_;
  int32_t caret_ = 0, start_ = 0, end_ = 0;
  bool allowed_ = true, moves_ = true;
  int refused_ = 0;
  std::vector<int> off_ends_;

  const char* edit_text() const override { return text_.data(); }
  int32_t edit_length() const override { return int32_t(text_.size()); }
  int32_t edit_caret() const override { return caret_; }
  void edit_selection(int32_t* s, int32_t* e) const override {
    *s = start_ < end_ ? start_ : caret_;
    *e = start_ < end_ ? end_ : caret_;
  }
  void edit_place(int32_t caret, int32_t s, int32_t e) override {
    caret_ = caret;
    start_ = s < e ? s : caret;
    end_ = s < e ? e : caret;
  }
  int32_t edit_line_of(int32_t offset) const override {
    return int32_t(std::count(text_.begin(), text_.begin() + offset, '\n'));
  }
  int32_t edit_line_start(int32_t line) const override {
    size_t at = 0;
    for (int32_t i = 0; i < line; ++i) at = text_.find('\n', at) + 1;
    return int32_t(at);
  }
  int32_t edit_line_end(int32_t line) const override {
    const size_t nl = text_.find('\n', size_t(edit_line_start(line)));
    return int32_t(nl == std::string::npos ? text_.size() : nl);
  }
  int32_t edit_last_line() const override { return int32_t(std::count(text_.begin(), text_.end(), '\n')); }
  int32_t edit_page_lines() const override { return 2; }
  Err edit_replace(int32_t from, int32_t removed, const char* bytes, int32_t count) override {
    text_.replace(size_t(from), size_t(removed), bytes ? bytes : "", size_t(count));
    edit_place(from + count, 0, 0);
    return Err();
  }
  bool edit_allowed() override {
    refused_ += !allowed_;
    return allowed_;
  }
  bool edit_moves() const override { return moves_; }
  Err edit_off_end(int direction) override {
    off_ends_.push_back(direction);
    return Err();
  }
};

constexpr const char* kText = "one two\nthree four\nfive\nsix";

// Keys from a caret (`from` == `to`) or a selection made by a drag from
// `to` back to `from`: the text, caret and selection after.
TEST(TextEditing, KeysMoveSelectAndChangeTheText) {
  const struct {
    const char* name;
    int32_t from, to;
    std::vector<int32_t> keys;
    const char* text;
    int32_t caret, start, end;  // start == end: no selection
  } kCases[] = {
      {"shift ctrl right takes a word", 0, 0, {kKeyCtrlShiftRight}, kText, 4, 0, 4},
      {"shift ctrl left from a word's end", 7, 7, {kKeyCtrlShiftLeft}, kText, 4, 4, 7},
      {"shift right then left shrinks", 0, 0, {kKeyShiftRight, kKeyShiftRight, kKeyShiftLeft}, kText, 1, 0, 1},
      {"shift keeps the end away from the caret", 4, 7, {kKeyShiftRight}, kText, 5, 5, 7},
      {"shift down keeps the column", 2, 2, {kKeyShiftDown}, kText, 10, 2, 10},
      {"down is clamped to a short line", 17, 17, {kKeyDown}, kText, 23, 23, 23},
      {"home and shift end", 10, 10, {kKeyHome, kKeyShiftEnd}, kText, 18, 8, 18},
      {"shift home", 12, 12, {kKeyShiftHome}, kText, 8, 8, 12},
      {"ctrl end and ctrl shift home", 0, 0, {kKeyCtrlEnd, kKeyCtrlShiftHome}, kText, 0, 0, 27},
      {"page down moves a page of lines", 1, 1, {kKeyPageDown}, kText, 20, 20, 20},
      {"shift page down", 1, 1, {kKeyShiftPageDown}, kText, 20, 1, 20},
      {"page down on the last line goes to the end", 25, 25, {kKeyPageDown}, kText, 27, 27, 27},
      {"page up on the first line goes to the start", 3, 3, {kKeyPageUp}, kText, 0, 0, 0},
      {"left collapses to the selection's start", 4, 7, {kKeyLeft}, kText, 4, 4, 4},
      {"right collapses to its end", 4, 7, {kKeyRight}, kText, 7, 7, 7},
      {"ctrl a", 3, 3, {kKeyCtrlA}, kText, 0, 0, 27},
      {"ctrl z clears, the caret stays", 4, 7, {kKeyCtrlZ}, kText, 4, 4, 4},
      {"backspace", 3, 3, {kKeyBackspace}, "on two\nthree four\nfive\nsix", 2, 2, 2},
      {"delete", 3, 3, {kKeyDelete}, "onetwo\nthree four\nfive\nsix", 3, 3, 3},
      {"delete at the end does nothing", 27, 27, {kKeyDelete}, kText, 27, 27, 27},
      {"ctrl k deletes the selection", 0, 4, {kKeyCtrlK}, "two\nthree four\nfive\nsix", 0, 0, 0},
      {"cut a word, paste it at the end", 0, 0, {kKeyCtrlShiftRight, kKeyCtrlX, kKeyCtrlEnd, kKeyCtrlV},
       "two\nthree four\nfive\nsixone ", 27, 27, 27},
      {"copy, paste over a selection", 4, 7, {kKeyCtrlC, kKeyCtrlEnd, kKeyShiftLeft, kKeyInsert},
       "one two\nthree four\nfive\nsitwo", 29, 29, 29},
      {"backspace cuts a selection to the clipboard", 0, 4, {kKeyBackspace, kKeyCtrlEnd, kKeyCtrlV},
       "two\nthree four\nfive\nsixone ", 27, 27, 27},
      {"ctrl u cuts the line with its end", 10, 10, {kKeyCtrlU, kKeyCtrlHome, kKeyCtrlV},
       "three four\none two\nfive\nsix", 11, 11, 11},
      {"ctrl l on the last line", 25, 25, {kKeyCtrlL}, "one two\nthree four\nfive\n", 24, 24, 24},
      {"ctrl s walks along a word", 0, 0, {kKeyCtrlS, kKeyCtrlS}, "ONe two\nthree four\nfive\nsix", 2, 2, 2},
      {"ctrl shift s keeps a selection", 4, 7, {kKeyCtrlShiftS}, "one TWO\nthree four\nfive\nsix", 4, 4, 7},
  };
  for (const auto& c : kCases) {
    PlainSite site(kText);
    textedit_drag_to(site, c.to, c.from);
    for (int32_t key : c.keys) {
      int claimed = 0;
      EXPECT_FALSE(textedit_key(site, key, &claimed)) << c.name;
      EXPECT_EQ(claimed, 1) << c.name << " key " << key;
    }
    EXPECT_EQ(site.text_, c.text) << c.name;
    EXPECT_EQ(site.caret_, c.caret) << c.name;
    EXPECT_EQ(site.start_, c.start) << c.name;
    EXPECT_EQ(site.end_, c.end) << c.name;
  }
}

// A step over a marker character selects it; typing replaces the
// selection; keys that are each editor's own are not claimed.
TEST(TextEditing, MarkersTypingAndKeysLeftToTheEditor) {
  PlainSite site(std::string("If ") + char(5) + " Then");
  textedit_move(site, false, 3);
  int claimed = 0;
  ASSERT_FALSE(textedit_key(site, kKeyRight, &claimed));
  EXPECT_EQ(site.start_, 3);
  EXPECT_EQ(site.end_, 4);
  ASSERT_FALSE(textedit_type(site, "x > 1", 5));
  EXPECT_EQ(site.text_, "If x > 1 Then");
  EXPECT_EQ(site.caret_, 8);
  for (int32_t key : {int32_t(kKeyReturn), int32_t(kKeyTab), int32_t(kKeyEscape), int32_t('a'), 0x183}) {
    ASSERT_FALSE(textedit_key(site, key, &claimed));
    EXPECT_EQ(claimed, 0) << key;
  }
  EXPECT_EQ(site.text_, "If x > 1 Then");
}

// A site that refuses changes keeps its text whatever changes it, and is
// asked once per key; moving and copying still work.  A site without
// lines leaves the movement keys to its window.
TEST(TextEditing, ARefusingSiteKeepsItsTextAndALinelessOneItsKeys) {
  PlainSite site(kText);
  site.allowed_ = false;
  textedit_select(site, 0, 3);
  int claimed = 0;
  for (int32_t key : {int32_t(kKeyBackspace), int32_t(kKeyDelete), int32_t(kKeyCtrlX), int32_t(kKeyCtrlK),
                      int32_t(kKeyCtrlV), int32_t(kKeyCtrlU), int32_t(kKeyCtrlS)}) {
    ASSERT_FALSE(textedit_key(site, key, &claimed));
    EXPECT_EQ(claimed, 1);
  }
  ASSERT_FALSE(textedit_type(site, "x", 1));
  EXPECT_EQ(site.text_, kText);
  EXPECT_EQ(site.refused_, 8);
  ASSERT_FALSE(textedit_key(site, kKeyShiftRight, &claimed));
  EXPECT_EQ(site.start_, 1);
  EXPECT_EQ(site.end_, 3);

  PlainSite picture("bytes");
  picture.moves_ = false;
  for (int32_t key : {int32_t(kKeyLeft), int32_t(kKeyCtrlA), int32_t(kKeyPageDown), int32_t(kKeyCtrlZ)}) {
    ASSERT_FALSE(textedit_key(picture, key, &claimed));
    EXPECT_EQ(claimed, 0) << key;
  }
}

// Up on the first line and Down on the last without Shift are the site's;
// with Shift they stay within the text.
TEST(TextEditing, UpAndDownOffEitherEndAreTheSites) {
  PlainSite site(kText);
  int claimed = 0;
  textedit_move(site, false, 2);
  ASSERT_FALSE(textedit_key(site, kKeyUp, &claimed));
  textedit_move(site, false, 25);
  ASSERT_FALSE(textedit_key(site, kKeyDown, &claimed));
  ASSERT_FALSE(textedit_key(site, kKeyShiftDown, &claimed));
  EXPECT_EQ(site.off_ends_, (std::vector<int>{-1, 1}));
  EXPECT_EQ(site.caret_, 25);
}

// Clicks: Select puts the caret, a double click takes the word and the
// blanks after it, a third click the line with its end, Adjust moves the
// nearer end of the selection.
TEST(TextEditing, ClicksPlaceSelectWordsLinesAndAdjust) {
  const struct {
    const char* name;
    int32_t buttons, offset;
    bool triple;
    int32_t start, end;
  } kCases[] = {
      {"select", 1024, 10, false, 10, 10},
      {"double", 4, 10, false, 8, 14},
      {"triple", 1024, 10, true, 8, 19},
      {"adjust after", 256, 16, false, 4, 16},
      {"adjust before", 256, 1, false, 1, 7},
  };
  for (const auto& c : kCases) {
    PlainSite site(kText);
    textedit_select(site, 4, 7);
    int claimed = 0;
    textedit_click(site, c.buttons, c.offset, c.triple, &claimed);
    EXPECT_EQ(claimed, 1) << c.name;
    EXPECT_EQ(site.start_, c.start) << c.name;
    EXPECT_EQ(site.end_, c.end) << c.name;
  }
}

}  // namespace QB_FILE_NS
