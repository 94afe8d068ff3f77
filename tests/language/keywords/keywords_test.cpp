// The keyword table checked against its published shape: the row order, the
// class of every row with its opcode and argument byte, the signatures, and
// the look-ups that other modules rely on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "language/keywords/keyword_table.h"
#include "language/keywords/keywords.h"

namespace QB_FILE_NS {

// Rows 18-272, in order, as the language documents them.
const char* const kNamedRows =
    "And Or Not NotTrue True False Null If Then Else Div Mod Like LikeIn FileIn Median Min Max Sum "
    "Count Average Case Serial User Pi Abs Sgn Int Asc Val Len XCodeX XCodeY XCodeZ Chr$ Str$ "
    "ArcCos ArcSin ArcTan Cos Sin Tan Log Ln Exp Sqr Deg Rad Left$ Right$ String$ Mid$ Instr Item$ "
    "ItemNo InCount Lookup Shift Scale Rotate Matrix Age Date DateNew DateOnly DateValue DayName "
    "Interval IntervalValue YearDays MonthDays MonthName Now Time TimeOnly TimeValue Today WeekDay "
    "WeekNo WeekYear WorkDay WorkDayAdd WorkDaySub YearOf MonthOf DayOf HourOf MinuteOf SecondOf "
    "Random Replace File FileData FileLink FileName Score Select From Where Group By Having Order "
    "As Desc All Distinct DistinctRow Subview Inner Left Right Outer Join On Set Update Delete "
    "Insert Into Parameters Create Drop Table Primary Key ClickLeft ClickMenu ClickRight "
    "DoubleClickLeft DoubleClickRight DragLeft DragRight Try Except EndTry For To Step Next While "
    "EndWhile Repeat Until EndIf Layout Save SaveData AppendData Play Search Sort EditLayout Browse "
    "OpenMenu CloseMenu ChooseMenu Dim Text Boolean Integer Real Graphic Variant Function "
    "EndFunction Sub EndSub SetCaret Beep Print Output Input Cls Percent Database QueryDef "
    "Recordset TableDef Field QueryType QueryType_Select QueryType_Subview QueryType_Append "
    "QueryType_Update QueryType_Delete QueryType_Table FieldType FieldType_Text FieldType_Boolean "
    "FieldType_Integer FieldType_Real FieldType_Graphic FieldType_File FieldType_Date "
    "FieldType_Formula FieldType_Interval Window_Hide Window_ShowMinimized Window_ShowNormal "
    "Window_ShowMaximized OpenDatabase Database_Close Database_FirstQueryDef Database_NextQueryDef "
    "Database_QueryDef Database_CreateQueryDef Database_DeleteQueryDef Querydef_GetParameter "
    "Querydef_SetParameter Querydef_GetName Querydef_SetName Querydef_GetSQL Querydef_SetSQL "
    "Querydef_KeepIndex Querydef_GetType Querydef_StillExecuting Querydef_Updatable "
    "Querydef_Execute Querydef_Cancel Querydef_OpenRecordSet Querydef_ExportCSV Querydef_ExportTAB "
    "Querydef_ExportDB Querydef_ExportGR RecordSet_AddNew RecordSet_AddCopy RecordSet_Cancel "
    "RecordSet_Close RecordSet_Delete RecordSet_Update RecordSet_MoveFirst RecordSet_MoveLast "
    "RecordSet_MoveNext RecordSet_MovePrev RecordSet_MoveTo RecordSet_Seek RecordSet_FirstField "
    "RecordSet_NextField RecordSet_Field RecordSet_RecordCount RecordSet_RecordPos RecordSet_Place "
    "RecordSet_IsUptoDate Field_GetValue Field_SetValue Field_GetType Field_GetName "
    "Field_DataUpdatable CurrentDb CurrentQdef CurrentRecSet Oscli Error GetError";

// The class table: "class: Name (opcode/args), ...", opcode 0 and args 0
// where not written.
const char* const kClassRows[] = {
    "0: And (0), Or (1)",
    "1: Not (17), NotTrue (18)",
    "2: Null",
    "4: True (1), False (0)",
    "11: FileIn (25/1), Median (29/255), Min (33/255), Max (34/255), Sum (30/255), Count (31/255), "
    "Average (32/255), Case (35), Serial (37), User (38), File (24/1), FileData (26/1), "
    "FileLink (27/1), FileName (28/1)",
    "12: Then",
    "13: Else",
    "23: EndFunction",
    "27: Dim (0), Try (2), Except (3), EndTry (4), For (5), To (6), Step (7), Next (8), While (9), "
    "EndWhile (10), Repeat (11), Until (12), EndIf (13), Layout (14/1), Save (15/1), "
    "SaveData (16/3), AppendData (17/3), OpenMenu (18/1), CloseMenu (19), ChooseMenu (20/2), "
    "Play (21/1), Search (22/1), Sort (23/1), EditLayout (24/1), Browse (25/1)",
    "29: Querydef_KeepIndex (104)",
    "33: Function",
    "34: Sub",
    "35: EndSub",
    "36: Pi (36)",
    "37: Abs (0/1), Sgn (1/1), Int (2/1)",
    "38: Asc (3/1), Len (5/1), XCodeX (6/1), XCodeY (7/1)",
    "39: Chr$ (9/1)",
    "40: ArcCos (11/1), ArcSin (12/1), ArcTan (13/1), Cos (14/1), Sin (15/1), Tan (16/1), "
    "Log (17/1), Ln (18/1), Exp (19/1), Sqr (20/1), Deg (21/1), Rad (22/1)",
    "43: XCodeZ (8/1)",
    "44: Str$ (10/1)",
    "45: Val (4/1)",
    "46: On",
    "47: ClickLeft (10), ClickMenu (1), ClickRight (8), DoubleClickLeft (2), DoubleClickRight (0), "
    "DragLeft (6), DragRight (4)",
    "48: Text (1), Boolean (2), Integer (3), Real (4), Graphic (5), Variant (10), Database (32), "
    "QueryDef (33), Recordset (34), TableDef (35), Field (36), QueryType (64), FieldType (65)",
    "49: FieldType_Text (1), FieldType_Boolean (2), FieldType_Integer (3), FieldType_Real (4), "
    "FieldType_Graphic (5), FieldType_File (6), FieldType_Date (7), FieldType_Formula (8), "
    "FieldType_Interval (9)",
    "50: QueryType_Select (0), QueryType_Subview (1), QueryType_Append (2), QueryType_Update (4), "
    "QueryType_Delete (5), QueryType_Table (7)",
    "51: Window_Hide (0), Window_ShowNormal (1), Window_ShowMinimized (2), Window_ShowMaximized (3)",
    "52: Like (5), LikeIn (6)",
    "54: Div (14), Mod (15)",
    "61: If",
};

// SQL words: name and class.
const char* const kSqlRows =
    "Select 64, From 65, Where 66, Order 67, By 68, Group 69, Having 70, As 71, Desc 72, All 73, "
    "Distinct 74, DistinctRow 75, Subview 76, Inner 77, Left 80, Right 81, Outer 82, Join 83, "
    "Set 84, Update 85, Delete 86, Insert 87, Into 88, Parameters 89, Create 90, Drop 91, "
    "Table 92, Primary 93, Key 94";

// The signature table: "Name (opcode), ... | signature".
const char* const kSignatureRows[] = {
    "Left$ (39), Right$ (40), String$ (41) | (t,n):t",
    "Mid$ (42) | (t,n[,n]):t",
    "Instr (43) | (t,t[,n]):i",
    "Item$ (44) | (t,n[,n[,t]]):t",
    "ItemNo (45) | (t,t[,t]):i",
    "InCount (46) | (t,t]):i",
    "Lookup (47) | (t,t,n):t",
    "Shift (48) | (g,n,n):g",
    "Scale (49) | (g,n,n,n,n):g",
    "Rotate (50) | (g,n,n,n):g",
    "Matrix (51) | (g,n,n,n,n,n,n):g",
    "Age (52) | (d,d):I",
    "Date (53), Time (64) | (n,n,n):d",
    "DateNew (54) | (d,d):d",
    "DateOnly (55), TimeOnly (65) | (d):d",
    "DateValue (56), TimeValue (66) | (t):d",
    "DayName (57), MonthName (62) | (n):t",
    "Interval (58) | (n,n,n,n,n,n):I",
    "IntervalValue (59) | (t):I",
    "YearDays (60) | (n):i",
    "MonthDays (61), WeekDay (68), WeekNo (69), WeekYear (70) | (d):i",
    "Now (63), Today (67) | :d",
    "WorkDay (71) | (d):b",
    "WorkDayAdd (72) | (d,n):d",
    "WorkDaySub (73) | (d,d):i",
    "YearOf (74), MonthOf (75), DayOf (76), HourOf (77), MinuteOf (78), SecondOf (79) | (e):i",
    "Random (80) | (n):i",
    "Replace (81) | (t,t,t[,t]):t",
    "Score (82) | (t,t):i",
    "FileData (26), FileLink (27) | (t):f",
    "FileName (28) | (f):t",
    "SetCaret (85) | (t,n[,n]):",
    "Beep (87) | :",
    "Print (86), Output (86) | (t,t):",
    "Input (88) | (t):t",
    "Cls (89) | (t):",
    "Percent (90) | (n):",
    "OpenDatabase (91) | (t):D",
    "Database_Close (92) | ?:",
    "Database_FirstQueryDef (93) | ?:Q",
    "Database_NextQueryDef (94) | ?(Q):Q",
    "Database_QueryDef (95) | ?(t):Q",
    "Database_CreateQueryDef (96) | ?(t,t[,b]):Q",
    "Database_DeleteQueryDef (97) | ?(t):",
    "Querydef_GetParameter (98) | ?(t):V",
    "Querydef_SetParameter (99) | ?(t,V):",
    "Querydef_GetName (100), Querydef_GetSQL (102) | ?:t",
    "Querydef_SetName (101) | ?(t):",
    "Querydef_SetSQL (103) | ?(t[,b]):",
    "Querydef_KeepIndex (104), Querydef_StillExecuting (106), Querydef_Updatable (107) | ?:b",
    "Querydef_GetType (105) | ?:Z",
    "Querydef_Execute (108), Querydef_Cancel (109) | ?:",
    "Querydef_OpenRecordSet (110) | ?:R",
    "Querydef_ExportCSV (111), Querydef_ExportTAB (112), Querydef_ExportDB (113), "
    "Querydef_ExportGR (114) | ?(t):",
    "RecordSet_AddNew (115), RecordSet_AddCopy (116), RecordSet_Cancel (117), "
    "RecordSet_Close (118) | ?:",
    "RecordSet_Delete (119), RecordSet_Update (120) | ?[(b)]:",
    "RecordSet_MoveFirst (121), RecordSet_MoveLast (122), RecordSet_MoveNext (123), "
    "RecordSet_MovePrev (124), RecordSet_IsUptoDate (133) | ?:b",
    "RecordSet_MoveTo (125) | ?(n):b",
    "RecordSet_Seek (126) | ?(t*):b",
    "RecordSet_FirstField (127) | ?:F",
    "RecordSet_NextField (128) | ?(F):F",
    "RecordSet_Field (129) | ?(t):F",
    "RecordSet_RecordCount (130), RecordSet_RecordPos (131) | ?:i",
    "RecordSet_Place (132) | ?(R):b",
    "Field_GetValue (134) | ?:V",
    "Field_SetValue (135) | ?(V):",
    "Field_GetType (136) | ?:Y",
    "Field_GetName (137) | ?:t",
    "Field_DataUpdatable (138) | ?:b",
    "CurrentDb (139) | :D",
    "CurrentQdef (140) | :Q",
    "CurrentRecSet (141) | [(t)]:R",
    "Oscli (143) | (t[,W]):",
    "Error (83) | (t):",
    "GetError (84) | :t",
};

// What one row should hold. The three string tables of this test are turned into a map from row
// name to this struct before anything is compared, so a row is checked by its name and not by its
// place.
struct Expected {
  int token_class;
  int opcode;
  // 255 stands here for the functions that take a list, such as Sum and Median. Rows known only
  // through their signature expect 0, because their count is worked out from the signature
  // instead.
  int args;
};

// Needed because splitting at commas leaves a space in front of every item after the first, and "
// Or" would never match the row name "Or". Only spaces are stripped, and an empty or all-blank
// string comes back empty.
std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "Name (op/args)" items separated by commas.
void parse_items(const std::string& list, int cls, std::map<std::string, Expected>* out) {
  // Items are cut at every comma, so neither a name nor its bracket may contain one; signatures,
  // which do, must be cut off before calling this. Results are added to the caller's map, where a
  // repeated name replaces the earlier entry.
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    // An item without a bracket keeps these zeros: "Then" in class 12 becomes 12, 0, 0.
    Expected e{cls, 0, 0};
    size_t paren = item.find(" (");
    // Without a bracket paren is npos, and substr then takes the whole item as the name.
    std::string name = item.substr(0, paren);
    if (paren != std::string::npos) {
      // The 2 skips the space and the opening bracket, and the 3 also leaves out the closing one.
      // For "Abs (0/1)" the size is 9 and paren is 3, so 3 characters are taken from position 5,
      // giving "0/1".
      std::string inner = item.substr(paren + 2, item.size() - paren - 3);
      size_t slash = inner.find('/');
      // With no slash the whole inner text is the opcode: "Pi (36)" gives opcode 36 and leaves
      // args at 0.
      e.opcode = std::stoi(inner.substr(0, slash));
      if (slash != std::string::npos) e.args = std::stoi(inner.substr(slash + 1));
    }
    (*out)[name] = e;
  }
}

