// The command line and reply words: any bytes, split into words at zero
// bytes, are parsed as the program's arguments and as reply words; a word
// taken as a reply word must parse back to the numbers it was read as.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/app/app_hooks.h"
#include "shell/app/app_messages.h"
#include "shell/app/application.h"

using namespace qb::shell;

namespace {
Err no_send(int32_t, int32_t*, WindowHandle) { return Err(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    AppHooks h{};
    h.send = no_send;
    set_app_hooks(h);
    return true;
  }();
  (void)ready;
  std::vector<std::string> words{"quillbase"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  CommandLine c = parse_command_line(static_cast<int>(argv.size()), argv.data());
  c.error.ignore();
  for (const std::string& w : words) {
    uint32_t task = 0, reference = 0;
    if (!app_parse_reply_word(w.c_str(), &task, &reference)) continue;
    char again[64];
    std::snprintf(again, sizeof again, "-reply(%x,%x)", task, reference);
    uint32_t t2 = 1, r2 = 1;
    if (!app_parse_reply_word(again, &t2, &r2) || t2 != task || r2 != reference) std::abort();
  }
  app_command_words(static_cast<int>(argv.size()), argv.data()).ignore();
  return 0;
}
