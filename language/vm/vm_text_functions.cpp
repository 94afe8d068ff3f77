// The text functions of the interpreter: Left$ .. Lookup (39-47), Random
// (80), Replace (81) and Score (82).
#include <cstring>
#include <string>

#include "host/files/riscos_names.h"
#include "host/text/territory.h"
#include "host/services/upcalls.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_random.h"
#include "language/vm/vm_text.h"
#include "language/vm/vm_workspace.h"

namespace {

enum : uint32_t {
  // The values run on from 39 to 47 and from 80 to 82 and are the function numbers that
  // vm_text_function switches on, so the order of the names matters.
  kLeft = 39, kRight, kString, kMid, kInstr, kItem, kItemNo, kInCount, kLookup,
  kRandom = 80, kReplace, kScore,
};

// Gives a real pointer even for a null or empty text, so the result can be handed on together with
// a length of 0.
const char* text_bytes_of(const ScriptValue& v) { return v.value.text.length > 0 ? v.value.text.bytes() : ""; }
uint32_t length_of(const ScriptValue& v) { return v.value.text.length > 0 ? static_cast<uint32_t>(v.value.text.length) : 0; }

// The first operand becomes an Integer; the others go.
Err integer_result(VmRun& run, ScriptValue* first, uint32_t operands, int32_t n) {
  // The text is released before the Integer is written over it. Callers work out n from the
  // operands beforehand, and dropping the others leaves the result on top of the stack.
  QB_TRY(vm_slot_release(first, Err()));
  vm_set_integer(first, n);
  return vm_drop(run, operands - 1);
}

// A letter or digit of Latin-1, for whole-word matching.
bool word_byte(uint8_t c) {
  // From 0xC0 up Latin-1 holds letters, except the multiplication sign 0xD7 and the division sign
  // 0xF7. An underscore is no word byte and so bounds a word.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Replace(t, find, repl, options): see language/vm/vm_library.h's families.
// The result is built aside and then placed in the workspace once.
Err replace(VmRun& run) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskText, kMaskText, kMaskText, kMaskText}, &v));
  // All four are resolved before a pointer is taken, since resolving one may move the bytes of
  // another.
  for (int i = 0; i < 4; ++i) QB_TRY(vm_resolve_link(run.root, v + i));
  const auto* t = reinterpret_cast<const uint8_t*>(text_bytes_of(v[0]));
  const uint32_t t_length = length_of(v[0]);
  const auto* find = reinterpret_cast<const uint8_t*>(text_bytes_of(v[1]));
  const uint32_t find_length = length_of(v[1]);
  const char* repl = text_bytes_of(v[2]);
  const uint32_t repl_length = length_of(v[2]);
  bool exact = false, keep = false, words = false;
  // Option letters may come in any order and either case; others are ignored, and a null text sets
  // none.
  for (uint32_t i = 0; i < length_of(v[3]); ++i) {
    const char c = text_bytes_of(v[3])[i];
    exact = exact || c == 'c' || c == 'C';
    keep = keep || c == 'k' || c == 'K';
    words = words || c == 'w' || c == 'W';
  }
  // The text stays as it is. This also keeps the subtraction for `last` from wrapping.
  if (find_length == 0 || find_length > t_length) {
    v->literal = 0;
    return vm_drop(run, 3);
  }
  const uint8_t* fold = exact ? nullptr : territory_casefold_table(territory_current());
  thread_local std::string out;
  out.clear();
  uint32_t copied = 0;  // end of the text already copied
  const uint32_t last = t_length - find_length;
  for (uint32_t at = 0; at <= last;) {
    uint32_t i = 0;
    if (fold) {
      while (i < find_length && fold[t[at + i]] == fold[find[i]]) ++i;
    } else {
      while (i < find_length && t[at + i] == find[i]) ++i;
    }
    // With the word option a hit counts when neither neighbour is a word byte: in "concat cat" the
    // "cat" at 3 follows an "n" and is refused, the one at 7 is taken. A refused hit moves on by a
    // single byte.
    if (i < find_length ||
        (words && ((at > 0 && word_byte(t[at - 1])) ||
                   (at + find_length < t_length && word_byte(t[at + find_length]))))) {
      ++at;
      continue;
    }
    out.append(reinterpret_cast<const char*>(t) + copied, at - copied);
    // Kept as an offset because the append may move the string's storage.
    const size_t placed = out.size();
    out.append(repl, repl_length);
    if (!keep) text_match_case(out.data() + placed, repl_length, reinterpret_cast<const char*>(t) + at, find_length);
    // Goes on behind the match, so matches do not overlap and replacement text is not searched
    // again: "aa" is found once in "aaa".
    at += find_length;
    copied = at;
  }
  // find_length is at least 1, so a match would have made `copied` positive; here there was none
  // and the first operand can stay without a copy.
  if (copied == 0 && out.empty()) {
    v->literal = 0;
    return vm_drop(run, 3);
  }
  out.append(reinterpret_cast<const char*>(t) + copied, t_length - copied);
  if (Err e = vm_replace_text(run.root, v, out.data(), static_cast<uint32_t>(out.size()))) {
    // The workspace could not grow: the user hears of it, the result is empty.
    report_error_box(e).ignore();
    vm_value_set_null(v, kTypeText);
  }
  return vm_drop(run, 3);
}