// Callers pass the result straight to functions that expect a row number, so the name has to be
// one the table holds; a miss gives kKeywordNone. Case does not matter, which is why "left$" works
// as well as "Left$".
int row_of(const char* name) { return keyword_lookup(name); }


TEST(KeywordTable, RowsAreInTheDocumentedOrder) {
  std::stringstream in(kNamedRows);
  std::string name;
  int row = kKeywordFirstNamed;
  while (in >> name) {
    // This has to be an ASSERT: after a failed EXPECT the loop would go on and read a row past the
    // end of the table.
    ASSERT_LT(row, kKeywordRows);
    EXPECT_STREQ(keyword_row(row).name, name.c_str()) << "row " << row;
    ++row;
  }
  // Catches the opposite case, a table longer than the list, where the loop ends early without any
  // mismatch. The names start at row 18, so 273 rows mean 255 names.
  EXPECT_EQ(row, kKeywordRows);
  EXPECT_EQ(kKeywordRows, 273);
}

// The operators' opcodes are one numbering shared across classes 52 to 55. The comparison symbols
// leave out 5 and 6, which belong to the named operators Like and LikeIn in the same class 52.
TEST(KeywordTable, SymbolRows) {
  const struct {
    int row;
    const char* name;
    int cls;
    int opcode;
  } rows[] = {{0, "<field>", 10, 0}, {1, "<", 52, 2}, {2, "<=", 52, 3}, {3, "<>", 52, 7},
              {4, "=", 52, 4},       {5, ">=", 52, 8}, {6, ">", 52, 9}, {7, "(", 56, 0},
              {8, ")", 57, 0},       {9, "+", 53, 12}, {10, "-", 53, 13}, {11, "*", 54, 10},
              {12, "/", 54, 11},     {13, "^", 55, 16}};
  for (const auto& r : rows) {
    EXPECT_STREQ(keyword_row(r.row).name, r.name);
    EXPECT_EQ(keyword_row(r.row).token_class, r.cls) << r.name;
    EXPECT_EQ(keyword_row(r.row).opcode, r.opcode) << r.name;
  }
  // Rows 14 to 17 lie between the symbols and the first named row. Only their classes are checked
  // here, since neither the symbol list nor the list of names covers them.
  EXPECT_EQ(keyword_row(14).token_class, tok::kIf);
  EXPECT_EQ(keyword_row(15).token_class, tok::kIf);
  EXPECT_EQ(keyword_row(16).token_class, tok::kBareWord);
  EXPECT_EQ(keyword_row(17).token_class, tok::kBareWord);
}

