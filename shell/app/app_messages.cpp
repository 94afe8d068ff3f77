/*
 * Answers user messages offered to window 0 and acts on reply words from the command line. A
 * pre-quit with modified graphs is acknowledged to its sender, noted in g_pending and put to the
 * user; app_quit_confirmed later reads that note to choose between restarting the shutdown and
 * ending this program alone. Outgoing messages pass through app_hooks().
 */
#include "shell/app/app_messages.h"

#include <cstdio>
#include <cstring>

#include "desktop/core/caret.h"
#include "desktop/core/event_queue.h"
#include "desktop/core/handlers.h"
#include "desktop/core/shell_hooks.h"
#include "desktop/core/task.h"
#include "desktop/core/template_store.h"
#include "desktop/widgets/message_box.h"
#include "graphs/graph_list.h"
#include "host/text/messages.h"
#include "host/services/upcalls.h"
#include "shell/app/app_hooks.h"
#include "shell/layer.h"

namespace qb::shell {

namespace {

// Filled before the question opens, because the confirming callback is handed no message of its
// own.
PendingQuit g_pending;

// Reads 1 to 8 hexadecimal digits; false for none or for more than fit 32 bits.
bool read_hex(const char** p, uint32_t* out) {
  uint32_t v = 0;
  int digits = 0;
  for (;; ++*p) {
    const char c = **p;
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Tested before the shift: 0x0FFFFFFF has room for one more digit, 0x10000000 would lose its
    // top one. Leading zeros do not count towards the limit.
    if (v > 0x0FFFFFFFu) return false;  // a fifth hex byte: more than 32 bits
    v = v << 4 | static_cast<uint32_t>(d);
    ++digits;
  }
  if (digits == 0) return false;
  *out = v;
  return true;
}

}  // namespace

bool app_is_reply_word(const char* word) { return word && std::strncmp(word, "-reply(", 7) == 0; }

bool app_parse_reply_word(const char* word, uint32_t* task, uint32_t* reference) {
  if (!app_is_reply_word(word)) return false;
  // Skips the seven characters of "-reply(". "-reply(1a,2F)" gives task 26 and reference 47; the
  // locals keep the outputs unchanged if a later part fails.
  const char* p = word + 7;
  uint32_t t, r;
  if (!read_hex(&p, &t) || *p++ != ',') return false;
  if (!read_hex(&p, &r) || *p++ != ')' || *p != '\0') return false;
  *task = t;
  *reference = r;
  return true;
}

Err app_reply_word(const char* word, int* is_reply) {
  uint32_t task = 0, reference = 0;
  const bool reply = app_parse_reply_word(word, &task, &reference);
  if (is_reply) *is_reply = reply ? 1 : 0;
  if (!reply) return Err();
  // Five words, 20 bytes: size, sender, own reference, the reference being answered, action.
  int32_t message[5] = {20, 0, 0, static_cast<int32_t>(reference), kMessageReplyWord};
  return app_hooks().send(wimp::kUserMessage, message, static_cast<WindowHandle>(task));
}

Err app_messages_start(int argc, const char* const* argv) {
  QB_TRY(wind_register_event_handler(0, nullptr, nullptr, app_query_quit, nullptr));
  return app_command_words(argc, argv);
}

Err app_command_words(int argc, const char* const* argv) {
  if (argc < 2) return Err();
  for (int i = 1; i < argc; ++i) {
    int reply = 0;
    // Other words are passed over, but a failed send ends the loop and later words are not looked
    // at.
    QB_TRY(app_reply_word(argv[i], &reply));
  }
  return Err();
}

void app_quit_query_text(int unsaved, char* buffer, size_t size) {
  if (size == 0) return;
  if (unsaved == 1) {
    std::snprintf(buffer, size, "%s", msgs_lookup("quitgr1"));
  } else {
    // The table's text holds one %d; it is filled here, not passed as a format.
    const char* text = msgs_lookup("quitgr");
    const char* at = std::strstr(text, "%d");
    if (at)
      std::snprintf(buffer, size, "%.*s%d%s", static_cast<int>(at - text), text, unsaved, at + 2);
    else
      std::snprintf(buffer, size, "%s", text);
  }
}

Err app_query_quit(WimpEvent* event, void*, int* claimed) {
  const int32_t reason = event->reason();
  if (reason != wimp::kUserMessage && reason != wimp::kUserMessageRecorded) return Err();
  int32_t* m = event->data();
  switch (m[wimp::kMsgAction]) {
    case kMessageQuit:
      if (*claimed) return Err();
      if (Err e = graph_close_all()) {
        report_error_box(e).ignore();
        ::shell().app_exit(1);
      }
      return Err();
    case kMessagePreQuit: {
      *claimed = 1;
      const int unsaved = graph_count_modified();
      // With nothing modified no acknowledgement is sent, so this program does not hold up the
      // shutdown.
      if (unsaved <= 0) return Err();
      g_pending.task = m[wimp::kMsgSender];
      g_pending.action = m[wimp::kMsgAction];
      // A 20-byte message ends at its action and carries no flags word, so the flags count as 0.
      g_pending.flags = m[wimp::kMsgSize] > 20 ? m[wimp::kMsgData] : 0;
      // The acknowledgement reuses the received block and must quote that message's own reference.
      m[wimp::kMsgYourRef] = m[wimp::kMsgMyRef];
      QB_TRY(app_hooks().send(wimp::kUserMessageAcknowledge, m, g_pending.task));
      char text[256];
      app_quit_query_text(unsaved, text, sizeof text);
      uint8_t* box = template_named("query_quit");
      if (!box) return err_make(1, "NoTemp", "query_quit");
      return dbox_show(kDboxAtPointer, -1, box, "%s", nullptr, app_quit_confirmed, nullptr, nullptr, text);
    }
    case kMessageGraphRender: {
      // A graph with its window for the requester, who hears of its window
      // (or -1) and then sends the data.
      *claimed = 1;
      Graph* g = nullptr;
      const Err made = graph_new(&g, true);
      if (!made && g) {
        g->requester_task = m[wimp::kMsgSender];
        g->requester_ref = m[wimp::kMsgMyRef];
      }
      m[wimp::kMsgData] = made || !g ? -1 : g->window;
      m[wimp::kMsgData + 1] = -1;
      m[wimp::kMsgData + 2] = 0;
      m[wimp::kMsgData + 3] = 0;
      // The 20-byte header plus the four data words set above.
      m[wimp::kMsgSize] = 36;
      m[wimp::kMsgYourRef] = m[wimp::kMsgMyRef];
      m[wimp::kMsgAction] = kMessageGraphRendered;
      // Sent even when no graph was made, so that the requester learns of the failure through the
      // -1.
      const Err sent = app_hooks().send(wimp::kUserMessage, m, m[wimp::kMsgSender]);
      return made ? made : sent;
    }
    default:
      return Err();
  }
}

Err app_quit_confirmed(void*, int32_t*) {
  QB_TRY(graph_close_all());
  // Bit 0 clear means the whole desktop is closing; set, only this task was asked to quit.
  if (g_pending.action == kMessagePreQuit && (g_pending.flags & 1) == 0) {
    WimpEvent key;
    // The caret block's six words match the start of a key event, so only word 6, the key code,
    // remains to be filled.
    QB_TRY(wimp_get_caret_position(key.data()));
    key.data()[6] = 0x1FC;  // Ctrl-Shift-F12 restarts the shutdown
    return app_hooks().send(wimp::kKeyPressed, key.data(), g_pending.task);
  }
  wimp_close_down().ignore();
  ::shell().app_exit(0);
  return Err();
}

const PendingQuit& app_pending_quit() { return g_pending; }

}  // namespace qb::shell
