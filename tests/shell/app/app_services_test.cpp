// The shell's small services: the change counter, the reply word, the quit
// query, the key commands, the open filters, the page size and the choices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/shell_services.h"
#include "desktop/core/task.h"
#include "platform/clock.h"
#include "desktop/core/template_store.h"
#include "desktop/widgets/message_box.h"
#include "graphs/graph_list.h"
#include "host/text/messages.h"
#include "host/services/profile.h"
#include "platform/qt/application.h"
#include "render/graphics/desktop_services.h"
#include "shell/app/app_hooks.h"
#include "shell/app/app_messages.h"
#include "shell/app/app_start.h"
#include "shell/app/application.h"
#include "shell/menus/menu_popup.h"
#include "shell/dialogues/save_dialogue.h"
#include "shell/app/change_counter.h"
#include "shell/app/choices.h"
#include "shell/menus/key_table.h"
#include "shell/documents/open_filters.h"
#include "shell/printing/page_size.h"
#include "support/test_dir.h"

namespace QB_FILE_NS {

// What the shell sent to other tasks.
struct Sent {
  int32_t reason;
  // A copy of the block, since the sender's buffer may be gone by the time a test looks at it.
  std::vector<int32_t> words;
  WindowHandle task;
};
// The send hook is a plain function with no context argument, so it and the tests meet in this one
// static list. SetUp empties it before each test.
std::vector<Sent>& sent() {
  static std::vector<Sent> s;
  return s;
}
// From reason 17 on, the first word is the message's size in bytes: 20 gives 5 words. Lower
// reasons carry no size, so 8 words are copied and the block must be at least that long.
Err record_send(int32_t reason, int32_t* data, WindowHandle task) {
  const int n = reason >= 17 ? data[0] / 4 : 8;
  sent().push_back({reason, std::vector<int32_t>(data, data + n), task});
  return Err();
}

class AppServices : public ::testing::Test {
 protected:
  void SetUp() override {
    sent().clear();
    // The braces clear the table, so the send hook is the only one set and whatever the shell
    // sends ends up in sent().
    AppHooks h{};
    h.send = record_send;
    set_app_hooks(h);
  }
  void TearDown() override { set_app_hooks(AppHooks{}); }
};

// Zero is skipped when the counter wraps: 0xFFFFFFFE goes to 0xFFFFFFFF and then to 1.
TEST_F(AppServices, ChangeCounterWrapsPastZeroToOne) {
  app_set_change_count(0xFFFFFFFEu);
  int32_t seen = 0;
  ASSERT_TRUE(app_bump_change_count(0, 0, 0, &seen).ok());
  EXPECT_EQ(static_cast<uint32_t>(seen), 0xFFFFFFFFu);
  ASSERT_TRUE(app_bump_change_count(0, 0, 0, &seen).ok());
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(app_change_count(), 1u);
  int32_t menu = 0;
  EXPECT_TRUE(app_no_menu(1, 2, 3, &menu).ok());
  EXPECT_EQ(menu, -1);
}

// The answer is the number of bits that tell n different values apart, and at least 1. So 256
// values fit in 8 bits, while 257 need 9.
TEST_F(AppServices, BitsNeeded) {
  const std::pair<uint32_t, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {256, 8}, {257, 9},
                                            {0xFFFFFFFFu, 32}};
  for (auto [n, bits] : cases) EXPECT_EQ(bits_needed(n), bits) << n;
}

TEST_F(AppServices, ReplyWords) {
  struct Case {
    const char* word;
    bool reply;
    uint32_t task, reference;
  };
  const Case cases[] = {
      {"-reply(1a,2b)", true, 0x1A, 0x2B},
      {"-reply(FFFFFFFF,0)", true, 0xFFFFFFFFu, 0},
      {"-reply(1a)", false, 0, 0},
      {"-reply(1a,2b)x", false, 0, 0},
      {"-reply(100000000,1)", false, 0, 0},  // more than 32 bits
      {"-reply(,1)", false, 0, 0},
      {"-reply(1,2", false, 0, 0},
      {"-Reply(1,2)", false, 0, 0},
      {"file.qb1", false, 0, 0},
  };
  for (const Case& c : cases) {
    sent().clear();
    // Neither answer is -1, so a call that leaves the result untouched fails for either kind of
    // word.
    int reply = -1;
    // A word that is no reply is not an error: the call still succeeds and says so through
    // `reply`.
    ASSERT_TRUE(app_reply_word(c.word, &reply).ok()) << c.word;
    EXPECT_EQ(reply, c.reply ? 1 : 0) << c.word;
    if (!c.reply) {
      EXPECT_TRUE(sent().empty()) << c.word;
      continue;
    }
    ASSERT_EQ(sent().size(), 1u) << c.word;
    const Sent& s = sent()[0];
    EXPECT_EQ(s.reason, 17);
    EXPECT_EQ(static_cast<uint32_t>(s.task), c.task);
    // The size word, 20 bytes, makes five words. The reference from the command line goes in word
    // 3 and the message's number in word 4.
    ASSERT_EQ(s.words.size(), 5u);
    EXPECT_EQ(s.words[0], 20);
    EXPECT_EQ(static_cast<uint32_t>(s.words[3]), c.reference);
    EXPECT_EQ(s.words[4], 0x82133);
  }
  // Only the opening "-reply(" counts here. The word may still be malformed, which app_reply_word
  // finds out when it reads the numbers.
  EXPECT_TRUE(app_is_reply_word("-reply(x"));
  EXPECT_FALSE(app_is_reply_word("-repl"));
}