// The expected rows are gathered in three steps: the class table, then the SQL words, then the
// signatures. The signatures must come last, because a name that is already present keeps its
// class and only has its opcode compared.
TEST(KeywordTable, EveryRowHasItsClassOpcodeAndArguments) {
  std::map<std::string, Expected> expected;
  for (const char* line : kClassRows) {
    std::string s(line);
    // Only the first colon separates the class number from the items, so "12: Then" gives class 12
    // and the list " Then", whose leading space parse_items trims.
    size_t colon = s.find(':');
    parse_items(s.substr(colon + 1), std::stoi(s.substr(0, colon)), &expected);
  }
  std::stringstream sql(kSqlRows);
  std::string item;
  while (std::getline(sql, item, ',')) {
    // Reading by words skips the space after the comma, so no trimming is needed here. An SQL word
    // has nothing but its class; opcode and argument count are expected to be 0.
    std::stringstream words(item);
    std::string name;
    int cls;
    words >> name >> cls;
    expected[name] = {cls, 0, 0};
  }
  std::map<std::string, std::string> signatures;
  for (const char* line : kSignatureRows) {
    std::string s(line);
    // The separator is searched for with both its spaces and skipped with the 3. "Now (63), Today
    // (67) | :d" leaves ":d" as the signature of both names.
    size_t bar = s.find(" | ");
    std::string sig = s.substr(bar + 3);
    std::map<std::string, Expected> names;
    // The class 0 passed here is a filler that is never compared. The class of these names is
    // derived from the signature below.
    parse_items(s.substr(0, bar), 0, &names);
    for (const auto& [name, e] : names) {
      signatures[name] = sig;
      if (expected.count(name)) {  // FileData, FileLink, FileName, Querydef_KeepIndex
        EXPECT_EQ(expected[name].opcode, e.opcode) << name;
      } else {
        // A signature that ends in a colon has no result type, which means class 42; otherwise it
        // is class 41. So Beep with ":" is expected in 42 and Now with ":d" in 41. A signature row
        // that breaks this rule must also be listed in the class table.
        expected[name] = {sig.back() == ':' ? 42 : 41, e.opcode, 0};
      }
    }
  }
  // Every named row is described exactly once, and agrees.
  EXPECT_EQ(expected.size(), static_cast<size_t>(kKeywordRows - kKeywordFirstNamed));
  // The size check above and this loop work together: the loop finds table rows that are not
  // described, and the size shows up descriptions that match no row.
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
    const KeywordRow& k = keyword_row(row);
    auto it = expected.find(k.name);
    // Stops the test here, because the iterator is dereferenced on the next lines.
    ASSERT_NE(it, expected.end()) << k.name;
    EXPECT_EQ(k.token_class, it->second.token_class) << k.name;
    EXPECT_EQ(k.opcode, it->second.opcode) << k.name;
    EXPECT_EQ(k.arg_count, it->second.args) << k.name;
    auto sig = signatures.find(k.name);
    if (sig == signatures.end()) {
      // A row without a signature must hold a null pointer and not an empty string; other code can
      // then test the pointer alone, as ClassesPerRange does.
      EXPECT_EQ(k.signature, nullptr) << k.name;
    } else {
      // Must stop the test on null, since comparing a std::string with a null pointer is
      // undefined.
      ASSERT_NE(k.signature, nullptr) << k.name;
      EXPECT_EQ(sig->second, k.signature) << k.name;
    }
  }
}

