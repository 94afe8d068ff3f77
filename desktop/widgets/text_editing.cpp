/*
 * Applies one set of editing rules for keys, clicks, typing and the clipboard to any text behind a
 * TextEditSite. The site holds the text, caret and selection; the code here keeps no state, reads
 * them through the edit_ calls and changes them through edit_place and edit_replace. Keys enter at
 * textedit_key and clicks at textedit_click, and both report through `claimed` whether they took
 * the event. Offsets run from 0 to the length, and a selection exists only when its start is below
 * its end.
 */
#include "desktop/widgets/text_editing.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "desktop/widgets/text_rules.h"
#include "host/clipboard/clip_exchange.h"
#include "host/files/filetype.h"
#include "host/clipboard/pastebuf.h"
#include "host/clipboard/pastebuf_paste.h"

// Unless a site does otherwise, a line key off either end drops the selection and leaves the caret
// where it is.
Err TextEditSite::edit_off_end(int) {
  textedit_move(*this, false, edit_caret());
  return Err();
}

namespace {

constexpr int32_t kSelect = 1024, kDouble = 4, kAdjust = 256;

bool has_selection(const TextEditSite& s) {
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  return a < b;
}

// The length itself is a valid offset: the caret can stand after the last character.
int32_t clamped(const TextEditSite& s, int32_t at) { return std::clamp(at, 0, s.edit_length()); }

// Where the line after the caret's begins: its line end goes with a cut
// line.
int32_t next_line_start(const TextEditSite& s, int32_t line) {
  return line < s.edit_last_line() ? s.edit_line_start(line + 1) : s.edit_length();
}

Err copy_range(const TextEditSite& s, int32_t from, int32_t to) {
  // An empty range returns early, so copying without a selection keeps what the clipboard holds.
  if (to <= from) return Err();
  QB_TRY(pastebuf_set_from(kFileTypeText, s.edit_text() + from, to - from));
  return pastebuf_export();
}

Err copy_selection(const TextEditSite& s) {
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  return copy_range(s, a, std::min(b, s.edit_length()));
}

Err delete_selection(TextEditSite& s) {
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  return a < b ? s.edit_replace(a, b - a, nullptr, 0) : Err();
}

Err paste(TextEditSite& s) {
  // The list of wanted types ends with -1.
  static const int32_t kTypes[] = {kFileTypeText, -1};
  std::string text;
  QB_TRY(pastebuf_paste(kTypes, &text));
  if (text.empty()) return Err();
  // A text can be longer than the 32-bit offsets count: refused whole.
  if (text.size() > size_t(INT32_MAX - s.edit_length())) return err_make(0, "flex2");
  return textedit_type(s, text.data(), int32_t(text.size()));
}

// Left and Right: without Shift a selection collapses to its end that
// way; one step over a marker character selects it.
void step(TextEditSite& s, bool extend, int direction) {
  // With 3 to 7 selected, Left puts the caret at 3 and Right at 7.
  if (!extend && has_selection(s)) {
    int32_t a = 0, b = 0;
    s.edit_selection(&a, &b);
    textedit_move(s, false, direction < 0 ? a : b);
    return;
  }
  const int32_t from = s.edit_caret(), to = clamped(s, from + direction);
  // At either end of the text the clamp makes `to` equal `from`; testing that first avoids reading
  // a character past the end.
  if (!extend && to != from && texted_is_marker(static_cast<unsigned char>(s.edit_text()[std::min(from, to)]))) {
    textedit_select(s, std::min(from, to), std::max(from, to));
    return;
  }
  textedit_move(s, extend, to);
}

// Up, Down and the page keys: `lines` lines either way, keeping the
// column, on a line clamped to the text's.  Off either end a line key
// without Shift is the site's; a page key that cannot leave the caret's
// line goes to the text's start or end.
Err move_lines(TextEditSite& s, bool extend, int32_t lines, bool page) {
  const int32_t caret = s.edit_caret(), line = s.edit_line_of(caret), last = s.edit_last_line();
  // In 64 bits, so that a large page count cannot overflow the line number.
  const int64_t wanted = int64_t(line) + lines;
  if (!page && !extend && (wanted < 0 || wanted > last)) return s.edit_off_end(lines < 0 ? -1 : 1);
  const int32_t to = int32_t(std::clamp<int64_t>(wanted, 0, last));
  if (to == line && page) {
    textedit_move(s, extend, lines < 0 ? 0 : s.edit_length());
    return Err();
  }
  // The column is taken from the caret each time and not remembered: column 12 moved onto a line
  // of 5 characters lands at 5, and the next move starts from 5.
  const int32_t column = caret - s.edit_line_start(line);
  textedit_move(s, extend, std::min(s.edit_line_start(to) + column, s.edit_line_end(to)));
  return Err();
}

Err move_key(TextEditSite& s, const TextMotion& m) {
  const int32_t line = s.edit_line_of(s.edit_caret());
  switch (m.move) {
    case TextMove::kNone: break;
    case TextMove::kChar: step(s, m.extend, m.direction); break;
    case TextMove::kLine: return move_lines(s, m.extend, m.direction, false);
    // At least one line, so a page key still moves when the site reports no page height.
    case TextMove::kPage: return move_lines(s, m.extend, m.direction * std::max(1, s.edit_page_lines()), true);
    case TextMove::kLineStart: textedit_move(s, m.extend, s.edit_line_start(line)); break;
    case TextMove::kLineEnd: textedit_move(s, m.extend, s.edit_line_end(line)); break;
    case TextMove::kTextStart: textedit_move(s, m.extend, 0); break;
    case TextMove::kTextEnd: textedit_move(s, m.extend, s.edit_length()); break;
    case TextMove::kWord: {
      const int32_t at = s.edit_caret(), n = s.edit_length();
      textedit_move(s, m.extend, m.direction < 0 ? texted_word_left(s.edit_text(), n, at)
                                                  : texted_word_right(s.edit_text(), n, at));
      break;
    }
  }
  return Err();
}

// Ctrl+L and Ctrl+U: the caret's line, with its line end, to the
// clipboard and out of the text.
Err cut_line(TextEditSite& s) {
  const int32_t line = s.edit_line_of(s.edit_caret());
  const int32_t from = s.edit_line_start(line), to = next_line_start(s, line);
  // An empty last line has nothing to cut; an empty line elsewhere still has its line end.
  if (!s.edit_allowed() || to <= from) return Err();
  // Copied first, so a failed copy leaves the line in the text.
  QB_TRY(copy_range(s, from, to));
  return s.edit_replace(from, to - from, nullptr, 0);
}

// Ctrl+S: the selection's letters, or the letter at the caret, change
// case; without a selection the caret then moves one on, so that repeated
// presses walk along a word.
Err swap_case(TextEditSite& s) {
  int32_t from = 0, to = 0;
  s.edit_selection(&from, &to);
  const bool selected = from < to;
  // Without a selection `from` serves as the caret, so the site must then report the caret as the
  // selection's start.
  if (!selected) to = std::min(from + 1, s.edit_length());
  if (to <= from) return Err();
  // A copy, because the site's text changes under the replacement and both versions are compared.
  const std::string was(s.edit_text() + from, size_t(to - from));
  std::string swapped = was;
  for (char& c : swapped) c = char(texted_swapped_case(static_cast<unsigned char>(c)));
  // Characters without another case are not written back, but the caret still moves past them,
  // even where editing is not allowed.
  if (swapped != was) {
    if (!s.edit_allowed()) return Err();
    QB_TRY(s.edit_replace(from, to - from, swapped.data(), int32_t(swapped.size())));
  }
  // This also puts the caret at the selection's start, ready for a second press to change the same
  // letters back.
  if (selected) textedit_select(s, from, to);
  else textedit_move(s, false, to);
  return Err();
}

}  // namespace

