// Plain message boxes of the host.
//
// The buttons and answers have the host's usual values, so that code that
// asks "Yes, No or Cancel?" reads as it always has.  The box itself is the
// desktop's (through the hooks of host/services/upcalls.h): an OK box goes to the
// error-box hook, any other set of buttons to the question-box hook.
#pragma once

#include <cstdint>

// Button sets (the low four bits of the style flags); the other bits of the
// flags (icons, modality) are accepted and do not change the answer.
enum : uint32_t {
  kBoxOk = 0,
  kBoxOkCancel = 1,
  kBoxAbortRetryIgnore = 2,
  kBoxYesNoCancel = 3,
  kBoxYesNo = 4,
  kBoxRetryCancel = 5,
};

// Answers.
enum : int {
  kAnswerOk = 1,
  kAnswerCancel = 2,
  kAnswerAbort = 3,
  kAnswerRetry = 4,
  kAnswerIgnore = 5,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

// An OK box; returns kAnswerOk.
int message_box(const char* text);
// A box with the buttons of `flags`; returns the answer of the button
// pressed.  Closing the box without a button gives Cancel where the box has
// one, else No, Abort or OK, the answer that changes least.
int message_box_flags(const char* text, uint32_t flags);

// Allocates and frees a block of 4100 bytes (a check that the heap works).
void heap_probe();

// True when the two texts are equal, byte for byte.
bool str_equal_pred(const char* a, const char* b);