TEST(KeywordTable, ClassesPerRange) {
  // SQL words take classes 64-94 and nothing else does.
  int sql = 0;
  for (int row = 0; row < kKeywordRows; ++row) {
    int cls = keyword_row(row).token_class;
    if (cls >= tok::kSqlFirst && cls <= tok::kSqlLast) ++sql;
    EXPECT_LT(cls, 95) << keyword_row(row).name;
  }
  // 29 and not 31, although 64 to 94 spans 31 classes: 78 and 79 are used by no word.
  EXPECT_EQ(sql, 29);
  // Object methods: classes 41, 42 and 29 only, with a receiver.
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
    const KeywordRow& k = keyword_row(row);
    // A leading question mark in the signature marks a method called on an object, as in "?(n):b"
    // for RecordSet_MoveTo. The pointer is tested first because many rows have no signature.
    if (k.signature && k.signature[0] == '?') {
      EXPECT_TRUE(k.token_class == 41 || k.token_class == 42 || k.token_class == 29) << k.name;
    }
  }
}

// Each name is looked up as written, in capitals and in small letters, and must give its own row
// number, which also proves that no two named rows differ only in case. The linear search has to
// agree with the normal one.
TEST(KeywordLookup, FindsEveryNamedRowWithoutRegardToCase) {
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
    std::string name = keyword_row(row).name;
    EXPECT_EQ(keyword_lookup(name), row);
    std::string upper = name, lower = name;
    for (char& c : upper) c = static_cast<char>(toupper(c));
    for (char& c : lower) c = static_cast<char>(tolower(c));
    EXPECT_EQ(keyword_lookup(upper), row);
    EXPECT_EQ(keyword_lookup(lower), row);
    EXPECT_EQ(keyword_lookup_linear(lower), row);
  }
  EXPECT_EQ(keyword_lookup("and"), keyword_lookup("AND"));
  EXPECT_EQ(keyword_lookup("And"), 18);
  // Symbols such as "<" do have rows in the table, but a look-up by name must not return them. An
  // empty string is a plain miss too.
  for (const char* symbol : {"<", "<=", "=", "(", "+", "^", "<field>", "\"\"", ""})
    EXPECT_EQ(keyword_lookup(symbol), kKeywordNone) << symbol;
  // Only whole names match: neither a longer word that begins with a keyword nor the part of a
  // method name after its underscore is found.
  EXPECT_EQ(keyword_lookup("Andx"), kKeywordNone);
  EXPECT_EQ(keyword_lookup("Place"), kKeywordNone);
}

