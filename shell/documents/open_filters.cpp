/*
 * Holds the open dialogue's filters and the type each one gives a file. One table feeds both the
 * filter string and the lookup, so a row's position must match the index passed back in. A
 * separate setting, shared by the whole program and -1 at first, keeps the open-as type between
 * calls.
 */
#include "shell/documents/open_filters.h"
#include "shell/layer.h"

namespace qb::shell {

const OpenFilter kOpenFilters[kOpenFilterCount] = {
    {"Quillbase files (*.qb1)", "*.qb1", -1},
    {"Quillbase templates (*.qbt)", "*.qbt", -1},
    {"PinPoint files (*.ppf)", "*.ppf", 0xC6D},
    {"Graph files (*.gr1)", "*.gr1;*.ksg", 0xC28},
    {"CSV files (*.csv)", "*.csv", 0xDFE},
    {"Tab files (*.txt)", "*.txt", 0xFFF},
    {"Kestrelia files (*.ksf)", "*.ksf", -1},
    {"Kestrelia templates (*.kst)", "*.kst", -1},
    {"Key files", "*.*", 0x42F81},
    {"Key+ files", "*.*", 0xCE8},
    {"DataKing files", "*.*", 0xDB8},
    {"DataCard files", "*.*", 0xCD8},
    {"Brindle files", "*.*", 0xCD9},
    {"Grass files", "*.*", 0x42F82},
    {"Quest files", "*.*", 0x42F83},
    {"QuestD files", "*.*", 0x42F84},
    {"Ourfacts files", "*.*", 0x42F85},
    {"Viewstore files", "*.*", 0xFFF},
    {"All Files (*.*)", "*.*", -1},
};

namespace {
int32_t g_open_as = -1;
}

int32_t open_filter_type(int index) {
  if (index < 1 || index > kOpenFilterCount) return -1;
  // Index 1 is the first row, so index 4 reads row 3 and gives 0xC28.
  return kOpenFilters[index - 1].open_as;
}

std::string open_filter_string() {
  std::string s;
  for (const OpenFilter& f : kOpenFilters) s += std::string(f.text) + "|" + f.pattern + "|";
  // The last pattern already ends in a bar, so this one makes the closing pair.
  return s + "|";
}

int32_t open_as_file_type() { return g_open_as; }
void set_open_as_file_type(int32_t type) { g_open_as = type; }

}  // namespace qb::shell
