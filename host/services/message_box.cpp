/*
 * Turns the style flags into a list of answers, shows the box through the host's hooks and maps
 * the chosen button back to an answer. Labels are made in the order of the answers, so the index
 * that ask_question_box returns picks from the same list.
 */
#include "host/services/message_box.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/text/messages.h"
#include "host/services/upcalls.h"

namespace {

struct ButtonSet {
  std::vector<int> answers;
  int on_close;  // the answer when the box is closed without a button
};

ButtonSet buttons_of(uint32_t flags) {
  switch (flags & 0xF) {
    case kBoxOkCancel: return {{kAnswerOk, kAnswerCancel}, kAnswerCancel};
    case kBoxAbortRetryIgnore: return {{kAnswerAbort, kAnswerRetry, kAnswerIgnore}, kAnswerAbort};
    case kBoxYesNoCancel: return {{kAnswerYes, kAnswerNo, kAnswerCancel}, kAnswerCancel};
    case kBoxYesNo: return {{kAnswerYes, kAnswerNo}, kAnswerNo};
    case kBoxRetryCancel: return {{kAnswerRetry, kAnswerCancel}, kAnswerCancel};
    // Low bits of 0, or of 6 to 15, give a lone OK button.
    default: return {{kAnswerOk}, kAnswerOk};
  }
}

const char* label_of(int answer) {
  switch (answer) {
    // msgs_lookup gives the text after the colon when its table lacks the token.
    case kAnswerOk: return msgs_lookup("OK:OK");
    case kAnswerCancel: return msgs_lookup("Cancel:Cancel");
    case kAnswerAbort: return msgs_lookup("Abort:Abort");
    case kAnswerRetry: return msgs_lookup("Retry:Retry");
    case kAnswerIgnore: return msgs_lookup("Ignore:Ignore");
    case kAnswerYes: return msgs_lookup("Yes:Yes");
    default: return msgs_lookup("No:No");
  }
}

}  // namespace

int message_box(const char* text) { return message_box_flags(text, kBoxOk); }

int message_box_flags(const char* text, uint32_t flags) {
  ButtonSet set = buttons_of(flags);
  if (set.answers.size() == 1) {
    show_error_box(text);
    return kAnswerOk;
  }
  std::vector<std::string> labels;
  for (int a : set.answers) labels.emplace_back(label_of(a));
  int chosen = ask_question_box(text, labels);
  // An index outside the list, such as -1, counts as closing the box: for Yes/No the answer is
  // then No.
  if (chosen < 0 || chosen >= static_cast<int>(set.answers.size())) return set.on_close;
  return set.answers[static_cast<size_t>(chosen)];
}

void heap_probe() {
  void* p = std::malloc(4100);
  std::free(p);
}

bool str_equal_pred(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