// The two names differ only in the dollar sign, so it must count as part of the name in a look-up.
// Dropping it would turn the text function into the join word, or the reverse.
TEST(KeywordLookup, LeftIsTheSqlWordAndLeftDollarTheFunction) {
  EXPECT_EQ(keyword_row(row_of("Left")).token_class, tok::kLeft);
  EXPECT_EQ(keyword_row(row_of("left$")).token_class, tok::kSigFunction);
  EXPECT_EQ(keyword_row(row_of("left$")).opcode, 39);
}

TEST(KeywordByCode, FindsRowsFromInstructions) {
  const char* name = nullptr;
  // Starts at a value no row has, so a call that fails to write the count is noticed.
  int args = -1;
  // Two operands lead to the one Oscli row. The table holds it under 143, and 142 is translated to
  // that before the search.
  ASSERT_TRUE(keyword_by_code(11, 142, &name, &args));
  EXPECT_STREQ(name, "Oscli");
  ASSERT_TRUE(keyword_by_code(11, 143, &name, &args));
  EXPECT_STREQ(name, "Oscli");
  ASSERT_TRUE(keyword_by_code(11, 0, &name, &args));  // class 37 counts as 11
  EXPECT_STREQ(name, "Abs");
  EXPECT_EQ(args, 1);
  ASSERT_TRUE(keyword_by_code(11, 29, &name, &args));
  EXPECT_STREQ(name, "Median");
  EXPECT_EQ(args, 255);
  ASSERT_TRUE(keyword_by_code(11, 86, &name, &args));  // Print and Output: the first wins
  EXPECT_STREQ(name, "Print");
  ASSERT_TRUE(keyword_by_code(27, 14, &name, &args));
  EXPECT_STREQ(name, "Layout");
  ASSERT_TRUE(keyword_by_code(0, 1, &name, &args));
  EXPECT_STREQ(name, "Or");
  // Class and opcode must both match: 23 is the opcode of Sort, but in class 27, and no row that
  // counts as class 11 has it. 200 is above every opcode in the table.
  EXPECT_FALSE(keyword_by_code(11, 23, &name, &args));
  EXPECT_FALSE(keyword_by_code(11, 200, &name, &args));
  // A symbol row is never found from an instruction.
  EXPECT_TRUE(keyword_by_code(52, 5, &name, &args));
  EXPECT_STREQ(name, "Like");
  // The symbol "<" has exactly this class and opcode, yet the search covers only the named rows,
  // so it fails.
  EXPECT_FALSE(keyword_by_code(52, 2, &name, &args));
}

