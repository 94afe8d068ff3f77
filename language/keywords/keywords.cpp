// Look-ups over the keyword table.
//
// Name index: 256 bucket bytes indexed by an 8-bit case-insensitive name
// hash (name_bucket), and one chain byte per named row (18-272).  Each byte holds
// (row - 17) of a row, 0 ending the chain; rows are inserted in ascending
// order at the head of their bucket, so a walk meets the highest row first.
// The index is built once, on first use, in static storage.
//
// Code index: the row of each (class, opcode) pair, so that a walk over
// compiled code (every formula of a table, at every record stored) finds
// each instruction's row without scanning the table.  Built the same way.
#include "language/keywords/keywords.h"

#include <cstring>
#include <string_view>

#include "language/keywords/keyword_table.h"

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The bucket of a name: its bytes as names_equal_nocase compares them
// (ASCII letters folded), so that names it finds equal share a bucket.
// Inline, as every word the lexer reads is looked up.
uint8_t name_bucket(std::string_view name) {
  uint32_t h = 0;
  for (char c : name) h = h * 31 + static_cast<uint8_t>(ascii_lower(c));
  return static_cast<uint8_t>(h ^ (h >> 8) ^ (h >> 16));
}

struct NameIndex {
  uint8_t buckets[256] = {};
  uint8_t chain[kKeywordRows - kKeywordFirstNamed] = {};

  NameIndex() {
    for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
      uint8_t h = name_bucket(kKeywordTable[row].name);
      chain[row - kKeywordFirstNamed] = buckets[h];
      buckets[h] = static_cast<uint8_t>(row - (kKeywordFirstNamed - 1));
    }
  }
};
static_assert(sizeof(NameIndex) == 511);

constexpr size_t kLongestKeyword = 31;

// Classes below this have their rows in the code index; any other is
// scanned for (none of the table's is).
constexpr int kIndexedClasses = 64;

int class_of_row(const KeywordRow& k) {
  const int cls = k.token_class;
  return cls >= tok::kConstFunction && cls <= tok::kTextToReal ? tok::kSpecial : cls;
}

struct CodeIndex {
  int16_t rows[kIndexedClasses][256];
  bool complete = true;  // every row's class is below kIndexedClasses

  CodeIndex() {
    for (auto& line : rows)
      for (int16_t& r : line) r = -1;
    for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
      const KeywordRow& k = kKeywordTable[row];
      const int cls = class_of_row(k);
      if (cls < 0 || cls >= kIndexedClasses) {
        complete = false;
        continue;
      }
      // The first row in row order keeps a shared opcode.
      if (rows[cls][k.opcode] < 0) rows[cls][k.opcode] = static_cast<int16_t>(row);
    }
  }
};

const CodeIndex& code_index() {
  static const CodeIndex index;
  return index;
}

const NameIndex& name_index() {
  static const NameIndex index;
  return index;
}

// The 67 type letters: position = type code; unnamed positions hold a digit.
struct TypeLetters {
  char letters[68] = {};
  TypeLetters() {
    for (int i = 0; i < 67; ++i) letters[i] = static_cast<char>('0' + i % 10);
    const struct {
      int code;
      char letter;
    } named[] = {{1, 't'},  {2, 'b'},  {3, 'i'},  {4, 'r'},  {5, 'g'},  {6, 'f'},
                 {7, 'd'},  {9, 'I'},  {10, 'V'}, {32, 'D'}, {33, 'Q'}, {34, 'R'},
                 {35, 'T'}, {36, 'F'}, {64, 'Z'}, {65, 'Y'}, {66, 'W'}};
    for (const auto& n : named) letters[n.code] = n.letter;
  }
};

const char* type_letters() {
  static const TypeLetters table;
  return table.letters;
}

bool is_argument_letter(char c) { return std::strchr("tnbdegVDQRTFWYZ", c) != nullptr; }

}  // namespace

bool names_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

const KeywordRow& keyword_row(int row) { return kKeywordTable[row]; }

int keyword_lookup(std::string_view name) {
  if (name.size() > kLongestKeyword) return kKeywordNone;  // no keyword is this long
  const NameIndex& index = name_index();
  for (int link = index.buckets[name_bucket(name)]; link != 0;) {
    int row = link + kKeywordFirstNamed - 1;
    if (names_equal_nocase(name, kKeywordTable[row].name)) return row;
    link = index.chain[row - kKeywordFirstNamed];
  }
  return kKeywordNone;
}

int keyword_lookup_linear(std::string_view name) {
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row)
    if (names_equal_nocase(name, kKeywordTable[row].name)) return row;
  return kKeywordNone;
}

int keyword_row_by_code(int instr_class, uint32_t operand) {
  if (instr_class == tok::kSpecial && operand == kOscliExpressionOpcode) operand = kOscliOpcode;
  if (operand > 255) return -1;  // no row's opcode is
  const CodeIndex& index = code_index();
  if (instr_class >= 0 && instr_class < kIndexedClasses) return index.rows[instr_class][operand];
  if (index.complete) return -1;
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
    const KeywordRow& k = kKeywordTable[row];
    if (class_of_row(k) == instr_class && k.opcode == operand) return row;
  }
  return -1;
}

bool keyword_by_code(int instr_class, uint32_t operand, const char** name, int* arg_count) {
  int row = keyword_row_by_code(instr_class, operand);
  if (row < 0) return false;
  if (name) *name = kKeywordTable[row].name;
  if (arg_count) *arg_count = kKeywordTable[row].arg_count;
  return true;
}

namespace {

int count_call_arguments(int row) {
  const KeywordRow& k = kKeywordTable[row];
  if (k.arg_count != 0 || k.signature == nullptr) return k.arg_count;
  int n = 0;
  for (const char* s = k.signature; *s != '\0' && *s != ':'; ++s)
    if (*s == '?' || is_argument_letter(*s)) ++n;
  return n;
}

// Every row's count, worked out once: walks of compiled code ask for it at
// each call instruction, on every record stored.
struct CallArguments {
  int count[kKeywordRows];
  CallArguments() {
    for (int row = 0; row < kKeywordRows; ++row) count[row] = count_call_arguments(row);
  }
};

}  // namespace

int keyword_call_arguments(int row) {
  static const CallArguments table;
  return table.count[row];
}

const char* type_keyword_name(int type_code) {
  for (int row = kKeywordFirstNamed; row < kKeywordRows; ++row) {
    const KeywordRow& k = kKeywordTable[row];
    if (k.token_class == tok::kTypeName && k.opcode == type_code) return k.name;
  }
  return "";
}

char type_letter(int type_code) {
  if (type_code < 0 || type_code > 66) return '\0';
  return type_letters()[type_code];
}

int type_of_letter(char letter) {
  if (letter >= '0' && letter <= '9') return -1;
  const char* p = std::strchr(type_letters(), letter);
  return (p != nullptr && letter != '\0') ? static_cast<int>(p - type_letters()) : -1;
}

const KeywordRow* keyword_next_in_category(int* cursor, uint32_t mask) {
  for (int row = *cursor < 0 ? 0 : *cursor; row < kKeywordRows; ++row) {
    if (kKeywordTable[row].category & mask) {
      *cursor = row + 1;
      return &kKeywordTable[row];
    }
  }
  *cursor = kKeywordRows;
  return nullptr;
}

const OperatorPrecedence& operator_precedence(uint32_t op_number) {
  return kPrecedenceTable[op_number < 20 ? op_number : 0];
}
