#include "shell/dialogues/save_types.h"

#include <cstring>

#include "host/text/messages.h"
#include "shell/app/choices.h"
#include "transfer/text_driver.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

constexpr SaveType kSaveTypes[] = {
    {"FLsave", "svLn", "svLn", "svLt", "svLt", 0xC27, "SaveBox", true},
    {"SaveData", "svDn", "ssDn", "svDt", "ssDt", 0xC27, "SaveBox", true},
    {"SaveCSV", "svCn", "ssCn", "svCt", "ssCt", 0xDFE, "SaveBox2", false},
    {"SaveTSV", "svTn", "ssTn", "svTt", "ssTt", 0xFFF, "SaveBox2", false},
    {"SaveRprt", "svFn", "ssFn", "svFt", "ssFt", 0xFFF, "SaveBox", false},
    {"SaveDraw", "svGn", "svGn", "svGt", "svGt", 0xAFF, "SaveBox", false},
    {"SaveGrph", "svQn", "ssQn", "svQt", "ssQt", 0xC28, "SaveBox", false},
    {"SvrLogSv", "svSn", "svSn", "svSt", "svSt", 0xFFF, "SaveBox", false},
};

// Bit 8 of a layout's mask: its data may be saved.
constexpr uint32_t kMaskSaveData = 1u << 8;

}  // namespace

const SaveType& save_type_of(const char* entry_name) {
  for (const SaveType& row : kSaveTypes)
    if (entry_name && std::strcmp(entry_name, row.entry) == 0) return row;
  return kSaveTypes[sizeof kSaveTypes / sizeof kSaveTypes[0] - 1];
}

std::string save_type_default_name(const SaveType& row, bool subset, const char* own_file_name) {
  if (row.own_name_first && own_file_name && *own_file_name) return own_file_name;
  return msgs_lookup(subset ? row.subset_name_token : row.name_token);
}

std::string save_type_title(const SaveType& row, bool subset) {
  return msgs_lookup(subset ? row.subset_title_token : row.title_token);
}

const char* save_entry_choice(bool designing, uint32_t mask) {
  if (designing) return "FLsave";
  return (mask & kMaskSaveData) ? "SaveData" : nullptr;
}

// The option is the "headings" choice: changed for the run, saved only by
// the Choices dialogue.
bool save_box_headings() { return g_choices.headings; }
void save_box_set_headings(bool on) {
  g_choices.headings = on;
  // From now on the exports follow the option as the run has it.
  text_set_headings_choice([] { return g_choices.headings; });
}

}  // namespace qb::shell
