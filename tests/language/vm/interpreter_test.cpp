// The interpreter running scripts: the stack's end states, loops, calls and
// recursion, Try ... Except, Escape polling, the statements that act on the
// script's window, SaveData and AppendData, and which section an event
// runs.  Scripts report what they computed through ChooseMenu, which the
// stand-in window records.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/recording_script_host.h"
#include "language/compiler/code_emit.h"
#include "net/client/busy_state.h"
#include "storage/remote/request_link.h"
#include "platform/clock.h"
#include "run_support.h"
#include "support/test_dir.h"

using runtest::RunFixture;

namespace QB_FILE_NS {

// Runs scripts and hand-made code blocks through the interpreter and checks errors, end states and
// effects. run() clears the window's record, puts the window in a fresh context and returns the
// error text, so calls() afterwards shows only what the latest script did. Scripts turn numbers
// into Text and pass them to ChooseMenu, which makes computed values visible as recorded calls.
// Blocks made by block() hang on one list that TearDown frees. Field values set by a test stay in
// the record for its later runs.
class Interpreter : public RunFixture {
 protected:
  // Runs the script in a window; gives the error ("" for none) and leaves
  // the window's record in calls().
  std::string run(const char* text, uint32_t events = 1024) {
    window_.calls.clear();
    ScriptContext context;
    context.window = &window_;
    return run_script(text, &context, events);
  }
  const std::vector<std::string>& calls() const { return window_.calls; }

  // A block of hand-made code.
  CodeBlock* block() {
    // The new block joins the blocks_ list, so a test that stops at a failed assertion still has
    // its blocks freed in TearDown.
    CodeBlock* b = nullptr;
    EXPECT_FALSE(code_block_new(&blocks_, kBlockFormula, nullptr, &b));
    return b;
  }
  void TearDown() override {
    // The blocks go before the base fixture is torn down. An error from freeing them is dropped on
    // purpose, since the test's result is already decided.
    code_list_free(&blocks_, Err()).ignore();
    RunFixture::TearDown();
  }

