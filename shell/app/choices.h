// The user's choices: fifteen settings of the profile section "Choices",
// held in globals that the rest of the program reads.  Each is kept in the
// profile as a word compared without regard to case; an empty or unknown
// word gives the default.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

// Units of measurement fields: 0 cm, 1 mm, 2 in, 3 pt.
enum ChoiceUnit : int { kUnitCm = 0, kUnitMm = 1, kUnitIn = 2, kUnitPt = 3 };
// Millipoints per unit, by unit index.
extern const double kChoiceUnitMillipoints[4];
// The SQL syntax as held in memory: 2 the program's own, 3 the other.
enum : int { kSqlSyntaxOwn = 2, kSqlSyntaxAccess = 3 };

struct ChoicesSettings {
  bool showtabs = true;
  bool showformulae = true;
  bool promptrecord = false;
  bool promptfile = true;
  bool substrings = true;
  bool expressions = true;
  int pageunits = kUnitMm;
  int rulerunits = kUnitCm;
  bool showframeoutlines = true;
  bool showprintborders = false;
  bool showpagerulers = false;
  bool headings = true;
  bool dial = false;
  char dialprefix[32] = "9P";  // at most 31 characters
  int sqlsyntax = kSqlSyntaxOwn;
};

// The choices in force.
extern ChoicesSettings g_choices;

// Reads all fifteen keys (never fails: an unreadable value is the default),
// and applies them.
Err choices_load();
// Hands the choices to what reads them: the designer's frame outlines, the
// search options of new queries (bit value 4 "Find parts of values", 8
// "Search with expressions"), the rulers and print borders of design windows.
inline constexpr uint32_t kOptionFindParts = 4, kOptionExpressions = 8;
void choices_apply(const ChoicesSettings& c);
// Writes all fifteen as their words, the prefix as its text.
Err choices_save();

// Lets the layers below read the choices they act on: the database
// windows ask "SaveCard" before storing an edited record only while
// "promptrecord" is on.  Installed once at start-up.
void choices_install_readers();

}  // namespace qb::shell
