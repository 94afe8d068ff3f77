/*
 * Moves the user's choices between the profile, the globals and the code that acts on them.
 * Loading builds a complete set from the profile over the built-in defaults, replaces g_choices
 * with it and then applies it. Applying pushes some of the settings out and leaves g_choices
 * alone, so a caller with a new set must store it there itself. Saving writes from g_choices. The
 * on/off settings go through one table of keys and members, so a row added there is both read and
 * written.
 */
#include "shell/app/choices.h"

#include "catalogue/items/catalogue_item.h"
#include "dbwindows/views/view_kinds.h"

#include <cstdio>
#include <string>

#include "dbwindows/records/record_navigation.h"
#include "host/services/profile.h"
#include "layouts/designer/designer_select.h"
#include "shell/layer.h"

namespace qb::shell {

// An inch is 72000 millipoints, so a centimetre is 72000 / 2.54 = 28346.46 and a millimetre a
// tenth of that.
const double kChoiceUnitMillipoints[4] = {28346.456692913387, 2834.645669291339, 72000.0, 1000.0};
ChoicesSettings g_choices;

namespace {

constexpr const char* kSection = "Choices";
const char* const kBoolWords[] = {"off", "on", nullptr};
// In the order of ChoiceUnit, because a word's position is the number kept: "in" is at 2, kUnitIn.
const char* const kUnitWords[] = {"cm", "mm", "in", "pt", nullptr};
const char* const kSyntaxWords[] = {"quillbase", "access", nullptr};

struct BoolKey {
  const char* key;
  bool ChoicesSettings::*member;
};
const BoolKey kBoolKeys[] = {
    {"showtabs", &ChoicesSettings::showtabs},
    {"showformulae", &ChoicesSettings::showformulae},
    {"promptrecord", &ChoicesSettings::promptrecord},
    {"promptfile", &ChoicesSettings::promptfile},
    {"substrings", &ChoicesSettings::substrings},
    {"expressions", &ChoicesSettings::expressions},
    {"showframeoutlines", &ChoicesSettings::showframeoutlines},
    {"showprintborders", &ChoicesSettings::showprintborders},
    {"showpagerulers", &ChoicesSettings::showpagerulers},
    {"headings", &ChoicesSettings::headings},
    {"dial", &ChoicesSettings::dial},
};

}  // namespace

Err choices_load() {
  const ChoicesSettings defaults;
  ChoicesSettings c;
  for (const BoolKey& k : kBoolKeys)
    c.*k.member = profile_get_choice(kSection, k.key, kBoolWords, defaults.*k.member ? 1 : 0) == 1;
  c.pageunits = profile_get_choice(kSection, "pageunits", kUnitWords, defaults.pageunits);
  c.rulerunits = profile_get_choice(kSection, "rulerunits", kUnitWords, defaults.rulerunits);
  // The word's position is 0 or 1 while the numbers in memory start at 2: "access" gives 1 + 2 =
  // 3, kSqlSyntaxAccess.
  c.sqlsyntax = profile_get_choice(kSection, "sqlsyntax", kSyntaxWords, 0) + kSqlSyntaxOwn;
  const std::string prefix = profile_read_string(kSection, "dialprefix", defaults.dialprefix);
  // An empty prefix turns into the default, so "no prefix" does not survive a load; longer text is
  // cut to 31 characters and the closing zero.
  std::snprintf(c.dialprefix, sizeof c.dialprefix, "%s", prefix.empty() ? defaults.dialprefix : prefix.c_str());
  g_choices = c;
  choices_apply(c);
  return Err();
}

void choices_apply(const ChoicesSettings& c) {
  designer_settings().show_frame_outlines = c.showframeoutlines;
  // New queries take their search options from "Find parts of values"
  // (option bit value 4) and "Search with expressions" (8).
  uint32_t& options = cat_item_default_options();
  // Only these two bits change. From 5, with substrings off and expressions on, 5 & ~12 leaves 1,
  // and 1 | 8 gives 9.
  options = (options & ~(kOptionFindParts | kOptionExpressions)) | (c.substrings ? kOptionFindParts : 0) |
            (c.expressions ? kOptionExpressions : 0);
  dbwin_set_rulers(c.showpagerulers);  // design windows show rulers by the "Page rulers" choice
  dbwin_set_print_borders(c.showprintborders);
}

Err choices_save() {
  const ChoicesSettings& c = g_choices;
  for (const BoolKey& k : kBoolKeys) profile_put_string(kSection, k.key, kBoolWords[c.*k.member ? 1 : 0]);
  // The mask keeps the index on the four words and off the closing null: a value of 4 would write
  // word 0, "cm".
  profile_put_string(kSection, "pageunits", kUnitWords[c.pageunits & 3]);
  profile_put_string(kSection, "rulerunits", kUnitWords[c.rulerunits & 3]);
  profile_put_string(kSection, "sqlsyntax", kSyntaxWords[c.sqlsyntax == kSqlSyntaxAccess ? 1 : 0]);
  profile_put_string(kSection, "dialprefix", c.dialprefix);
  return Err();
}

void choices_install_readers() {
  // Reads g_choices at each call, so a choice changed later counts without installing again.
  record_choices().prompt_record = [] { return g_choices.promptrecord; };
}

}  // namespace qb::shell
