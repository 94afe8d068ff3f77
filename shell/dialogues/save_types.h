// The save boxes of the database windows' menus: for each save entry the
// file type, the default file name and the title (their tokens, with a
// second pair while the view shows a subset), and the window template; the
// choice of save entry that File > Save, Save As and F3 make; and the
// "Headings" option of the CSV and tab boxes, kept from one box to the next.
#pragma once

#include <cstdint>
#include <string>
#include "shell/layer.h"

namespace qb::shell {

struct SaveType {
  const char* entry;             // the save entry's command name
  const char* name_token;        // the default file name's token
  const char* subset_name_token; // ... while a subset is shown
  const char* title_token;
  const char* subset_title_token;
  uint32_t file_type;
  const char* box_template;  // "SaveBox", or "SaveBox2" with Fields and Headings
  bool own_name_first;       // the window's own file name, when it has one
};

// The row of a save entry; any name not in the table (the server log's
// save) gives the last row.
const SaveType& save_type_of(const char* entry_name);
// The default file name: the window's own name where the row says so and
// there is one, else the name token's text (the subset's while a subset is
// shown).
std::string save_type_default_name(const SaveType& row, bool subset, const char* own_file_name);
std::string save_type_title(const SaveType& row, bool subset);

// The save entry of File > Save, Save As and F3: the layout's ("FLsave")
// while designing, else the data's ("SaveData") when bit 8 of the layout's
// mask allows it; null for none.
const char* save_entry_choice(bool designing, uint32_t mask);

// The "Headings" option of the CSV and tab boxes: the "headings" choice,
// changed for the run (the Choices dialogue saves it).
bool save_box_headings();
void save_box_set_headings(bool on);

}  // namespace qb::shell