  DocumentWindow window_;
  CodeBlock* blocks_ = nullptr;
};

// Binary mode keeps carriage returns and line feeds as they are in the file, which the line end
// test compares byte by byte. A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}


TEST_F(Interpreter, TheStackMustEndAsTheRunAsks) {
  // Both integers stay on the stack. A run that is given somewhere to put a result must end with
  // exactly one value, and a run given null pointers for type and value must end with none, so the
  // same block fails in two different ways.
  CodeBlock* two = block();
  ASSERT_FALSE(emit_integer(two, 1));
  ASSERT_FALSE(emit_integer(two, 2));
  FieldType type = 0;
  TypedValue v;
  EXPECT_STREQ(vm_run(two, nullptr, nullptr, nullptr, 0, &type, &v).text(),
               "Invalid expression (doesn't evaluate to a single value)");
  EXPECT_STREQ(vm_run(two, nullptr, nullptr, nullptr, 0, nullptr, nullptr).text(),
               "Invalid script (has left 2 values on the stack)");
  // No code: an empty Text.
  CodeBlock* empty = block();
  ASSERT_FALSE(vm_run(empty, nullptr, nullptr, nullptr, 0, &type, &v));
  EXPECT_EQ(runtest::describe(type, v), "null T");
  // A null block counts as having no code and ends like the empty block.
  ASSERT_FALSE(vm_run(nullptr, nullptr, nullptr, nullptr, 0, &type, &v));
  EXPECT_EQ(type, kTypeText);
  // A call whose callee ends without returning ends the whole run there.
  CodeBlock* callee = block();
  ASSERT_FALSE(emit_integer(callee, 5));
  CodeBlock* caller = block();
  ASSERT_FALSE(putword(caller, 5, ic::kReserve));
  ASSERT_FALSE(emit_call_function(caller, callee));
  // This 6 is never pushed, because the run has already ended inside the callee.
  ASSERT_FALSE(emit_integer(caller, 6));
  EXPECT_STREQ(vm_run(caller, nullptr, nullptr, nullptr, 0, nullptr, nullptr).text(),
               "Invalid script (has left 10 values on the stack)");
  // Code that takes more than the stack holds is refused, never read outside it.
  CodeBlock* short_of_operands = block();
  ASSERT_FALSE(emit_integer(short_of_operands, 1));
  // The addition needs two operands, but only one integer has been pushed.
  ASSERT_FALSE(putword(short_of_operands, op::kAdd, ic::kBinary));
  EXPECT_STREQ(vm_run(short_of_operands, nullptr, nullptr, nullptr, 0, &type, &v).text(),
               "Internal error: compiled code does not match the values it works on");
}

TEST_F(Interpreter, ConditionsJumpOnNoAndMaybeAlike) {
  // 'Town' has no value at first, so the comparison gives Maybe and the Else branch runs. After it
  // is set to "X" the same script takes the Then branch, which also shows that the comparison with
  // "x" ignores case.
  const char* script =
      "On ClickLeft\n"
      "  If 'Town' = \"x\" Then\n"
      "    ChooseMenu \"if\", \"then\"\n"
      "  Else\n"
      "    ChooseMenu \"if\", \"else\"\n"
      "  EndIf\n";
  EXPECT_EQ(run(script), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose if,else"}));
  set_text("Town", "X");
  EXPECT_EQ(run(script), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose if,then"}));
}

TEST_F(Interpreter, ForLoopsStepByDefaultWhenTheStepIsNull) {
  // Without a Step the loop counts up by 1, giving 1 + 2 + 3 + 4 + 5 = 15. With Step -3 it visits
  // 10, 7, 4 and 1, which add up to 22.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Dim i As Integer, s As Integer, r As Real, t As Text, u As Text\n"
                "  s = 0\n"
                "  For i = 1 To 5\n"
                "    s = s + i\n"
                "  Next\n"
                "  t = s\n"
                "  ChooseMenu \"integer\", t\n"
                "  r = 0\n"
                "  For i = 10 To 1 Step -3\n"
                "    r = r + i\n"
                "  Next\n"
                "  u = r\n"
                "  ChooseMenu \"down\", u\n"),
            "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose integer,15", "menu_choose down,22"}));
  // The default step is 1 for a Real too, so x takes 0.5, 1.5 and 2.5 and the sum is 4.5. The
  // second loop starts beyond its limit and makes no pass at all.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Dim x As Real, s As Real, t As Text\n"
                "  s = 0\n"
                "  For x = 0.5 To 2.5\n"
                "    s = s + x\n"
                "  Next\n"
                "  t = s\n"
                "  ChooseMenu \"real\", t\n"
                "  For x = 1 To 0\n"
                "    ChooseMenu \"never\", \"\"\n"
                "  Next\n"),
            "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose real,4.5"}));
  // A null limit ends the loop at once.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Dim i As Integer\n"
                "  For i = 1 To 'Age'\n"
                "    ChooseMenu \"never\", \"\"\n"
                "  Next\n"),
            "");
  // 'Age' was never set in this test, so the limit is null and the body must not run even once.
  EXPECT_TRUE(calls().empty());
}

