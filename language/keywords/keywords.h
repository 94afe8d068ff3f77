// The keyword table: the whole vocabulary of the language in one static,
// read-only table of 273 rows.
//
// Row order is significant: the language browser lists rows in this order,
// the listing and the instruction-length rule find rows again from an
// instruction, and a compiled instruction's operand is the row's opcode.
// Rows 0-17 are symbol rows that a name look-up never finds (the lexer
// recognises those characters itself, or the rows exist only for the
// browser); rows 18-272 are found by name, without regard to case.
//
// A row's token class is what the lexer reports for the word; the classes
// of the table and of the lexer share one numbering (TokenClass below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Token classes: those of keyword rows and those the lexer makes itself.
namespace tok {
enum : int32_t {
  kBinaryLogic = 0,      // And, Or
  kPrefixLogic = 1,      // Not, NotTrue
  kBareWord = 2,         // a name or number not yet typed; also the text constants
  kText = 3,             // double-quoted text (single-quoted too in mode 3)
  kBoolean = 4,          // True, False
  kField = 10,           // field name: single-quoted, "@", or <field>
  kSpecial = 11,         // special built-ins
  kThen = 12,
  kElse = 13,            // Else, and the lexer's ":"
  kColon = 13,
  kVariable = 14,        // simple variable
  kEndFunction = 23,
  kStatement = 27,       // statement words and commands
  kMethod29 = 29,        // the one method emitted as its own class
  kObjectVariable = 30,
  kScriptFunction = 31,
  kScriptSub = 32,
  kFunction = 33,
  kSub = 34,
  kEndSub = 35,
  kConstFunction = 36,   // Pi
  kNumToInt = 37,        // Abs, Sgn, Int
  kTextToInt = 38,       // Asc, Len, XCodeX, XCodeY
  kNumToText = 39,       // Chr$
  kNumToReal = 40,       // ArcCos ... Rad
  kSigFunction = 41,     // function with a signature (has a result)
  kSigProcedure = 42,    // procedure with a signature (no result)
  kTextToText = 43,      // XCodeZ
  kValueToText = 44,     // Str$
  kTextToReal = 45,      // Val
  kOn = 46,              // event section
  kMouseEvent = 47,
  kTypeName = 48,        // opcode = type code
  kFieldTypeConst = 49,
  kQueryTypeConst = 50,
  kWindowConst = 51,
  kCompare = 52,
  kAdditive = 53,
  kMultiplicative = 54,
  kPower = 55,
  kOpenParen = 56,
  kCloseParen = 57,
  kDot = 58,             // "." in declaration mode
  kSemicolon = 59,
  kComma = 60,
  kIf = 61,
  kArrow = 62,           // "=>"
  kEnd = 63,             // end of text, and before the first token
  kSqlFirst = 64,        // SQL words 64-94
  kSelect = 64,
  kFrom = 65,
  kWhere = 66,
  kOrder = 67,
  kBy = 68,
  kGroup = 69,
  kHaving = 70,
  kAs = 71,
  kDesc = 72,
  kAll = 73,
  kDistinct = 74,
  kDistinctRow = 75,
  kSubview = 76,
  kInner = 77,
  kLeft = 80,
  kRight = 81,
  kOuter = 82,
  kJoin = 83,
  kSet = 84,
  kUpdate = 85,
  kDelete = 86,
  kInsert = 87,
  kInto = 88,
  kParameters = 89,
  kCreate = 90,
  kDrop = 91,
  kTable = 92,
  kPrimary = 93,
  kKey = 94,
  kSqlLast = 94,
  kControl = 95,         // a control character in the text
};
}  // namespace tok

// Operator numbers, shared by keyword rows, the instructions of classes 0
// and 1 and the precedence table.
namespace op {
enum : uint32_t {
  kAnd = 0, kOr = 1, kLess = 2, kLessEqual = 3, kEqual = 4, kLike = 5, kLikeIn = 6,
  kNotEqual = 7, kGreaterEqual = 8, kGreater = 9, kMultiply = 10, kDivide = 11,
  kAdd = 12, kSubtract = 13, kDiv = 14, kMod = 15, kPower = 16,
  kNot = 17, kNotTrue = 18, kNegate = 19, kConvert = 20,
};
}  // namespace op

// Category flags of the language browser and the template inserter.
namespace cat {
enum : uint32_t {
  kField = 0x1, kSql = 0x2, kOwnLine = 0x4, kEvent = 0x8, kBlock = 0x10,
  kDeclaration = 0x20, kCommand = 0x40, kDatabase = 0x80, kQueryDef = 0x100,
  kRecordSet = 0x200, kFieldObject = 0x400, kConversion = 0x1000, kDate = 0x2000,
  kSpecial = 0x4000, kNumeric = 0x8000, kTextFn = 0x10000, kGraphic = 0x20000,
  kConstant = 0x40000, kArithmetic = 0x80000, kComparison = 0x100000, kLogical = 0x200000,
};
}  // namespace cat

