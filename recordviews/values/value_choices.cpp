/*
 * Splits value lists into items, finds an item within a frame's text and works out the text that
 * follows a choice. Both the menu ticks and value_choose rest on value_text_find, so a ticked item
 * is one that choosing it would find. Only value_insert changes a frame; the other functions just
 * return their results.
 */
#include "recordviews/values/value_choices.h"

#include <strings.h>

#include "dbwindows/views/document_window.h"
#include "fields/field_desc.h"
#include "layouts/frames/frame_text.h"
#include "layouts/model/layout_object.h"
#include "recordviews/frames/frame_commit.h"
#include "recordviews/layer.h"

namespace qb::recordviews {

namespace {
bool is_separator(char c) { return c == '\r' || c == '\n' || c == ','; }
}  // namespace

// An empty list gives no items, but an empty piece beside a comma counts as one: "a,,b" gives
// three items and "a," two.
std::vector<std::string> value_list_items(const std::string& list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

int32_t value_text_find(const std::string& text, const std::string& item) {
  size_t i = 0;
  while (i <= text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !is_separator(text[j])) ++j;
    // An empty item is never found: once separators are skipped, i is either on an element of at
    // least one character or at the end of the text, which the last test rules out.
    if (j - i == item.size() && (item.empty() || ::strncasecmp(text.data() + i, item.data(), item.size()) == 0) &&
        !(item.empty() && i >= text.size()))
      return int32_t(i);
    if (j >= text.size()) break;
    i = j;
  }
  return -1;
}

std::vector<bool> value_menu_ticks(const std::string& list, const std::string& text) {
  std::vector<bool> ticks;
  for (const std::string& item : value_list_items(list)) ticks.push_back(value_text_find(text, item) >= 0);
  return ticks;
}

std::string value_choose(const std::string& text, const std::string& chosen, uint32_t flags) {
  std::string out = text;
  const int32_t at = value_text_find(out, chosen);
  if (at >= 0) {
    // In "Red,Green,Blue", Green gives from 4 and to 9; the comma after it moves to on to 10,
    // leaving "Red,Blue". Blue has nothing after it, so from steps back from 10 to 9, leaving
    // "Red,Green".
    size_t from = size_t(at), to = size_t(at) + chosen.size();
    if (to < out.size() && (out[to] == '\n' || out[to] == ',')) ++to;
    else if (from > 0 && (out[from - 1] == '\n' || out[from - 1] == ',')) --from;
    out.erase(from, to - from);
  }
  const bool several = flags & kFieldSeveralValues, keeps = flags & kFieldChoiceKeeps;
  if (!several && !keeps) return at >= 0 ? out : chosen;
  // Reached first when both flags are set, so the found item then becomes the whole text rather
  // than staying removed.
  if (keeps && at >= 0) return chosen;
  if (at < 0) out += (out.empty() ? "" : ",") + chosen;
  return out;
}

std::string frame_value_list(const LayoutObject* o) {
  if (!o || !o->field || o->field->text3.empty()) return "";
  return o->field->text3.bytes();
}

Err value_insert(DocumentWindow* w, LayoutObject* o, const std::string& chosen) {
  if (!frame_field_takes_input(w, o)) {
    record_view_beep();
    return Err();
  }
  const std::string text = value_choose(o->frame->text, chosen, o->field->flags);
  QB_TRY(frame_refresh(o->frame, kValueText, text.data(), long(text.size()), w ? uint32_t(w->handle) : 0));
  return frame_store_value(w, o);
}

}  // namespace qb::recordviews
