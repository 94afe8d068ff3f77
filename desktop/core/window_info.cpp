/*
 * Matches a request to one window and builds the reply from that same event, so window_info_answer
 * counts on window_info_asked having accepted it.
 */
#include "desktop/core/window_info.h"

#include <cstring>

#include "desktop/core/event_queue.h"

namespace {

// Writes at most chars + 1 bytes: a sprite name fills 28 to 39, ending just before the title at
// 40. Null text gives an empty string.
void put_text(char* field, const char* text, size_t chars) {
  const size_t n = text ? strnlen(text, chars) : 0;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

}  // namespace

bool window_info_asked(const WimpEvent* e, WindowHandle window) {
  if (e->reason() != wimp::kUserMessage && e->reason() != wimp::kUserMessageRecorded) return false;
  const int32_t* m = e->data();
  // 24 bytes are the 20-byte header and the window word compared last; window 0 never matches.
  return m[wimp::kMsgAction] == wimp::kActionWindowInfo && m[wimp::kMsgSize] >= 24 && window &&
         m[wimp::kMsgData] == int32_t(window);
}

Err window_info_answer(const WimpEvent* request, const char* sprite, const char* title) {
  WimpEvent answer;
  int32_t* m = answer.data();
  char* bytes = reinterpret_cast<char*>(m);
  m[wimp::kMsgSize] = int32_t(kWindowInfoSize);
  m[wimp::kMsgYourRef] = request->data()[wimp::kMsgMyRef];
  m[wimp::kMsgAction] = wimp::kActionWindowInfo;
  m[kWindowInfoWindow / 4] = request->data()[wimp::kMsgData];
  put_text(bytes + kWindowInfoSprite, sprite, kWindowInfoSpriteChars);
  put_text(bytes + kWindowInfoTitle, title, kWindowInfoTitleChars);
  return wimp_send_message(wimp::kUserMessage, m, request->data()[wimp::kMsgSender], 0);
}