// The code index finds what a scan of the table in row order finds, for
// every class and operand, the classes that count as 11 and the 142/143
// pair included.
TEST(Keywords, RowByCodeAgreesWithAScanOfTheTable) {
  // A slow but plain statement of the rules, used as the measure for the index: named rows only,
  // in row order, first match wins. A change to the rules has to be made both here and in the
  // index.
  auto scan = [](int cls, uint32_t operand) {
    // The translation applies to class 11 alone; operand 142 in another class is searched for
    // unchanged.
    if (cls == tok::kSpecial && operand == kOscliExpressionOpcode) operand = kOscliOpcode;
    for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
      int c = kKeywordTable[row].token_class;
      // Only the class of the row is folded, not the class asked for. Abs, of class 37, is
      // therefore found under 11, and asking for class 37 itself gives -1.
      if (c >= tok::kConstFunction && c <= tok::kTextToReal) c = tok::kSpecial;
      if (c == cls && kKeywordTable[row].opcode == operand) return row;
    }
    return -1;
  };
  // Negative classes and operands above 255 are included on purpose, so that input outside the
  // index must give -1 and not read beyond it.
  for (int cls = -2; cls < 80; ++cls)
    for (uint32_t operand = 0; operand < 300; ++operand)
      ASSERT_EQ(keyword_row_by_code(cls, operand), scan(cls, operand)) << "class " << cls << " operand " << operand;
  // The operand must not be cut to 16 bits: 0x10000 + 5 would then become 5, which is the opcode
  // of Len.
  EXPECT_EQ(keyword_row_by_code(11, 0x10000 + 5), -1);
}

TEST(KeywordByCode, CallArgumentsFollowTheSignature) {
  // Optional arguments count in full: "(t,n[,n[,t]])" of Item$ gives 4, and "(t,n)" of Left$ gives
  // 2.
  EXPECT_EQ(keyword_call_arguments(row_of("Left$")), 2);
  EXPECT_EQ(keyword_call_arguments(row_of("Item$")), 4);
  EXPECT_EQ(keyword_call_arguments(row_of("Now")), 0);
  // Abs, Pi and Sum have no signature, so the answer is the row's own count, with 255 passed
  // through for the list functions.
  EXPECT_EQ(keyword_call_arguments(row_of("Abs")), 1);
  EXPECT_EQ(keyword_call_arguments(row_of("Pi")), 0);
  EXPECT_EQ(keyword_call_arguments(row_of("Sum")), 255);
  // The object counts as an argument: "?(n):b" has one in the brackets, and the receiver makes it
  // 2.
  EXPECT_EQ(keyword_call_arguments(row_of("RecordSet_MoveTo")), 2);
  EXPECT_EQ(keyword_call_arguments(row_of("FileName")), 1);
}

