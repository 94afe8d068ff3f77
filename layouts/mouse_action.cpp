/*
 * Keeps reference-counted script text: creation copies the source's text, release drops a
 * reference, and one mode-driven entry point edits or reads the text in place.
 */
#include "layouts/mouse_action.h"

#include <cstring>
#include <new>

Err action_new(MouseAction** action_out, const MouseAction* source) {
  *action_out = nullptr;
  auto* action = new (std::nothrow) MouseAction;
  if (!action) return err_make(1, "flex2");
  if (source && !source->text.empty()) {
    // On failure the half-made action is deleted and the out variable stays null.
    if (Err e = flex_set_string(&action->text, source->text.bytes())) {
      delete action;
      return e;
    }
  }
  *action_out = action;
  return Err();
}

Err action_release(MouseAction** action, Err pending) {
  MouseAction* a = *action;
  *action = nullptr;
  if (a && --a->refs <= 0) {
    flex_free(&a->text).ignore();
    delete a;
  }
  return pending;
}

Err action_get_set(MouseAction** action, const char** text, int mode) {
  if (mode == 2) {
    *text = *action && !(*action)->text.empty() ? (*action)->text.bytes() : "";
    return Err();
  }
  if (!*action) {
    // Clearing an absent action succeeds without making one.
    if (mode == 0) return Err();
    QB_TRY(action_new(action, nullptr));
  }
  FlexAnchor* t = &(*action)->text;
  if (mode == 0) return flex_free(t);
  if (mode == 3 && !t->empty()) {
    long have = static_cast<long>(std::strlen(t->bytes()));
    long add = *text ? static_cast<long>(std::strlen(*text)) : 0;
    // Room for both strings and the terminator: "ab" plus "cde" asks for 2 + 3 + 1 = 6 bytes.
    QB_TRY(flex_extend(t, have + add + 1));
    std::memcpy(t->bytes() + have, *text ? *text : "", static_cast<size_t>(add) + 1);
    return Err();
  }
  return flex_set_string(t, *text);
}
