// The shell's user-message handler and the reply word.
//
// The reply word is how a program started by another task reports back to
// it: "-reply(" TASK "," REFERENCE ")", both hexadecimal.  The quit query
// stands between the desktop's quit messages and graphs that are not saved:
// a pre-quit with unsaved graphs is objected to and the user asked; a
// confirmed quit closes the graphs and restarts the shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "desktop/core/wimp_blocks.h"
#include "host/base/error.h"
#include "shell/layer.h"

namespace qb::shell {

constexpr int32_t kMessageQuit = 0, kMessagePreQuit = 8, kMessageGraphRender = 0x82130,
                  kMessageGraphRendered = 0x82131, kMessageReplyWord = 0x82133;

// Whether the word begins with "-reply(".
bool app_is_reply_word(const char* word);
// Parses a whole reply word; false (outputs untouched) when it is not one:
// a missing or over-long number (more than 32 bits), a missing "," or ")",
// or anything after the ")".
bool app_parse_reply_word(const char* word, uint32_t* task, uint32_t* reference);
// When the word is a reply word, sends the 20-byte message of action
// 0x82133 with that your-reference to the task; *is_reply tells whether it
// was one.  The send's error.
Err app_reply_word(const char* word, int* is_reply);

// Registers app_query_quit for window 0, then acts on the command words
// (nothing with fewer than two arguments).
Err app_messages_start(int argc, const char* const* argv);
Err app_command_words(int argc, const char* const* argv);
// The handler (window 0, user messages): the quit messages, and the graph
// request (0x82130), which makes a graph with its window and answers the
// sender with 0x82131 (36 bytes, word 5 the graph window's handle, -1 when
// none could be made, whose error is then returned).
Err app_query_quit(WimpEvent* event, void* handle, int* claimed);
// The quit query's confirming button.
Err app_quit_confirmed(void* handle, int32_t* keep);
// The question asked for `unsaved` graphs (1: "quitgr1", else "quitgr").
void app_quit_query_text(int unsaved, char* buffer, size_t size);

// The quit that was objected to last (tests).
struct PendingQuit {
  int32_t task = 0;
  int32_t action = 0;
  int32_t flags = 0;
};
const PendingQuit& app_pending_quit();

}  // namespace qb::shell