TEST_F(Interpreter, FunctionsRecurseAndReturnTheirTexts) {
  // Each function assigns its result to its own name. Every call needs its own n and s, because
  // the value computed after the inner call returns still uses the caller's argument.
  const char* functions =
      "Function Fact(n As Integer) As Integer\n"
      "  If n <= 1 Then\n"
      "    Fact = 1\n"
      "  Else\n"
      "    Fact = n * Fact(n - 1)\n"
      "  EndIf\n"
      "EndFunction\n"
      "Function Rep(s As Text, n As Integer) As Text\n"
      "  If n <= 0 Then\n"
      "    Rep = \"\"\n"
      "  Else\n"
      "    Rep = s + Rep(s, n - 1)\n"
      "  EndIf\n"
      "EndFunction\n"
      "Sub Tell(what As Text)\n"
      "  ChooseMenu \"tell\", what\n"
      "EndSub\n";
  // Fact(10) is 3628800, and Rep("ab", 3) joins three copies before the "!" is added. Rep("x",
  // 300) calls itself down to n = 0, and its result is checked by length only.
  std::string script = std::string(functions) +
                       "On ClickLeft\n"
                       "  Dim t As Text\n"
                       "  t = Fact(10)\n"
                       "  Tell(t)\n"
                       "  t = Rep(\"ab\", 3) + \"!\"\n"
                       "  Tell(t)\n"
                       // Deep enough to grow the stack many times over while
                       // every level holds a copy of its argument.
                       "  t = Rep(\"x\", 300)\n"
                       "  t = Len(t)\n"
                       "  Tell(t)\n";
  EXPECT_EQ(run(script.c_str()), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose tell,3628800", "menu_choose tell,ababab!",
                                               "menu_choose tell,300"}));
}

TEST_F(Interpreter, RunawayRecursionIsStoppedAtTheStacksBound) {
  // F has no end condition, so only the interpreter's own bound can stop it. The overflow must
  // come back as an ordinary error text and must not bring down the test program.
  EXPECT_EQ(run("Function F(n As Integer) As Integer\n"
                "  F = F(n + 1)\n"
                "EndFunction\n"
                "On ClickLeft\n"
                "  Dim i As Integer\n"
                "  i = F(0)\n"),
            "Not enough memory available");
}

TEST_F(Interpreter, TextsSurviveTheGrowthOfTheWorkspace) {
  // Doubling one character 12 times gives 2^12 = 4096. Three copies and two dashes make 3 * 4096 +
  // 2 = 12290, so a text lost or cut while the workspace grows would change the length.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Dim t As Text, u As Text, i As Integer\n"
                "  t = \"x\"\n"
                "  For i = 1 To 12\n"
                "    t = t + t\n"
                "  Next\n"
                "  u = Len(t + \"-\" + t + \"-\" + t)\n"
                "  ChooseMenu \"length\", u\n"),
            "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose length,12290"}));
}

TEST_F(Interpreter, TryResumesAtItsHandlerButNotAfterItsEnd) {
  // The first error arises inside Risky, yet the handler in the calling section catches it, and
  // the rest of the Try body is skipped. The second Try has no error, so its Except part is passed
  // over. The final division stands after EndTry, where no handler is active any more, so it ends
  // the script and becomes the result of run().
  EXPECT_EQ(run("Function Risky(n As Integer) As Integer\n"
                "  Risky = 1 Div n\n"
                "EndFunction\n"
                "On ClickLeft\n"
                "  Dim x As Integer\n"
                "  Try\n"
                "    x = Risky(0)\n"
                "    ChooseMenu \"try\", \"not here\"\n"
                "  Except\n"
                "    ChooseMenu \"try\", \"caught\"\n"
                "  EndTry\n"
                "  Try\n"
                "    x = 1\n"
                "  Except\n"
                "    ChooseMenu \"try\", \"not here either\"\n"
                "  EndTry\n"
                "  ChooseMenu \"after\", \"both\"\n"
                "  x = 1 Div 0\n"
                "  ChooseMenu \"after\", \"the error\"\n"),
            "Run time error:Division by Zero");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose try,caught", "menu_choose after,both"}));
  // Nested: the inner handler's own error goes to the outer one.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Dim x As Integer\n"
                "  Try\n"
                "    Try\n"
                "      x = 1 Div 0\n"
                "    Except\n"
                "      ChooseMenu \"inner\", \"\"\n"
                "      x = 2 Div 0\n"
                "    EndTry\n"
                "  Except\n"
                "    ChooseMenu \"outer\", \"\"\n"
                "  EndTry\n"),
            "");
  // Both handlers ran, in this order: the inner one for 1 Div 0, and the outer one for the 2 Div 0
  // raised within the inner handler.
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose inner,", "menu_choose outer,"}));
}