void textedit_move(TextEditSite& s, bool extend, int32_t target) {
  target = clamped(s, target);
  if (!extend) {
    s.edit_place(target, target, target);
    return;
  }
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  const int32_t caret = s.edit_caret();
  // The end that stays put when extending; without a selection it is the caret. With 4 fixed,
  // moving to 8 selects 4 to 8, and moving on to 2 selects 2 to 4.
  const int32_t fixed = a < b ? texted_fixed_end(caret, a, b) : caret;
  s.edit_place(target, std::min(fixed, target), std::max(fixed, target));
}

// Takes its ends in either order and leaves the caret at the lower one.
void textedit_select(TextEditSite& s, int32_t from, int32_t to) {
  from = clamped(s, from);
  to = clamped(s, to);
  if (from > to) std::swap(from, to);
  s.edit_place(from, from, to);
}

// Unlike textedit_select, the caret goes to the pointer's end, whichever side of the fixed end
// that is.
void textedit_drag_to(TextEditSite& s, int32_t fixed, int32_t offset) {
  fixed = clamped(s, fixed);
  offset = clamped(s, offset);
  s.edit_place(offset, std::min(fixed, offset), std::max(fixed, offset));
}

int32_t textedit_adjust_fixed(const TextEditSite& s, int32_t offset) {
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  // The farther end stays. For 10 to 20, offset 13 keeps 20; at 15 both are equally far and 10 is
  // kept, matching the Adjust case of textedit_click.
  return std::abs(offset - a) < std::abs(offset - b) ? b : a;
}