TEST_F(AppServices, QuitQueryTexts) {
  char text[256];
  app_quit_query_text(1, text, sizeof text);
  EXPECT_STREQ(text, "A graph has not been saved: are you sure you want to quit?");
  app_quit_query_text(3, text, sizeof text);
  EXPECT_STREQ(text, "3 graphs have not been saved: are you sure you want to quit?");
}

TEST_F(AppServices, PreQuitWithoutUnsavedGraphsIsClaimedButNotObjectedTo) {
  // Graphs left open by earlier tests could be unsaved and would change the answer, so they are
  // closed first.
  ASSERT_FALSE(graph_close_all());
  WimpEvent e;
  e.word[0] = 17;
  int32_t* m = e.data();
  // The size of 24 bytes covers words 0 to 5; the sender is 7 and its reference 99.
  m[0] = 24, m[1] = 7, m[2] = 99, m[4] = kMessagePreQuit, m[5] = 0;
  int claimed = 0;
  ASSERT_TRUE(app_query_quit(&e, nullptr, &claimed).ok());
  EXPECT_EQ(claimed, 1);
  // An objection would have gone out through the send hook, so an empty list means that quitting
  // may go on.
  EXPECT_TRUE(sent().empty());
}

// The program's clock texts: a display switched on claims the idle tick,
// which fills the time; switched off, the tick is given back.
TEST(KeyTable, CodesOfTheKeyCommands) {
  // The last two pairs lie just outside the table, one below 650 and one above 763, and give -1
  // instead of a key code.
  const std::pair<int32_t, int32_t> cases[] = {
      {650, 0x08},  {652, 0x1B},  {655, 0x18C}, {666, 0x1AF}, {667, 0x180}, {673, 0x187}, {674, 0x1CA},
      {676, 0x190}, {680, 0x1DB}, {688, 0x1A9}, {692, 0x07},  {694, 0x1FC}, {700, 0x1CD}, {717, 0x1A},
      {718, 0x201}, {734, 0x217}, {750, 0x30F}, {751, 0x188}, {752, 0x192}, {758, 0x198}, {759, 0x14},
      {760, 0x2AB}, {761, 0x22B}, {762, 0x2AD}, {763, 0x1A4}, {649, -1}, {764, -1}};
  for (auto [id, code] : cases) EXPECT_EQ(key_command_code(id), code) << id;
}

// Filter indices count from 1, so index 5 is kOpenFilters[4]. An answer of -1 means that the
// filter names no type, as with All Files, or that the index is past the end.
TEST(OpenFilters, FilterIndexGivesTheOpenAsType) {
  EXPECT_EQ(open_filter_type(1), -1);
  EXPECT_EQ(open_filter_type(4), 0xC28);
  EXPECT_EQ(open_filter_type(5), 0xDFE);   // CSV files
  EXPECT_EQ(open_filter_type(9), 0x42F81);
  EXPECT_EQ(open_filter_type(19), -1);     // All Files
  EXPECT_EQ(open_filter_type(20), -1);
  EXPECT_STREQ(kOpenFilters[4].text, "CSV files (*.csv)");
  const std::string s = open_filter_string();
  // The text is 21 characters long, so finding it that far from the end proves that All Files
  // comes last and that the string closes with its double bar.
  EXPECT_EQ(s.rfind("All Files (*.*)|*.*||"), s.size() - 21);
}

// Sizes are in thousandths of a point, rounded down: 210 mm is 210 / 25.4 * 72 = 595.2756 points,
// hence 595275. Letter's 8.5 inches give exactly 612000.
TEST(PageSize, PaperCodesAndExplicitSizes) {
  int32_t d[6];
  page_size_from_paper({9, 0, 0}, 0, d);  // A4
  EXPECT_EQ(d[0], 595275);
  EXPECT_EQ(d[1], 841889);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[4], 595275);
  // With 1 as the second argument the page lies on its side, so width and height change places.
  page_size_from_paper({9, 0, 0}, 1, d);
  EXPECT_EQ(d[0], 841889);
  EXPECT_EQ(d[1], 595275);
  // Explicit sizes are in tenths of a millimetre, so 2100 is 210 mm. The height left at 0 comes
  // out as that of A4.
  page_size_from_paper({0, 2100, 0}, 0, d);  // a width alone
  EXPECT_EQ(d[0], 595275);
  EXPECT_EQ(d[1], 841889);
  page_size_from_paper({1, 0, 0}, 0, d);  // letter
  EXPECT_EQ(d[0], 612000);
  EXPECT_EQ(d[1], 792000);
  page_size_from_paper({42, 0, 0}, 0, d);  // outside the table: A4
  EXPECT_EQ(d[0], 595275);
  int32_t w, h;
  // 41 is the last code with a size and 0 has none, which is why 42 above fell back to A4.
  EXPECT_TRUE(paper_code_size(41, &w, &h));
  EXPECT_FALSE(paper_code_size(0, &w, &h));
  // Without a default printer (as in CI) there is no page size.
  set_printer_defaults_reader(nullptr);
  EXPECT_EQ(app_page_size(d, 0), 0);
  set_printer_defaults_reader([](PrinterPaper* p) {
    p->code = 9;
    return true;
  });
  EXPECT_EQ(app_page_size(d, 1), 1);
  EXPECT_EQ(d[0], 841889);
  // The reader is shared by the process; left in place, it would give later tests a printer.
  set_printer_defaults_reader(nullptr);
}