TEST(KeywordTypes, NamesAndLetters) {
  EXPECT_STREQ(type_keyword_name(1), "Text");
  EXPECT_STREQ(type_keyword_name(34), "Recordset");
  EXPECT_STREQ(type_keyword_name(64), "QueryType");
  EXPECT_STREQ(type_keyword_name(65), "FieldType");
  // A code without a type keyword gives an empty string, not null, so the result can be used
  // without a check. Code 7 is such a case although it does have a letter.
  EXPECT_STREQ(type_keyword_name(7), "");
  EXPECT_STREQ(type_keyword_name(66), "");
  // The digits are for codes that have no letter of their own. In these cases it is the last digit
  // of the code: 8 gives '8', 11 gives '1' and 40 gives '0'.
  const struct {
    int code;
    char letter;
  } letters[] = {{0, '0'}, {1, 't'},  {2, 'b'},  {3, 'i'},  {4, 'r'},  {5, 'g'},  {6, 'f'},
                 {7, 'd'}, {8, '8'},  {9, 'I'},  {10, 'V'}, {32, 'D'}, {33, 'Q'}, {34, 'R'},
                 {35, 'T'}, {36, 'F'}, {64, 'Z'}, {65, 'Y'}, {66, 'W'}, {11, '1'}, {40, '0'}};
  for (const auto& l : letters) EXPECT_EQ(type_letter(l.code), l.letter) << l.code;
  EXPECT_EQ(type_of_letter('Z'), 64);
  EXPECT_EQ(type_of_letter('Y'), 65);
  EXPECT_EQ(type_of_letter('I'), 9);
  // The way back accepts letters only. The digit '8' does not return to code 8, because a digit
  // can stand for several codes, as '0' does for 0 and 40.
  EXPECT_EQ(type_of_letter('8'), -1);
  EXPECT_EQ(type_of_letter('x'), -1);
}

TEST(KeywordCategories, BrowserMenusHoldTheDocumentedRows) {
  // Collects the names for one category by calling until null comes back. The cursor belongs to
  // the caller and carries the position between calls; it starts at 0 and not at the first named
  // row, so that rows such as "<field>" are seen.
  auto rows_with = [](uint32_t mask) {
    std::vector<std::string> names;
    int cursor = 0;
    while (const KeywordRow* k = keyword_next_in_category(&cursor, mask)) names.push_back(k->name);
    return names;
  };
  EXPECT_EQ(rows_with(cat::kLogical), (std::vector<std::string>{"And", "Or", "Not", "NotTrue"}));
  EXPECT_EQ(rows_with(cat::kConversion), (std::vector<std::string>{"Asc", "Val", "Chr$", "Str$"}));
  EXPECT_EQ(rows_with(cat::kEvent),
            (std::vector<std::string>{"On", "ClickLeft", "ClickMenu", "ClickRight",
                                      "DoubleClickLeft", "DoubleClickRight", "DragLeft",
                                      "DragRight"}));
  // Fewer than the 29 words with an SQL class: the category is set separately from the class, and
  // not every SQL word is in this menu.
  EXPECT_EQ(rows_with(cat::kSql).size(), 17u);
  EXPECT_EQ(rows_with(cat::kField), (std::vector<std::string>{"<field>"}));
  EXPECT_EQ(rows_with(cat::kConstant),
            (std::vector<std::string>{"\"\"", "\"text\"", "True", "False", "Null"}));
  EXPECT_EQ(rows_with(cat::kDate).size(), 28u);  // Age ... SecondOf
  EXPECT_EQ(rows_with(cat::kBlock).size(), 8u);
  // The category is a set of bits. The four kinds of object method share the bit 0x04, and each
  // adds one of its own: 0x80, 0x100, 0x200 or 0x400.
  EXPECT_EQ(keyword_row(row_of("Database_Close")).category, 0x84u);
  EXPECT_EQ(keyword_row(row_of("Querydef_Execute")).category, 0x104u);
  EXPECT_EQ(keyword_row(row_of("RecordSet_Update")).category, 0x204u);
  EXPECT_EQ(keyword_row(row_of("Field_SetValue")).category, 0x404u);
  EXPECT_EQ(keyword_row(row_of("Min")).category, cat::kSpecial | cat::kNumeric);
  EXPECT_EQ(keyword_row(row_of("FileName")).category, cat::kSpecial | cat::kGraphic);
  EXPECT_EQ(keyword_row(row_of("Date")).category, cat::kDate | cat::kDeclaration);
  EXPECT_EQ(keyword_row(row_of("Dim")).category, cat::kOwnLine | cat::kDeclaration);
  // A cursor already at the end must give null even when the mask accepts every category; this is
  // what ends the loop in rows_with.
  int cursor = kKeywordRows;
  EXPECT_EQ(keyword_next_in_category(&cursor, ~0u), nullptr);
}

TEST(KeywordPrecedence, TwentyOperators) {
  // The numbers run from 1 for negation through power, multiplication and addition up to 7 for
  // And, so the smaller number belongs to the operator that binds more tightly.
  EXPECT_STREQ(operator_precedence(op::kAnd).text, "And");
  EXPECT_EQ(operator_precedence(op::kAnd).priority, 7);
  EXPECT_EQ(operator_precedence(op::kLikeIn).priority, 5);
  EXPECT_EQ(operator_precedence(op::kMultiply).priority, 3);
  EXPECT_EQ(operator_precedence(op::kAdd).priority, 4);
  EXPECT_EQ(operator_precedence(op::kPower).priority, 2);
  EXPECT_EQ(operator_precedence(op::kNotTrue).priority, 6);
  // Negation shows the same "-" as subtraction, so the two can be told apart by operator code but
  // not by text.
  EXPECT_STREQ(operator_precedence(op::kNegate).text, "-");
  EXPECT_EQ(operator_precedence(op::kNegate).priority, 1);
}