// Score(a, b): positions of the shorter text where both agree, ASCII
// letters compared in upper case.
Err score(VmRun& run) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskText, kMaskText}, &v));
  const uint32_t n = std::min(length_of(v[0]), length_of(v[1]));
  // A null operand gives Integer null, which a script can tell from 0 for no agreement.
  int32_t count = kIntNull;
  if (!vm_value_is_null(v[0]) && !vm_value_is_null(v[1])) {
    const char* a = text_bytes_of(v[0]);
    const char* b = text_bytes_of(v[1]);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    count = 0;
    // Each comparison adds 0 or 1: "Cat" and "cab" give 2. Accented letters must be equal byte for
    // byte.
    for (uint32_t i = 0; i < n; ++i) count += upper(a[i]) == upper(b[i]);
  }
  return integer_result(run, v, 2, count);
}

Err random(VmRun& run) {
  ScriptValue* v = nullptr;
  QB_TRY(vm_call_operands(run, {kMaskNumber}, &v));
  const int32_t n = vm_as_integer(*v);
  // A null or a limit below 1 gives Integer null, as vm_random_draw needs n >= 1. The result
  // replaces the one operand, so nothing is dropped.
  vm_set_integer(v, n == kIntNull || n < 1 ? kIntNull : vm_random_draw(n));
  return {};
}

}  // namespace

// Each function leaves its result in the slot of its first operand, v, and drops the ones above
// it, so those must be read before vm_drop.
Err vm_text_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  switch (number) {
    case kLeft:
    case kRight:
    case kString: {
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskNumber}, &v));
      const int32_t n = vm_as_integer(v[1]);
      if (number == kLeft) {
        vm_text_sub(v, 0, n);
      } else if (number == kRight) {
        const int64_t length = length_of(v[0]);
        // "hello" with n = 2 starts at 3 and gives "lo". With n = 9 the start of -4 becomes 0 and
        // the count is cut to 5, which gives the whole text.
        vm_text_sub(v, length - n, n);
      } else if (n < 1 || n == kIntNull) {
        vm_text_sub(v, 0, 0);
      } else if (n >= 2) {
        // The error is shown and not returned, so the script goes on with the empty text that
        // vm_text_repeat left. A count of 1 needs no work.
        if (Err e = vm_text_repeat(run.root, v, n)) report_error_box(e).ignore();
      }
      v->literal = 0;
      return vm_drop(run, 1);
    }
    case kMid: {
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskNumber, kMaskNumber}, &v));
      const int32_t start = vm_as_integer(v[1]);
      // A null start counts as 1. "hello" from 2 for 3 becomes start 1, count 3, giving "ell"; a
      // null count is the largest integer and is cut to the rest of the text.
      vm_text_sub(v, int64_t{start == kIntNull ? 1 : start} - 1, vm_as_integer(v[2]));
      v->literal = 0;
      return vm_drop(run, 2);
    }
    case kInstr:
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskText, kMaskNumber}, &v));
      return integer_result(run, v, 3, vm_instr(v[0], v[1], vm_as_integer(v[2])));
    case kItem:
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskNumber, kMaskNumber, kMaskText}, &v));
      vm_item(v, vm_as_integer(v[1]), vm_as_integer(v[2]), v[3]);
      v->literal = 0;
      return vm_drop(run, 3);
    case kItemNo:
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskText, kMaskText}, &v));
      return integer_result(run, v, 3, vm_itemno(v[0], v[1], v[2]));
    case kInCount:
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskText}, &v));
      return integer_result(run, v, 2, vm_incount(v[0], v[1]));
    case kLookup:
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskText, kMaskNumber}, &v));
      // Unlike a failed repeat or Replace, an error here ends the call and goes to the caller.
      QB_TRY(vm_lookup(run.root, v, v[1], vm_as_integer(v[2])));
      v->literal = 0;
      return vm_drop(run, 2);
    case kRandom: return random(run);
    case kReplace: return replace(run);
    default: return score(run);
  }
}