TEST(Choices, WordsAreReadWithoutRegardToCase) {
  TestDir dir("shell_choices");
  // The path is set before anything is written, so that the words below and the later save go to
  // the test's own folder.
  profile_set_path(dir.path("profile.ini"));
  profile_put_string("Choices", "showtabs", "OFF");
  profile_put_string("Choices", "promptrecord", "On");
  profile_put_string("Choices", "headings", "yes");  // unknown: the default
  profile_put_string("Choices", "pageunits", "IN");
  profile_put_string("Choices", "sqlsyntax", "Access");
  // Forty digits are more than the field holds; 31 are kept, followed by the terminator.
  profile_put_string("Choices", "dialprefix", std::string(40, '7').c_str());
  ASSERT_TRUE(choices_load().ok());
  EXPECT_FALSE(g_choices.showtabs);
  EXPECT_TRUE(g_choices.promptrecord);
  EXPECT_TRUE(g_choices.headings);
  EXPECT_EQ(g_choices.pageunits, kUnitIn);
  // No word was written for the ruler, so it keeps its default even though the page units changed.
  EXPECT_EQ(g_choices.rulerunits, kUnitCm);
  EXPECT_EQ(g_choices.sqlsyntax, kSqlSyntaxAccess);
  EXPECT_EQ(std::strlen(g_choices.dialprefix), 31u);
  g_choices.dial = true;
  ASSERT_TRUE(choices_save().ok());
  EXPECT_EQ(profile_read_string("Choices", "dial", ""), "on");
  // Words are saved in lower case, however they were spelt when read.
  EXPECT_EQ(profile_read_string("Choices", "sqlsyntax", ""), "access");
  profile_set_path("");
  // The choices are global, so the defaults are put back for the tests that follow.
  g_choices = ChoicesSettings();
}

TEST(ProgramTitle, IsAlwaysTerminated) {
  // Filled with x so that no zero already in the buffer can hide a missing terminator. Four bytes
  // leave room for three letters.
  char title[4] = {'x', 'x', 'x', 'x'};
  app_program_title(title, sizeof title);
  EXPECT_STREQ(title, "Qui");
  char whole[64];
  app_program_title(whole, sizeof whole);
  EXPECT_STREQ(whole, "Quillbase");
}

}  // namespace

namespace QB_FILE_NS {

// The desktop's calls into the shell, as the shell installs them: the
// command line goes to the shell's reader (which answers reply words), a
// choice that is not the menu bar's is not taken, and the filter of the
// last file dialogue is kept.
TEST_F(AppServices, TheShellReadsTheCommandLineTakesBarChoicesAndKeepsTheFilter) {
  // Copies of both tables are taken before the installs change them, to be put back at the end.
  const ShellServices services = shell_services();
  const ShellHooks hooks = shell();
  app_install_shell_hooks();
  shell_install_save_dialogue();
  shell_install_menu_services();  // installing one service keeps the others
  EXPECT_EQ(shell_services().cmdline_read, &app_messages_start);

  // The first word is the program's name. Of the other two only the reply word sends a message, so
  // exactly one is expected.
  const char* words[] = {"quillbase", "-reply(1a,2b)", "Orders.qb1"};
  EXPECT_TRUE(task_command_line(3, words).ok());
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].task, 0x1A);
  EXPECT_EQ(sent()[0].words[3], 0x2B);
  EXPECT_EQ(sent()[0].words[4], kMessageReplyWord);

  for (int32_t choice : {0, 799, 1197, 6999, 10000}) {
    // A status that is not an error tells the caller that the choice was not taken, without
    // anything to report to the user.
    const Err e = shell_services().menubar_command_select(choice);
    EXPECT_TRUE(e.is_status() && !e.is_error()) << choice << ": not a choice of the bar";
  }

  shell_services().filedlg_store_filter_index(3);
  EXPECT_EQ(save_dialogue_filter_index()[0], 3);
  // Only the first entry takes the stored index; the second stays at -1.
  EXPECT_EQ(save_dialogue_filter_index()[1], -1);

  // Putting the tables back does not remove an event handler, so the quit query is taken off by
  // itself.
  EXPECT_TRUE(wind_deregister_event_handler(0, app_query_quit, nullptr).ok());
  set_shell_hooks(hooks);
  set_shell_services(services);
}

}  // namespace
