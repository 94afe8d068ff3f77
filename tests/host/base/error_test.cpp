/*
 * Checks the value that calls return to say how they went: success, a status code, or an error
 * with a number, a text and perhaps a token. The token fixes the kind that code tests for, and the
 * text comes from a table, from the part after a colon or from a format. The last tests replace
 * the error and question boxes by hooks and put the old hooks back at the end. An Err is true for
 * a status as well as for an error, so EXPECT_FALSE around a call means success.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/base/error.h"
#include "host/services/upcalls.h"

TEST(Err, KindsCannotBeConfused) {
  Err ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_FALSE(ok);

  Err declined = Err::status(1);
  EXPECT_TRUE(declined);
  EXPECT_TRUE(declined.is_status());
  EXPECT_FALSE(declined.is_error());
  EXPECT_EQ(declined.status_code(), 1);
  EXPECT_EQ(declined.number(), 0u);
  EXPECT_STREQ(declined.text(), "");

  Err e = err_make(1, "flex2");
  EXPECT_TRUE(e.is_error());
  EXPECT_FALSE(e.is_status());
  EXPECT_EQ(e.number(), 1u);
  EXPECT_STREQ(e.text(), "Not enough memory available");

  EXPECT_EQ(error_occurred(ok), 0);
  // A status of 1 and an error numbered 1 both give 1 here, so only is_status and is_error can
  // tell them apart.
  EXPECT_EQ(error_occurred(declined), 1);
  EXPECT_EQ(error_occurred(Err::status(7)), 7);
  EXPECT_EQ(error_occurred(e), 1);
}

TEST(Err, ErrorsStayValidAfterLaterErrors) {
  Err first = err_make(1, "First:one");
  Err second = err_make(2, "Second:two");
  // Read after the second error exists: with one text buffer shared between errors, this would
  // give "two".
  EXPECT_STREQ(first.text(), "one");
  EXPECT_STREQ(second.text(), "two");
}

TEST(Err, BlocksKeepTheTokenTheyWereMadeFrom) {
  EXPECT_STREQ(err_make(1, "ErBadType", "Sprite").token(), "ErBadType");
  EXPECT_STREQ(err_make(1, "First:one").token(), "First");
  // A token keeps at most 31 characters; here "Characters" is cut off.
  EXPECT_STREQ(err_make(1, "ALongTokenThatRunsPastThirtyOneCharacters").token(),
               "ALongTokenThatRunsPastThirtyOne");
  EXPECT_STREQ(Err::block(5, "plain").token(), "");
  EXPECT_STREQ(Err::status(1).token(), "");
  EXPECT_STREQ(Err().token(), "");
  // A copy of an error is the same error.
  Err original = err_make(1, "flex2");
  Err copy = original;
  EXPECT_STREQ(copy.token(), "flex2");
}

// An error made from a text of its own rather than a message token (a
// format with its words) has no token: a station or a tool that shows
// "TOKEN: text" would show the format itself ("%s not found: ...").
TEST(Err, ErrorsMadeFromATextHaveNoToken) {
  const struct {
    const char* made_from;
    const char* token;
  } cases[] = {
      {"Couldn't create window", ""},
      {"Couldn't read the rows of a sort back from their temporary file", ""},
      {"NoWeb:The web page could not be opened.", "NoWeb"},
      {"ErBuffOv:Buffer overflow", "ErBuffOv"},
      {"BadMrg2", "BadMrg2"},
  };
  for (const auto& c : cases) {
    const Err e = err_make(1, c.made_from);
    EXPECT_STREQ(e.token(), c.token) << c.made_from;
    // The text is there in every case, with or without a token.
    EXPECT_NE(std::string(e.text()), "") << c.made_from;
  }
  const Err formatted = err_make(1, "%s not found", "//h/s/f.qb1");
  EXPECT_STREQ(formatted.token(), "");
  EXPECT_STREQ(formatted.text(), "//h/s/f.qb1 not found");
}

// Code tells errors apart by kind, not by comparing tokens: each kind
// comes from its tokens, and anything else, a status or success is none.
TEST(Err, KindsFollowFromTheTokens) {
  const struct {
    Err e;
    ErrKind kind;
  } cases[] = {
      {err_make(27, "Escape"), ErrKind::kEscape},
      {err_make(1, "Locked"), ErrKind::kLocked},
      {err_make(1, "ErLockNoRec"), ErrKind::kRecordGone},
      {err_make(1, "FileInUse", "f"), ErrKind::kFileInUse},
      {err_make(1, "ErBadRec"), ErrKind::kRecordDamaged},
      {err_make(1, "ErDecomp"), ErrKind::kRecordDamaged},
      {err_make(1, "flex2"), ErrKind::kNoMemory},
      {err_make(1, "BadPass"), ErrKind::kWrongPassword},
      {err_make(1, "BadPass5"), ErrKind::kPasswordLacksRight},
      {err_make(1, "ErBadType", "Sprite"), ErrKind::kOther},
      {Err::block(27, "Escape"), ErrKind::kOther},  // a text alone has no token
      {Err::status(1), ErrKind::kOther},
      {Err(), ErrKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.e.token());
    EXPECT_EQ(c.e.kind(), c.kind);
    // Asking is() for kOther gives false even when kind() is kOther, so it cannot be used to find
    // errors without a kind of their own.
    EXPECT_EQ(c.e.is(c.kind), c.kind != ErrKind::kOther);
    EXPECT_FALSE(c.e.is(ErrKind::kOther));
  }
  EXPECT_FALSE(err_make(1, "Locked").is(ErrKind::kEscape));
}

TEST(Err, LongTextIsTruncatedAndTerminated) {
  std::string arg(600, 'a');
  Err e = err_make(1, "Long:%s and more", arg.c_str());
  // The argument alone is 600 characters, so the cut at 251 also loses " and more". A text given
  // straight to Err::block has the same limit.
  EXPECT_EQ(std::strlen(e.text()), 251u);
  EXPECT_EQ(e.text()[251], '\0');
  Err direct = Err::block(5, std::string(400, 'b'));
  EXPECT_EQ(std::strlen(direct.text()), 251u);
}

TEST(Err, ControlCharactersBecomeSpaces) {
  // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
  // and d is one. Newline and tab turn into spaces, while 0x7F and 0xE9 stay, though 0xE9 is
  // negative where char is signed.
  Err e = err_make(1, "Ctl:[%s]", "a\nb\tc\x7f" "d\xe9");
  EXPECT_STREQ(e.text(), "[a b c\x7f" "d\xe9]");
}

TEST(Err, FormatsFromTheTableAndRefusesWritingConversions) {
  Err e = err_make(1, "ErBadType", "Sprite");
  EXPECT_STREQ(e.text(), "Quillbase does not understand files of type Sprite");
  EXPECT_STREQ(err_bad_type(0xC27).text(), "Quillbase does not understand files of type Database");
  // A token that the table lacks is its own format, but never one that writes.
  int n = 0;
  // Formatting %n would store a count through the pointer, so the string comes back as it stands
  // and n keeps its 0.
  Err bad = err_make(1, "Unknown %n token", &n);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(bad.text(), "Unknown %n token");
}

TEST(Err, TryPassesTheFirstFailureUp) {
  int reached = 0;
  auto inner = [&](bool fail) -> Err { return fail ? Err::status(3) : Err(); };
  auto outer = [&](bool fail) -> Err {
    // On failure QB_TRY returns from outer at once, so ++reached runs for the first call below
    // only.
    QB_TRY(inner(fail));
    ++reached;
    return Err();
  };
  EXPECT_FALSE(outer(false));
  EXPECT_EQ(outer(true).status_code(), 3);
  EXPECT_EQ(reached, 1);
}

TEST(Upcalls, ErrorBoxShowsOnlyErrorsAndMarksServerTexts) {
  std::vector<std::string> shown;
  ErrorBoxHook old = set_error_box_hook([&](const std::string& t) { shown.push_back(t); });
  Err e = err_report(err_make(1, "X:local"));
  EXPECT_STREQ(e.text(), "local");
  err_report(Err::status(1)).ignore();
  err_report(Err()).ignore();
  // A leading byte 1 marks a text from the server; the box shows a prefix in its place.
  err_report(Err::block(1, "\x01" "disc full")).ignore();
  set_error_box_hook(old);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "local");
  EXPECT_EQ(shown[1], "Error from server: disc full");
}

TEST(Upcalls, QuestionBoxRunsTheChosenAction) {
  int ran = 0;
  QuestionBoxHook old = set_question_box_hook(
      [](const std::string& msg, const std::vector<std::string>& buttons) { return buttons.size() > 1 ? 1 : -1; });
  Err e = dbox_show("Sure?", {{"Cancel", nullptr}, {"Go", [&] { ++ran; return Err::status(2); }}});
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(e.status_code(), 2);
  // With the answer -1 no action runs, so ran stays at 1 and the result is success.
  EXPECT_FALSE(dbox_show("Only one", {{"OK", [&] { ++ran; return Err(); }}}));
  EXPECT_EQ(ran, 1);
  set_question_box_hook(old);
}