TEST(KeywordDisplay, MethodsShowTheirClass) {
  // With true the object is written out in angle brackets, and with false it is a single control
  // character, as in the RecordSet case below. The prefix is not simply copied: Querydef in the
  // row name is shown as QueryDef.
  EXPECT_EQ(keyword_display_name("Database_Close", true), "<Database>.Close");
  EXPECT_EQ(keyword_display_name("Querydef_GetName", true), "<QueryDef>.GetName");
  EXPECT_EQ(keyword_display_name("RecordSet_MoveNext", false), "\x19.MoveNext");
  EXPECT_EQ(keyword_display_name("Field_GetValue", false), "\x0c.GetValue");
  // An underscore alone does not make a method. The FieldType_ and Window_ constants keep their
  // full names.
  EXPECT_EQ(keyword_display_name("FieldType_Text", true), "FieldType_Text");
  EXPECT_EQ(keyword_display_name("Window_Hide", true), "Window_Hide");
  EXPECT_EQ(keyword_display_name("Left$", true), "Left$");
}

TEST(KeywordInsertion, TextsFromTemplatesSignaturesAndCounts) {
  // The control characters are placeholders. Where the text follows a signature, a t gives \x07
  // and an n gives \x06, optional arguments included, as Mid$ shows. Where there is only a count,
  // each argument is \x05; the count 255 of Sum gives two of them and \x0e. If shows a text with
  // words between its placeholders, and names without arguments get no brackets.
  const struct {
    const char* row;
    const char* text;
  } cases[] = {
      {"If", "If \x05 Then \x05 Else \x05"},
      {"Left$", "Left$( \x07, \x06 )"},
      {"Mid$", "Mid$( \x07, \x06, \x06 )"},
      {"Now", "Now"},
      {"Abs", "Abs ( \x05 )"},
      {"Sum", "Sum ( \x05, \x05, \x0e )"},
      {"ChooseMenu", "ChooseMenu ( \x05, \x05 )"},
      {"RecordSet_MoveTo", "\x19.MoveTo( \x06 )"},
      {"RecordSet_Delete", "\x19.Delete( \x1b )"},
      {"Database_Close", "\x17.Close"},
      {"Querydef_SetParameter", "\x18.SetParameter( \x07, \x05 )"},
      {"Oscli", "OsCli ( \x07 )"},
      {"Text", "Text"},
  };
  for (const auto& c : cases) EXPECT_EQ(keyword_insertion_text(row_of(c.row)), c.text) << c.row;
  // The description uses the same kind of text for reading: placeholders are spelled out in angle
  // brackets and everything stands on one line.
  EXPECT_EQ(keyword_describe(row_of("While")), "While <expression>   <statements> EndWhile");
}

TEST(KeywordInsertion, InsertsWithSeparatorsAndSelectsTheFirstPlaceholder) {
  std::string text = "x = 1";
  size_t start = 0, end = 0;
  keyword_insert_template(&text, text.size(), kRowIfThenEndIf, &start, &end);
  EXPECT_EQ(text, "x = 1\nIf \x05 Then\n  \x10\nEndif\n");
  // "x = 1" fills positions 0 to 4, the added line break is 5 and "If " takes 6 to 8, so the
  // placeholder is at 9. The selection covers just that one character, ready to be typed over.
  EXPECT_EQ(start, 9u);  // the condition placeholder
  EXPECT_EQ(end, 10u);

  text = "a b";
  // A space already stands before position 2, so none is added there; only the one between And and
  // b is new.
  keyword_insert_template(&text, 2, row_of("And"), &start, &end);
  EXPECT_EQ(text, "a And b");
  EXPECT_EQ(start, 6u);  // no placeholder: after the inserted text and its separator
  EXPECT_EQ(end, 6u);

  text = "ab";
  // Inserted in the middle of a word, the keyword needs a space on both sides, or it would run
  // into the letters.
  keyword_insert_template(&text, 1, row_of("Or"), &start, &end);
  EXPECT_EQ(text, "a Or b");

  text.clear();
  // In an empty text there is nothing to separate from, so no space or line break is added, and
  // the placeholder stays at position 6 of the inserted text.
  keyword_insert_template(&text, 0, row_of("Abs"), &start, &end);
  EXPECT_EQ(text, "Abs ( \x05 )");
  EXPECT_EQ(start, 6u);
}

}  // namespace QB_FILE_NS