struct KeywordRow {
  const char* name;           // the word as written
  int32_t token_class;        // tok::...
  uint8_t opcode;             // operand of the instruction the parser emits
  uint8_t arg_count;          // fixed arguments of a built-in, 255 any number; 0 where the signature governs
  const char* signature;      // call signature, or null
  uint32_t category;          // cat::... bits
  const char* template_text;  // insertion text with placeholder bytes, or null
};

inline constexpr int kKeywordRows = 273;
inline constexpr int kKeywordFirstNamed = 18;  // rows below are never found by name
inline constexpr int kKeywordNone = kKeywordRows;
inline constexpr uint8_t kArgsAny = 255;

// Named rows that other code refers to directly.
inline constexpr int kRowField = 0;
inline constexpr int kRowIfThenEndIf = 14;
inline constexpr int kRowIfThenElseEndIf = 15;
inline constexpr int kRowEmptyText = 16;
inline constexpr int kRowText = 17;

// Opcode of Oscli used inside an expression, and its signature there (a
// function returning text); the listing maps it back to the Oscli row.
inline constexpr uint8_t kOscliExpressionOpcode = 142;
inline constexpr uint8_t kOscliOpcode = 143;
inline constexpr const char* kOscliExpressionSignature = "(t,t[,W]):t";
// Class-11 opcodes with data words of their own.
inline constexpr uint8_t kFileLiteralOpcode = 24;

// The row; `row` must be 0..272.
const KeywordRow& keyword_row(int row);

// Names of the language compare without regard to ASCII case.
bool names_equal_nocase(std::string_view a, std::string_view b);

// The row number of a name (rows 18-272), or kKeywordNone.  Case-insensitive.
int keyword_lookup(std::string_view name);

// The first row, from row 18 on, whose class is `instr_class` and whose opcode
// is `operand`; classes 36-45 count as class 11, and for class 11 the operand
// 142 is looked up as 143.  -1 when none matches.  Where two rows share an
// opcode (Print and Output) the first in row order is found.
int keyword_row_by_code(int instr_class, uint32_t operand);
// The same, giving the row's name and argument-count byte.
bool keyword_by_code(int instr_class, uint32_t operand, const char** name, int* arg_count);

// The number of stack entries a compiled call of the row consumes: the
// argument-count byte when it is set, otherwise the arguments of the
// signature (the receiver and every argument letter before ":", optional
// parts included, since their defaults are pushed when they are absent).
int keyword_call_arguments(int row);

// The name of the class-48 row whose opcode is the type code, "" when none.
const char* type_keyword_name(int type_code);

// The type letter of a type code (position in the 67-letter string), and the
// type code of a letter (-1 when the letter names no type).
char type_letter(int type_code);
int type_of_letter(char letter);

// The next row at or after *cursor whose category shares a bit with `mask`;
// advances the cursor past it.  Null at the end.
const KeywordRow* keyword_next_in_category(int* cursor, uint32_t mask);

// Names of the form Class_Method whose Class is Database, RecordSet,
// QueryDef or Field: "<Database>.Close" in the long form, the receiver
// placeholder byte, "." and the method in the short form.  Others unchanged.
std::string keyword_display_name(const char* row_name, bool long_form);

// The text the browser inserts for a row (template, or display name and
// argument placeholders).
std::string keyword_insertion_text(int row);

// Inserts a row's insertion text into `text` at `caret`, with the separator
// (line feed for rows with cat::kOwnLine, else a blank) before it unless the
// text before already ends with one or is empty, and after it unless the
// text after begins with one or is empty.  Sets *select_start to the first
// placeholder byte of the inserted text (*select_end one past it), or both
// to the end of the insertion when it has none.
void keyword_insert_template(std::string* text, size_t caret, int row, size_t* select_start,
                             size_t* select_end);
// The insertion text with each placeholder written as its name ("<expression>")
// and line feeds as blanks: the description the browser shows.
std::string keyword_describe(int row);
// The editor's name of a placeholder byte, or null when the byte is none.
const char* placeholder_name(int byte);

// Operator precedence: the text and the priority (smaller binds tighter) of
// operator numbers 0-19.
struct OperatorPrecedence {
  const char* text;
  int priority;
};
const OperatorPrecedence& operator_precedence(uint32_t op_number);

// Test support: the row found by a plain scan, without the hash index.
int keyword_lookup_linear(std::string_view name);
