// The field text editor on a frame of its own (no window, no field): the
// key table's edge cases, the buffer's growth and shrink rule, words, URLs,
// the triple click and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "host/clipboard/pastebuf.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "platform/clipboard.h"
#include "platform/program_runner.h"
#include "platform/qt/application.h"
#include "platform/typeahead.h"
#include "desktop/widgets/text_rules.h"
#include "recordviews/editor/field_editor.h"

namespace QB_FILE_NS {

class Editor : public ::testing::Test {
 protected:
  void SetUp() override { qt_application(); }
  void TearDown() override {
    texted_forget_window(nullptr);
    for (LayoutFrame* f : frames_) frame_free(f, Err()).ignore();
  }
  // A frame of `lines` visible lines holding the text, with the caret in it.
  LayoutFrame* frame(const std::string& text, int32_t lines = 1, int32_t caret = 0) {
    const int32_t box[4] = {0, -20000 * lines, 400000, 0};
    LayoutFrame* f = nullptr;
    EXPECT_TRUE(frame_new(&f, nullptr, nullptr, box, 0xFFF, text.data(), long(text.size())).ok());
    f->line_count = lines;
    frames_.push_back(f);
    EXPECT_TRUE(texted_set_caret(nullptr, f, caret).ok());
    return f;
  }
  static void keys(std::initializer_list<int32_t> codes) {
    for (int32_t k : codes) {
      int claimed = 0;
      Err e = texted_key(k, &claimed);
      EXPECT_TRUE(e.ok()) << e.text();
    }
  }
  static std::string selected(const LayoutFrame* f) {
    int32_t s = 0, e = 0;
    texted_get_selection(f, &s, &e);
    return f->text.substr(size_t(s), size_t(e - s));
  }
  std::vector<LayoutFrame*> frames_;
};

TEST_F(Editor, KeysAtTheEdges) {
  struct Case {
    const char* text;
    int32_t caret;
    std::vector<int32_t> keys;
    const char* after;
    int32_t caret_after;
    const char* selection;
  };
  const Case cases[] = {
      {"abc", 0, {kKeyBackspace}, "abc", 0, ""},                 // Backspace at 0 changes nothing
      {"abc", 3, {kKeyBackspace}, "ab", 2, ""},
      {"abc", 3, {kKeyDelete}, "abc", 3, ""},                    // Delete at the end
      {"abc", 1, {kKeyDelete}, "ac", 1, ""},
      {"a\x07" "b", 2, {kKeyLeft}, "a\x07" "b", 1, "\x07"},      // Left over a marker selects it
      {"ab", 2, {kKeyLeft}, "ab", 1, ""},                         // over a letter it moves
      {"a\x07" "b", 1, {kKeyRight}, "a\x07" "b", 1, "\x07"},
      {"abc", 3, {kKeyShiftLeft, kKeyShiftLeft}, "abc", 1, "bc"},
      {"abc", 0, {kKeyCtrlA, 'x'}, "x", 1, ""},                   // typing replaces the selection
      {"one two", 0, {kKeyCtrlRight}, "one two", 4, ""},
      {"one two", 7, {kKeyCtrlLeft}, "one two", 4, ""},
      {"abc", 1, {kKeyCtrlA, kKeyRight}, "abc", 3, ""},
      {"abc", 1, {kKeyCtrlA, kKeyLeft}, "abc", 0, ""},
      {"one two", 7, {kKeyCtrlShiftLeft}, "one two", 4, "two"},       // extend to the word start
      {"one two", 0, {kKeyCtrlShiftRight}, "one two", 4, "one "},
      {"one two", 5, {kKeyShiftHome}, "one two", 0, "one t"},        // extend to the line's start
      {"one two", 5, {kKeyCtrlHome}, "one two", 0, ""},
      {"one two", 5, {kKeyCtrlShiftHome}, "one two", 0, "one t"},
      {"one two", 2, {kKeyCtrlShiftEnd}, "one two", 7, "e two"},
      {"abc", 0, {kKeyCtrlA, kKeyCtrlZ}, "abc", 0, ""},              // Clear: the selection goes
      {"abc", 0, {kKeyCtrlS, kKeyCtrlS}, "ABc", 2, ""},              // case swapped, caret on
      {"Stra\xDF" "e \xE9t\xE9", 0, {kKeyCtrlA, kKeyCtrlS}, "sTRA\xDF" "E \xC9T\xC9", 0, "sTRA\xDF" "E \xC9T\xC9"},
      {"abc", 3, {kKeyCtrlShiftS}, "abc", 3, ""},                     // nothing after the caret
  };
  for (const Case& c : cases) {
    LayoutFrame* f = frame(c.text, 1, c.caret);
    for (int32_t k : c.keys) keys({k});
    EXPECT_EQ(f->text, c.after) << c.text;
    EXPECT_EQ(f->caret[0], c.caret_after) << c.text;
    EXPECT_EQ(selected(f), c.selection) << c.text;
  }
}

TEST_F(Editor, ReturnMovesOnFromAFullOneLineFrameUnlessFlaggedTwo) {
  LayoutFrame* f = frame("full", 1, 4);
  keys({kKeyReturn});
  EXPECT_EQ(f->text, "full");
  EXPECT_EQ(texted_state().frame, nullptr) << "no frame took the caret: the edit ended";
  LayoutFrame* g = frame("full", 1, 4);
  g->edit_flags = kEditReturnTypes;
  keys({kKeyReturn});
  EXPECT_EQ(g->text, "full\n");
  // A frame of three lines showing one line of text types the line end.
  LayoutFrame* h = frame("one", 3, 3);
  keys({kKeyReturn, 't'});
  EXPECT_EQ(h->text, "one\nt");
  EXPECT_EQ(h->line_total, 2);
  EXPECT_EQ(h->caret[1], 1);
}

// Ctrl+L and Ctrl+U take the caret's line, with its line end, to the
// paste buffer; page keys move by the lines the frame shows.
TEST_F(Editor, LineCutAndPageKeys) {
  LayoutFrame* f = frame("one\ntwo\nthree\nfour\nfive", 2, 5);
  keys({kKeyCtrlL});
  EXPECT_EQ(f->text, "one\nthree\nfour\nfive");
  EXPECT_EQ(f->caret[0], 4);
  keys({kKeyCtrlU});
  EXPECT_EQ(f->text, "one\nfour\nfive");
  // Two lines a page: from line 0 down two lines, then to the text's end.
  keys({kKeyCtrlHome, kKeyRight, kKeyPageDown});
  EXPECT_EQ(f->caret[1], 2);
  EXPECT_EQ(f->caret[0], 10);
  keys({kKeyShiftPageUp});
  EXPECT_EQ(selected(f), "ne\nfour\nf");
  keys({kKeyPageDown, kKeyPageDown});
  EXPECT_EQ(f->caret[0], int32_t(f->text.size()));
}

TEST_F(Editor, CtrlDDialsAndGetsTheTelephonyAnswer) {
  frame("01632 960123");
  int claimed = 0;
  const Err e = texted_key(kKeyCtrlD, &claimed);
  EXPECT_EQ(claimed, 1);
  ASSERT_TRUE(e.is_error()) << "no telephony service here";
  EXPECT_EQ(std::string(e.text()).rfind("TapiErr", 0), 0u) << e.text();
}

TEST_F(Editor, AtMostOneBurstOfTypingGoesInAtOnce) {
  LayoutFrame* f = frame("");
  const std::string burst(300, 'x');
  ASSERT_TRUE(texted_type(burst.data(), int32_t(burst.size())).ok());
  EXPECT_EQ(f->text.size(), size_t(kTypeBurst));
}

TEST_F(Editor, AKeyTakesTheCharactersTypedAheadBehindIt) {
  // Printable characters join the key, up to a burst; a control character
  // stops the gathering and stays queued for its own key press.
  struct Case {
    std::vector<int32_t> ahead;
    const char* typed;
    int32_t left;
  };
  const Case cases[] = {
      {{'b', 'c'}, "abc", 0},
      {{'b', kKeyReturn, 'c'}, "ab", 2},
      {{127, 'c'}, "a", 2},
      {{0xE9}, "a\xE9", 0},
      {std::vector<int32_t>(200, 'y'), nullptr, 200 - (kTypeBurst - 1)},
  };
  for (const Case& c : cases) {
    LayoutFrame* f = frame("");
    typeahead_clear();
    for (int32_t code : c.ahead) typeahead_push(code);
    keys({'a'});
    if (c.typed) EXPECT_EQ(f->text, c.typed);
    else EXPECT_EQ(f->text, "a" + std::string(kTypeBurst - 1, 'y'));
    EXPECT_EQ(typeahead_waiting(), c.left);
  }
  typeahead_clear();
}

TEST(EditorText, TheBufferGrowsAndShrinksByItsRule) {
  struct Grow {
    int32_t capacity, length, inserted, expected;
  };
  const Grow grows[] = {{0, 0, 1, 16},  {16, 10, 5, 16},   {16, 15, 1, 32},    {32, 31, 20, 64},
                        {64, 60, 10, 208}, {100, 90, 100, 336}, {0, 0, 64, 208}};
  for (const Grow& g : grows)
    EXPECT_EQ(texted_grown_capacity(g.capacity, g.length, g.inserted), g.expected)
        << g.capacity << " " << g.length << " " << g.inserted;
  EXPECT_EQ(texted_shrunk_capacity(400, 200), 400);
  EXPECT_EQ(texted_shrunk_capacity(400, 100), 176);
  EXPECT_EQ(texted_shrunk_capacity(300, 0), 80);
  EXPECT_EQ(texted_shrunk_capacity(1000, 0), 80);
}

TEST(EditorText, Urls) {
  struct Case {
    const char* text;
    int32_t at;
    const char* url;  // null: none
  };
  const Case cases[] = {
      {"see http://example.org. Bye", 6, "http://example.org"},
      {"http:/", 1, nullptr},                  // 6 characters: too short
      {"http://x", 0, "http://x"},
      {"mailto:ann@example.org, then", 3, "mailto:ann@example.org"},
      {"ftp:abcd;", 2, "ftp:abcd"},
      {"ftp:abc", 2, nullptr},
      {"go http://example.org now", 1, nullptr},  // not on it
      {"HTTP://EXAMPLE.ORG", 5, "HTTP://EXAMPLE.ORG"},
  };
  for (const Case& c : cases) {
    int32_t s = 0, e = 0;
    const std::string text = c.text;
    const bool found = texted_find_url(text.data(), int32_t(text.size()), c.at, &s, &e);
    EXPECT_EQ(found, c.url != nullptr) << c.text;
    if (found && c.url) { EXPECT_EQ(text.substr(size_t(s), size_t(e - s)), c.url) << c.text; }
  }
}

TEST(EditorText, TripleClickOnlyRightAfterADoubleClick) {
  ClickMemory m;
  EXPECT_FALSE(texted_click_is_triple(&m, 4, 100, 100, 1000));
  EXPECT_TRUE(texted_click_is_triple(&m, 1024, 102, 98, 1500));
  // After any other click in between: no.
  EXPECT_FALSE(texted_click_is_triple(&m, 4, 100, 100, 2000));
  EXPECT_FALSE(texted_click_is_triple(&m, 256, 100, 100, 2100));
  EXPECT_FALSE(texted_click_is_triple(&m, 1024, 100, 100, 2200));
  // Too far, too late.
  EXPECT_FALSE(texted_click_is_triple(&m, 4, 100, 100, 3000));
  EXPECT_FALSE(texted_click_is_triple(&m, 1024, 105, 100, 3100));
  EXPECT_FALSE(texted_click_is_triple(&m, 4, 100, 100, 4000));
  EXPECT_FALSE(texted_click_is_triple(&m, 1024, 100, 100, 5000));
}

TEST_F(Editor, TripleClickSelectsTheLine) {
  LayoutFrame* f = frame("one two\nthree", 3, 0);
  int claimed = 0;
  ASSERT_TRUE(texted_click(nullptr, f, 4, 1, 10, 10, 100, &claimed).ok());
  EXPECT_EQ(selected(f), "one ");
  ASSERT_TRUE(texted_click(nullptr, f, 1024, 1, 11, 10, 300, &claimed).ok());
  EXPECT_EQ(selected(f), "one two\n");
}

// Records what the desktop would have opened.
class UrlRecorder : public ProgramRunner {
 public:
  int run(const ProgramStart&, const std::function<bool()>&) override { return 0; }
  int open_document(const std::string& path, const std::string&) override {
    opened.push_back(path);
    return 0;
  }
  std::vector<std::string> opened;
};

TEST_F(Editor, AClickOnAUrlOpensItWithoutItsFullStop) {
  UrlRecorder recorder;
  ProgramRunner* old = program_runner_set(&recorder);
  LayoutFrame* f = frame("see http://example.org. Bye");
  int claimed = 0;
  ASSERT_TRUE(texted_click(nullptr, f, 1024, 8, 0, 0, 10000, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  ASSERT_TRUE(texted_click(nullptr, f, 1024, 1, 0, 0, 20000, &claimed).ok());
  program_runner_set(old);
  ASSERT_EQ(recorder.opened.size(), 1u);
  EXPECT_EQ(recorder.opened[0], "http://example.org");
}

TEST_F(Editor, CopyAndPasteThroughTheClipboard) {
  Clipboard* old = clipboard_install(nullptr);
  LayoutFrame* f = frame("hello world", 1, 0);
  texted_select_range(f, 0, 5);
  keys({kKeyCtrlC});
  LayoutFrame* g = frame("", 1, 0);
  keys({kKeyCtrlV});
  EXPECT_EQ(g->text, "hello");
  // Another program's text with CR LF pastes without CR.
  Clipboard* c = clipboard_current();
  ASSERT_TRUE(c->open());
  ASSERT_TRUE(c->empty());
  const char foreign[] = "a\r\nb\rc";
  ASSERT_TRUE(c->put(kClipFormatText, foreign, sizeof foreign));
  c->close();
  LayoutFrame* h = frame("", 3, 0);
  keys({kKeyCtrlV});
  EXPECT_EQ(h->text, "a\nb\nc");
  clipboard_install(old);
  pastebuf_clear();
}

}  // namespace

namespace QB_FILE_NS {

// The live-field keys put their code at the caret, and each code typed in
// reaches the frames' activity hook once (the date and time displays start
// from it).
std::vector<int> g_reported;

TEST_F(Editor, LiveFieldKeysTypeTheirCodesAndTellTheActivityHook) {
  const char* texts[32] = {};
  for (int i = 0; i < 32; ++i) texts[i] = frame_code_text(i);
  const std::string saved_date = texts[2];
  frame_set_hooks(texts, [](void*, int code, LayoutFrame*) { g_reported.push_back(code); }, nullptr);
  g_reported.clear();
  LayoutFrame* f = frame("ab", 1, 1);
  keys({0x204, 0x214, 0x20E, 0x210, 'x'});
  EXPECT_EQ(f->text, std::string("a\x02\x03\x04\x01xb"));
  EXPECT_EQ(g_reported, (std::vector<int>{2, 3, 4, 1}));
  // Pasted text reports each of its codes once.
  g_reported.clear();
  ASSERT_TRUE(texted_type("\x03-\x03\x02", 4).ok());
  EXPECT_EQ(g_reported, (std::vector<int>{3, 2}));
  struct Case {
    int32_t key;
    int code;
  } cases[] = {{0x204, 2}, {0x20E, 4}, {0x210, 1}, {0x214, 3}, {0x205, 0}, {'d', 0}};
  for (const Case& c : cases) EXPECT_EQ(texted_special_code(c.key), c.code) << c.key;
  for (int i = 0; i < 32; ++i) texts[i] = frame_code_text(i);  // the table's texts as they are now
  frame_set_hooks(texts, nullptr, nullptr);
  frame_set_code_text(2, saved_date.c_str());
}

}  // namespace QB_FILE_NS

namespace QB_FILE_NS {

// The rules both text editors share: what each movement key asks, the end
// a Shift extension keeps and the case swap.
TEST(TextRules, KeysMotionsFixedEndsAndCaseSwap) {
  const struct {
    int32_t key;
    TextMove move;
    int direction;
    bool extend;
  } kKeys[] = {
      {kKeyLeft, TextMove::kChar, -1, false},          {kKeyShiftRight, TextMove::kChar, 1, true},
      {kKeyShiftUp, TextMove::kLine, -1, true},        {kKeyPageDown, TextMove::kPage, 1, false},
      {kKeyShiftPageUp, TextMove::kPage, -1, true},    {kKeyHome, TextMove::kLineStart, -1, false},
      {kKeyShiftHome, TextMove::kLineStart, -1, true}, {kKeyShiftEnd, TextMove::kLineEnd, 1, true},
      {kKeyCtrlHome, TextMove::kTextStart, -1, false}, {kKeyCtrlShiftEnd, TextMove::kTextEnd, 1, true},
      {kKeyCtrlLeft, TextMove::kWord, -1, false},      {kKeyCtrlShiftRight, TextMove::kWord, 1, true},
      {kKeyCtrlA, TextMove::kNone, 0, false},          {'a', TextMove::kNone, 0, false},
  };
  for (const auto& k : kKeys) {
    const TextMotion m = texted_motion(k.key);
    EXPECT_EQ(m.move, k.move) << k.key;
    EXPECT_EQ(m.direction, k.direction) << k.key;
    EXPECT_EQ(m.extend, k.extend) << k.key;
  }
  // The end farther from the caret stays; a tie keeps the start; no
  // selection keeps the caret.
  EXPECT_EQ(texted_fixed_end(9, 2, 9), 2);
  EXPECT_EQ(texted_fixed_end(2, 2, 9), 9);
  EXPECT_EQ(texted_fixed_end(5, 3, 7), 3);
  EXPECT_EQ(texted_fixed_end(4, -1, -1), 4);
  EXPECT_EQ(texted_swapped_case('a'), 'A');
  EXPECT_EQ(texted_swapped_case(0xE9), 0xC9);  // é
  EXPECT_EQ(texted_swapped_case(0xDE), 0xFE);  // Þ
  EXPECT_EQ(texted_swapped_case(0xD7), 0xD7);  // ×
  EXPECT_EQ(texted_swapped_case(0xDF), 0xDF);  // ß has no capital here
  EXPECT_EQ(texted_swapped_case('1'), '1');
}

}  // namespace QB_FILE_NS
