// The message table carries the system's own texts, exactly: a sample from
// each message file, the texts whose spacing is easy to lose, and the tokens
// that must have no text at all.
#include <gtest/gtest.h>

#include "host/base/error.h"
#include "host/text/messages.h"

TEST(MessageTexts, SampleOfEachFile) {
  struct Case {
    const char* token;
    const char* text;
  } cases[] = {
      // host
      {"ErBuffOv", "Buffer overflow"},
      {"ErNet4", "Error %d from NetUserGetLocalGroups()"},
      {"NoKeyGr", "Tessary graphic '%.64s' not found"},
      // storage
      {"ErOldFile", "Database file '%.160s' is out of date"},
      {"ErNewFile", "You need a later version of Quillbase to load the database file '%.160s'"},
      {"ReadOnly", "Sorry, this file is read-only"},
      {"ErFilFul", "File too long"},
      {"ErDecomp", "Internal error: decompressed record size = 0x%X, but should be 0x%X"},
      {"Locked22u", "Sorry, someone else is currently merging into or deleting all records in this database"},
      {"BadChn", "Warning: do not use *Close, *Shut, *Dismount or *Defect while a Quillbase database is open"},
      // fields
      {"Date", "date/time"},
      {"mon12", "Dec"},
      {"day22", "22nd"},
      {"wkd6", "Sunday"},
      {"in2n", "minutes"},
      {"datefmt", "[D ][M ][Y ][a][H:n[:s][ A]]"},
      {"TimeT", "100,%z12:%mi:%se %pm"},
      {"ErDelRec", "Unable to copy or modifed a deleted record"},
      // catalogue
      {"NoQName", "Blank"},
      {"layout0", "Main"},
      {"renameas", "%s As %s"},
      {"ErQuLp", "Query '%.64s' is not allowed to refer to itself"},
      // language
      {"ErFi", "Error in field '%.64s': %.128s"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(msgs_has(c.token)) << c.token;
    EXPECT_STREQ(msgs_lookup(c.token), c.text) << c.token;
  }
}

TEST(MessageTexts, SpacingAndWildcardsSurvive) {
  EXPECT_STREQ(msgs_lookup("ad0"), "AD ");
  EXPECT_STREQ(msgs_lookup("ad2"), "BC ");
  // An empty text is still the table's answer, not the token.
  EXPECT_TRUE(msgs_has("ad1"));
  EXPECT_STREQ(msgs_lookup("ad1"), "");
  // Two blanks before "Please".
  EXPECT_STREQ(msgs_lookup("ErQb2Sum"),
               "Sorry, this file is in the process of being converted to a Quillbase 2 file.  Please try again later.");
  // The password-editing refusals are made as "Plck%c%d".
  EXPECT_STREQ(msgs_lookup("PlckF2"), "Sorry, the passwords for this file are already being edited");
  EXPECT_STREQ(msgs_lookup("PlckS1"), "Sorry, the server passwords are already being edited");
  Err e = err_make(1, "ErLck", 42);
  EXPECT_STREQ(e.text(), "Can't lock record 42");
}

TEST(MessageTexts, TokensWithoutTextStandForThemselves) {
  for (const char* token : {"NoTmpDir", "BadPass6", "Public", "QuMenu"}) {
    EXPECT_FALSE(msgs_has(token)) << token;
    EXPECT_STREQ(msgs_lookup(token), token);
  }
}