void textedit_click(TextEditSite& s, int32_t buttons, int32_t offset, bool triple, int* claimed) {
  *claimed = 1;
  offset = clamped(s, offset);
  switch (buttons) {
    case kSelect:
      if (triple) {
        const int32_t line = s.edit_line_of(offset);
        // A triple click takes the line end too, so deleting the selection removes the whole line.
        textedit_select(s, s.edit_line_start(line), next_line_start(s, line));
      } else {
        textedit_move(s, false, offset);
      }
      return;
    case kDouble: {
      int32_t from = 0, to = 0;
      texted_word_bounds(s.edit_text(), s.edit_length(), offset, &from, &to);
      textedit_select(s, from, to);
      return;
    }
    case kAdjust: {
      int32_t a = 0, b = 0;
      s.edit_selection(&a, &b);
      // Without a selection the text between the caret and the click is selected; otherwise the
      // nearer end moves to the click.
      if (a >= b) textedit_select(s, s.edit_caret(), offset);
      else if (std::abs(offset - a) < std::abs(offset - b)) textedit_select(s, offset, b);
      else textedit_select(s, a, offset);
      return;
    }
    default: *claimed = 0; return;
  }
}

Err textedit_type(TextEditSite& s, const char* bytes, int32_t count) {
  if (count <= 0 || !s.edit_allowed()) return Err();
  int32_t a = 0, b = 0;
  s.edit_selection(&a, &b);
  if (a < b) {
    // Room for the net growth is asked for before anything is deleted, so a refusal leaves the
    // selection intact. Typing 5 bytes over 3 selected asks for 2.
    QB_TRY(s.edit_room(int64_t(count) - (b - a)));
    QB_TRY(s.edit_replace(a, b - a, nullptr, 0));
  }
  // The caret is read only now, because removing the selection may have moved it.
  return s.edit_replace(s.edit_caret(), 0, bytes, count);
}

Err textedit_key(TextEditSite& s, int32_t key, int* claimed) {
  *claimed = 1;
  switch (key) {
    case kKeyBackspace: {
      // Where editing is not allowed the key stays claimed, so nothing else acts on it.
      if (!s.edit_allowed()) return Err();
      if (has_selection(s)) {
        // Backspace puts the selection on the clipboard before deleting it; Delete and Ctrl+K do
        // not.
        QB_TRY(copy_selection(s));
        return delete_selection(s);
      }
      const int32_t caret = s.edit_caret();
      return caret > 0 ? s.edit_replace(caret - 1, 1, nullptr, 0) : Err();
    }
    case kKeyDelete: {
      if (!s.edit_allowed()) return Err();
      if (has_selection(s)) return delete_selection(s);
      const int32_t caret = s.edit_caret();
      return caret < s.edit_length() ? s.edit_replace(caret, 1, nullptr, 0) : Err();
    }
    case kKeyCtrlC: return copy_selection(s);
    case kKeyCtrlK: return s.edit_allowed() ? delete_selection(s) : Err();
    case kKeyCtrlX:
      if (!s.edit_allowed()) return Err();
      // If the copy fails, the selection is not deleted.
      QB_TRY(copy_selection(s));
      return delete_selection(s);
    case kKeyCtrlV:
    case kKeyInsert: return s.edit_allowed() ? paste(s) : Err();
    default: break;
  }
  // A site that does not take caret movement gets only the editing and clipboard keys above; the
  // rest go back unclaimed.
  if (!s.edit_moves()) {
    *claimed = 0;
    return Err();
  }
  const TextMotion m = texted_motion(key);
  if (m.move != TextMove::kNone) return move_key(s, m);
  switch (key) {
    case kKeyCtrlA: textedit_select(s, 0, s.edit_length()); return Err();
    case kKeyCtrlL:
    case kKeyCtrlU: return cut_line(s);
    case kKeyCtrlS:
    case kKeyCtrlShiftS: return swap_case(s);
    case kKeyCtrlZ:
      // Clear: the selection goes, the text and the caret stay.
      if (has_selection(s)) textedit_move(s, false, s.edit_caret());
      return Err();
    default: *claimed = 0; return Err();
  }
}