// While it lives, the busy indication is on, the test's clock moves on
// quickly in the background, and the Escape poll presses Escape.
class PressingEscape {
 public:
  // The order matters: the counter is reset and the clock fixed before the thread starts to move
  // that clock, and the hook is in place before a script can poll it.
  PressingEscape() {
    polls() = 0;
    busy_set(0);
    clock_set_fixed_tick(0);
    RequestLinkHooks hooks;
    hooks.escape_poll = [](int percent) {
      ++polls();
      // A percentage above 100 marks the end of the busy indication and not a poll, so it must
      // succeed. Every other call answers with the Escape error.
      return percent > 100 ? Err() : err_make(27, "Escape");
    };
    storage_set_request_link_hooks(hooks);
    // The clock gains 100 ms for about every millisecond that really passes, so polling that
    // depends on elapsed time comes round quickly.
    mover_ = std::thread([this] {
      while (!stop_) {
        clock_advance_ms(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~PressingEscape() {
    // stop_ is atomic because the mover thread reads it while this thread writes it. The thread is
    // joined before anything is restored, so it cannot advance the clock after the host's time is
    // back.
    stop_ = true;
    mover_.join();
    storage_set_request_link_hooks(RequestLinkHooks());
    busy_set(101);
    clock_use_host();
  }
  // Static, so that the hook, a lambda without captures, can reach the counter. It outlives each
  // object and is therefore reset in the constructor.
  static int& polls() {
    static int n = 0;
    return n;
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread mover_;
};


TEST_F(Interpreter, EscapeEndsALongLoopUnlessATryCatchesIt) {
  // Mod 1000 keeps i between 0 and 999, so the condition always holds and the integer never
  // overflows. Only an error can end this loop.
  const char* endless =
      "  Dim i As Integer\n"
      "  i = 0\n"
      "  While i >= 0\n"
      "    i = (i + 1) Mod 1000\n"
      "  EndWhile\n";
  {
    // The inner scope ends the busy indication and joins the thread before the next case sets up
    // its own.
    PressingEscape escape;
    EXPECT_EQ(run((std::string("On ClickLeft\n") + endless).c_str()), "Escape");
    EXPECT_GE(PressingEscape::polls(), 2) << "the Escape poll, then the end of the busy indication";
  }
  {
    PressingEscape escape;
    EXPECT_EQ(run((std::string("On ClickLeft\n  Try\n") + endless +
                   "  Except\n    ChooseMenu \"escape\", \"caught\"\n  EndTry\n")
                      .c_str()),
              "");
    EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose escape,caught"}));
  }
  // A field's formula is never stopped by the poll: the busy indication of
  // the operation around it is not its own.
  PressingEscape escape;
  // 'Age' is unset, so the formula gives a null integer. An Escape error here would show that the
  // poll had reached a formula.
  EXPECT_EQ(eval("'Age' + 1"), "null I");
}

TEST_F(Interpreter, WindowStatementsNeedTheWindow) {
  // Each statement should leave one entry in the window's record, in script order. Search, Sort,
  // EditLayout and Browse are recorded as layouts 5, 4, 0 and -1, and Layout with a single name
  // records an empty second one.
  EXPECT_EQ(run("On ClickLeft\n"
                "  Search\n"
                "  Sort\n"
                "  EditLayout\n"
                "  Browse\n"
                "  Layout(\"Main\", \"Second\")\n"
                "  Layout(\"Other\")\n"
                "  OpenMenu \"Records\"\n"
                "  ChooseMenu \"Records\", \"Sort\"\n"
                "  CloseMenu\n"
                "  Save \"/tmp/copy.qb1\"\n"),
            "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"show_layout 5", "show_layout 4", "show_layout 0", "show_layout -1",
                                               "show_named_layout Main,Second", "show_named_layout Other,",
                                               "menu_open Records", "menu_choose Records,Sort", "menu_close",
                                               "save /tmp/copy.qb1 1"}));
  // Without a record view the layouts are not changed.
  window_.record_view = false;
  EXPECT_EQ(run("On ClickLeft\n  Search\n"), "");
  EXPECT_TRUE(calls().empty());
  // The missing file is reported as the script's error, with its path in the text.
  EXPECT_EQ(run("On ClickLeft\n  Play \"/nonexistent/x\"\n"), "File '/nonexistent/x' not found");
  // Without a window they are refused.
  EXPECT_EQ(run_script("On ClickLeft\n  Browse\n"),
            "A function was called in an invalid context (eg. CurrentRecSet called from a field's formula)");
}

TEST_F(Interpreter, SaveDataAndAppendDataWriteLineEndsAsAsked) {
  TestDir dir("interpreter_save");
  const std::string path = dir.path("out.txt");
  // The call is left open here, and each mode adds its own third argument or just the closing
  // bracket. The text holds a line feed from Chr$(10) and the single byte E9, which must reach the
  // file as the two UTF-8 bytes C3 A9.
  const std::string save = "On ClickLeft\n  SaveData(\"" + path + "\", \"a\" + Chr$(10) + \"b\xe9\"";
  struct Mode {
    const char* argument;
    const char* expected;
  };
  // Mode 1 writes LF, 3 writes CR and 2 writes CR LF, which is also the default. Each pass
  // replaces the file, and the last one leaves the CR LF text that the AppendData call below
  // extends.
  for (const Mode& m : {Mode{", 1)", "a\nb\xc3\xa9"}, Mode{", 3)", "a\rb\xc3\xa9"}, Mode{", 2)", "a\r\nb\xc3\xa9"},
                        Mode{")", "a\r\nb\xc3\xa9"}}) {
    EXPECT_EQ(run((save + m.argument + "\n").c_str()), "") << m.argument;
    EXPECT_EQ(file_text(path), m.expected) << m.argument;
  }
  EXPECT_EQ(run(("On ClickLeft\n  AppendData(\"" + path + "\", \"c\" + Chr$(10), 3)\n").c_str()), "");
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the escape \xa9.
  EXPECT_EQ(file_text(path), "a\r\nb\xc3\xa9" "c\r");
  // Appending to a file that does not exist must give an error. Only its presence is checked, not
  // its wording.
  EXPECT_NE(run(("On ClickLeft\n  AppendData(\"" + dir.path("missing.txt") + "\", \"c\")\n").c_str()), "");
}

TEST_F(Interpreter, AnEventRunsTheSectionThatNamesIt) {
  // One section may name several events, so the second one answers both ClickLeft and
  // DoubleClickRight.
  const char* script =
      "On ClickRight\n"
      "  ChooseMenu \"section\", \"right\"\n"
      "On ClickLeft DoubleClickRight\n"
      "  ChooseMenu \"section\", \"left\"\n";
  // The second argument of run() selects the event: 1024 is ClickLeft, 256 is ClickRight and 1 is
  // DoubleClickRight.
  EXPECT_EQ(run(script, 1024), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose section,left"}));
  EXPECT_EQ(run(script, 256), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose section,right"}));
  EXPECT_EQ(run(script, 1), "") << "Adjust double click has its own section";
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose section,left"}));
  // A Select double click without a section of its own runs the click's.
  EXPECT_EQ(run(script, 4), "");
  EXPECT_EQ(calls(), (std::vector<std::string>{"menu_choose section,left"}));
  // No section answers event 16 and it has no click to fall back on here, so the run reports "not
  // handled" and the window records nothing.
  EXPECT_EQ(run(script, 16), "not handled");
  EXPECT_TRUE(calls().empty());
}

}  // namespace QB_FILE_NS
