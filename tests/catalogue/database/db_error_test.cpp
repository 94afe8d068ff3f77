/*
 * Checks the errors that db_make_error builds: each database error number gets a text, some texts
 * take arguments, and the number stays readable beside the text. The cases go on to numbers with
 * no text of their own, to arguments and texts too long to fit, and to db_error_is, which callers
 * use to pick out one error.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/database/db_error.h"

TEST(DbError, EachNumberHasItsOwnText) {
  struct Case {
    uint32_t number;
    const char* text;
  } cases[] = {
      {kDbErrNoBlocks, "Internal error: No blocks left!"},
      {kDbErrBufferOverflow, "Buffer overflow"},
      {kDbErrNoServerReply, "No reply from Quillbase server"},
      {kDbErrQueryNotFound, "Query not found"},
      {kDbErrNotFetchable, "Record is not fetchable"},
  };
  for (const Case& c : cases) {
    Err e = db_make_error(c.number);
    ASSERT_TRUE(e.is_error());
    EXPECT_EQ(e.number(), c.number);
    EXPECT_STREQ(e.text(), c.text);
  }
}

TEST(DbError, ArgumentsFillTheBoundText) {
  EXPECT_STREQ(db_make_error(kDbErrNoMem, 0x400u).text(), "Out of memory (&400)");
  // Numeric arguments appear in hexadecimal behind an ampersand, so 0x20000 reads &20000.
  EXPECT_STREQ(db_make_error(kDbErrBufferSize, 0x20000u, 0x10000u).text(),
               "Buffer size &20000 too large (max = &10000)");
  EXPECT_STREQ(db_make_error(kDbErrRecordNotFound, "Smith").text(), "Record 'Smith' not found");
  EXPECT_STREQ(db_make_error(kDbErrInField, "Price", "Bad number").text(),
               "Error in 'Price': Bad number");
  EXPECT_STREQ(db_make_error(kDbErrNotImplemented, "Sorting").text(), "Sorting not yet implemented");
}

TEST(DbError, NumbersOutsideTheRangeGiveTheDefaultText) {
  struct Case {
    uint32_t number;
    const char* text;
  } cases[] = {
      {0x81A0E, "Error &81A0E"},
      {0x819FF, "Error &819FF"},
      {0xFFFFFFFF, "Error &FFFFFFFF"},  // -1
      {0x80081A00, "Error &80081A00"},  // negative as a signed number
  };
  // The number is kept and printed as unsigned, so -1 comes out as &FFFFFFFF and not with a minus
  // sign.
  for (const Case& c : cases) {
    Err e = db_make_error(c.number);
    EXPECT_EQ(e.number(), c.number);
    EXPECT_STREQ(e.text(), c.text);
  }
}

TEST(DbError, LongNamesAreCutByTheTextsOwnPrecision) {
  std::string name(300, 'n');
  Err e = db_make_error(kDbErrBadFile, name.c_str());
  // Only the name is cut, from 300 characters to 160; the closing quote after it survives.
  EXPECT_EQ(std::string(e.text()), "Invalid database file '" + std::string(160, 'n') + "'");
}

TEST(DbError, ATextLongerThanTheBlockIsCutAndTerminated) {
  // Two arguments of 160 characters each make a text longer than the block.
  const std::string field(200, 'f'), message(200, 'm');
  Err e = db_make_error(kDbErrInField, field.c_str(), message.c_str());
  EXPECT_EQ(e.number(), kDbErrInField);
  const std::string expected = "Error in '" + std::string(160, 'f') + "': " + std::string(160, 'm');
  // The whole text would be 10 + 160 + 3 + 160 = 333 characters. Cut to 251, it keeps the full
  // field and the first 78 characters of the message.
  EXPECT_EQ(std::string(e.text()), expected.substr(0, 251));
}

TEST(DbError, ControlCharactersAreKept) {
  Err e = db_make_error(kDbErrDuplicateKey, "a\tb");
  EXPECT_STREQ(e.text(), "Duplicate value in unique field: 'a\tb'");
  // err_make, by contrast, turns them into spaces.
  EXPECT_STREQ(err_make(1, "ErDupKey", "a\tb").text(), "Duplicate value in unique field: 'a b'");
}

TEST(DbError, CallersTellErrorsApartByNumber) {
  EXPECT_TRUE(db_error_is(db_make_error(kDbErrRecordNotFound, "x"), kDbErrRecordNotFound));
  EXPECT_FALSE(db_error_is(db_make_error(kDbErrQueryNotFound), kDbErrRecordNotFound));
  // A status value does not match even when asked for its own value, nor does an empty Err match
  // 0.
  EXPECT_FALSE(db_error_is(Err::status(1), 1));
  EXPECT_FALSE(db_error_is(Err(), 0));
}
