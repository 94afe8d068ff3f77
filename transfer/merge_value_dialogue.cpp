/*
 * Asks the user for a replacement value in a window and holds the caller in a polling loop until
 * there is an answer. The opening step fills a window from its template and resets the one shared
 * Asking record; the event handler, run from inside the poll, writes the choice there, and the
 * loop sees it and ends. The text is then read back, the window deleted and the record cleared. As
 * that record is a single static, only one question can be open at a time.
 */
#include "transfer/merge_value_dialogue.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/core/caret.h"
#include "desktop/core/handlers.h"
#include "desktop/core/icon_data.h"
#include "desktop/core/template_store.h"
#include "desktop/core/wimp_calls.h"
#include "desktop/core/window.h"
#include "desktop/core/window_place.h"
#include "host/base/error.h"
#include "transfer/layer.h"

namespace qb::transfer {

namespace {

constexpr int32_t kReason = 0, kOld = 2, kNew = 4, kTry = 5, kUseAlways = 6, kGiveUp = 7;
constexpr int32_t kReturn = 13;

// The one question being asked (the merge waits for it).
struct Asking {
  WindowHandle window = 0;
  bool answered = false;
  MergeAnswer answer = MergeAnswer::kGiveUp;
};

Asking& asking() {
  static Asking a;
  return a;
}

// Only notes the choice: the window stays up until the loop in merge_value_dialogue sees
// `answered`, so its text can still be read.
Err answer_with(MergeAnswer answer) {
  asking().answer = answer;
  asking().answered = true;
  return Err();
}

Err dialogue_event(WimpEvent* event, void*, int* claimed) {
  switch (event->reason()) {
    case wimp::kMouseClick: {
      const int32_t icon = event->word[5];
      if (icon == kTry || icon == kUseAlways || icon == kGiveUp) {
        *claimed = 1;
        return answer_with(icon == kTry ? MergeAnswer::kTry : icon == kUseAlways ? MergeAnswer::kUseAlways
                                                                                  : MergeAnswer::kGiveUp);
      }
      return Err();
    }
    case wimp::kKeyPressed:
      if (event->word[7] != kReturn) return Err();
      *claimed = 1;
      return answer_with(MergeAnswer::kTry);
    case wimp::kCloseWindow:
      *claimed = 1;
      return answer_with(MergeAnswer::kGiveUp);
    default: return Err();
  }
}

// Tries the named templates, then the loaded blocks, and loads "Template3D" only when both lack
// the window; a null after that becomes "NoTemp".
Err definition(const uint8_t** stored) {
  *stored = template_named("BadField");
  if (!*stored) *stored = template_find_block("BadField");
  if (!*stored) {
    QB_TRY(template_store_load("Template3D"));
    *stored = template_find_block("BadField");
  }
  return *stored ? Err() : err_make(0x81A07, "NoTemp", "BadField");
}

// Writes the title from the template's format into the live window.
Err set_title(WindowHandle w, const std::string& format, const MergeValueAsk& ask) {
  uint8_t* live = window_definition(w);
  if (!live) return Err();
  const uint32_t flags = wimp::uword(live, wimp::kTitleFlags);
  // Only an indirected title has a buffer to write into; any other keeps the template's text, and
  // that is no error.
  if (!(flags & wimp::kIconIndirected)) return Err();
  size_t room = 0;
  char* text = const_cast<char*>(icon_text_pointer(flags, live + wimp::kTitleData, &room));
  if (!text || room == 0) return Err();
  std::snprintf(text, room, format.c_str(), ask.field_name, static_cast<int>(ask.record));
  return wimp_refresh_title(w);
}

Err open_dialogue(const MergeValueAsk& ask, std::vector<uint8_t>* block) {
  const uint8_t* stored = nullptr;
  QB_TRY(definition(&stored));
  // The format as the template holds it, before the window's copy is used.
  size_t room = 0;
  const uint32_t title_flags = wimp::uword(stored, wimp::kTitleFlags);
  const char* format = icon_text_pointer(title_flags, stored + wimp::kTitleData, &room);
  // Icon texts end at any control character.
  std::string title_format;
  // The unsigned comparison keeps characters from 128 up, which a signed char would make negative
  // and so end the text early.
  for (size_t i = 0; format && i < room && static_cast<unsigned char>(format[i]) >= 32; ++i) title_format += format[i];
  if (title_format.empty()) title_format = "%s %d";
  block->assign(wimp::window_size(wimp::icon_count(stored)), 0);
  QB_TRY(template_copy(block->data(), block->size(), stored));
  // 1 stands for the Wimp's own sprite area.
  put_le32(block->data() + wimp::kSpriteArea, 1);
  WindowHandle w = 0;
  QB_TRY(wimp_create_window(block->data(), &w));
  asking() = Asking();
  // Noted before the steps that can fail, so that merge_value_dialogue deletes the window even
  // when one of them does.
  asking().window = w;
  Err e = wind_register_event_handler(w, nullptr, nullptr, dialogue_event, nullptr);
  if (!e) e = window_set_icon_text(w, kReason, ask.message.c_str());
  if (!e) e = window_set_icon_text(w, kOld, ask.old_contents.c_str());
  if (!e) e = window_set_icon_text(w, kNew, ask.old_contents.c_str());
  if (!e) e = set_title(w, title_format, ask);
  if (!e) e = wimp_open_window_at(w, kPlaceScreenCentre);
  if (!e) {
    const char* now = wimp_get_icon_text(w, kNew);
    // With a height of -1 the Wimp places the caret by the index, here the text's length: for
    // "12a" it is 3, after the last character.
    e = wimp_set_caret_position(w, kNew, 0, 0, -1, now ? int32_t(std::strlen(now)) : 0);
  }
  return e;
}

}  // namespace

WindowHandle merge_value_dialogue_window() { return asking().window; }

MergeAnswer merge_value_dialogue(void*, const MergeValueAsk& ask, std::string* new_contents) {
  std::vector<uint8_t> block;
  Err e = open_dialogue(ask, &block);
  while (!e && !asking().answered) {
    WimpEvent event;
    int claimed = 0;
    // A poll that fails ends the question (as giving up), told once below:
    // asking on would tell the same failure again and again.
    e = wind_poll_once(0, &event, &claimed);
  }
  MergeAnswer answer = MergeAnswer::kGiveUp;
  if (e) {
    err_report(e).ignore();
  } else {
    answer = asking().answer;
    // Read before the window is deleted; after a failure, or without a text, the caller's string
    // stays as it was.
    if (const char* text = wimp_get_icon_text(asking().window, kNew)) *new_contents = text;
  }
  if (asking().window) wind_delete_window(asking().window).ignore();
  // Puts the handle back to 0, so merge_value_dialogue_window no longer reports a window.
  asking() = Asking();
  return answer;
}

}  // namespace qb::transfer
