/*
 * Runs compiled script code on a stack of typed slots that hold operands, variables, saved call
 * state and the marks of statements and Try blocks. search_evaluate2 sets up a VmRun and run_loop
 * fetches its code word by word, offering each instruction to fast_path and passing what that
 * refuses to execute. Handlers steer the run by writing its block, pc, base and mark; variables
 * are addressed from base. A failed instruction goes to catch_error, which unwinds to the nearest
 * Try mark. vm_grow can move the whole stack, so a slot reference must not be used after it.
 */
#include "language/vm/interpreter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fields/field_desc.h"
#include "host/base/internal_fault.h"
#include "language/keywords/keywords.h"
#include "language/scripts/script_host.h"
#include "language/scripts/script_objects.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_operators.h"
#include "language/vm/vm_run.h"
#include "language/vm/vm_workspace.h"
#include "platform/clock.h"
#include "storage/records/field_values.h"
#include "storage/records/plain_field_value.h"
#include "storage/remote/request_link.h"
#include "storage/files/update_bracket.h"

namespace {

// The "+" mask: a For loop steps its variable as "+" adds.
const uint32_t kAddMask = kOperatorMasks[op::kAdd];

// A new slot on the top for a constant of the code.
ScriptValue& push_literal(VmRun& run, FieldType type) {
  ScriptValue& s = run.push();
  // Only the slot's description is set here; the caller fills in the value.
  s.type = type;
  s.collation = 0;
  s.literal = 1;
  return s;
}

// A statement or Try mark.
void push_mark(VmRun& run, FieldType type) {
  ScriptValue& s = run.push();
  s.type = type;
  s.collation = 0;
  s.literal = 0;
  s.value.word = 0;
}

// Keeps one word of the run's state in a slot. function_return and catch_error find these slots by
// position, so the order of the pushes is a format shared with them.
void push_link(VmRun& run, int32_t word) {
  ScriptValue& s = run.push();
  s.type = kSlotLink;
  s.collation = 0;
  s.literal = 0;
  s.value.word = word;
}

// The same for a pointer, used for the code block to go back to.
void push_link_object(VmRun& run, void* object) {
  ScriptValue& s = run.push();
  s.type = kSlotLink;
  s.collation = 0;
  s.literal = 0;
  s.value.object = object;
}

// Variables start as a null Boolean, a plain value that the first store can replace whatever type
// it brings.
void push_maybe(VmRun& run) {
  ScriptValue& s = run.push();
  s.type = kTypeBoolean;
  s.collation = 0;
  s.literal = 0;
  s.value.word = kBoolNull;
}

// A failing pop does not end the loop: the error so far is handed to the next pop and the
// remaining slots still go. A count above the stack's height empties the stack.
Err pop_slots(VmRun& run, uint32_t count) {
  Err e;
  if (count > run.top) count = run.top;
  while (count--) e = run.pop(std::move(e));
  return e;
}

// Compiled code always has the operands its instructions take; code that
// does not is refused rather than read outside the stack.
Err malformed() { return err_make(1, "ErVmStack"); }

// Polling for Escape: only while the busy indication is on, outside update
// brackets, and not for a field's formula.
bool polling_on(const VmRun& run) {
  // The field first: a formula, worked out for every record, asks nothing else.
  return !run.field && script_host().busy_is_on && script_host().busy_is_on() && blockfile_generation() == 0;
}

void push_text_literal(VmRun& run, uint32_t reference) {
  ScriptValue& s = push_literal(run, kTypeText);
  uint32_t offset = 0, length = 0;
  if (!code_ref_literal(run.block, reference, &offset, &length)) {
    // A reference that does not resolve gives an empty text, not an error.
    value_init_text(&s.value);
    s.value.text.content_type = kContentText;
    return;
  }
  // The text points into the block's literals instead of copying them.
  value_borrow_bytes(&s.value, &run.block->literals, offset, static_cast<int32_t>(length), kContentText);
}

// The default step of a For loop whose step is null.
void default_step(ScriptValue* step, const ScriptValue& variable) {
  switch (variable.type) {
    case kTypeInteger: vm_set_integer(step, 1); break;
    case kTypeReal: vm_set_real(step, 1.0); break;
    case kTypeDate:
    case kTypeInterval: {
      int32_t parts[6];
      if (variable.type == kTypeInterval) {
        std::memcpy(parts, variable.value.interval.part, sizeof parts);
      } else {
        const uint32_t p = variable.value.date.packed;
        // The year goes in as its own word, while the other parts are reduced to 1 or absent;
        // below, only the difference between absent and present matters.
        parts[0] = variable.value.date.year;
        parts[1] = date_month(p) == kNoMonth ? kIntervalAbsent : 1;
        parts[2] = date_day(p) == kNoDay ? kIntervalAbsent : 1;
        parts[3] = date_hour(p) == kNoHour ? kIntervalAbsent : 1;
        parts[4] = date_minute(p) == kNoMinute ? kIntervalAbsent : 1;
        parts[5] = date_second(p) == kNoSecond ? kIntervalAbsent : 1;
      }
      int last = -1;
      for (int i = 0; i < 6; ++i)
        if (parts[i] != kIntervalAbsent) last = i;
      vm_value_set_null(step, kTypeInterval);
      // The step is one unit of the variable's finest part: a date with year, month and day moves
      // by 1 day, one that also has an hour and no minutes by 1 hour. A variable with no parts
      // leaves the step null.
      if (last >= 0) step->value.interval.part[last] = 1;
      break;
    }
    default: vm_value_set_null(step, variable.type); break;
  }
}

int step_direction(const ScriptValue& step) {
  switch (step.type) {
    case kTypeInteger: return step.value.word < 0 ? -1 : 1;
    case kTypeReal: return step.value.real < 0 ? -1 : 1;
    case kTypeInterval:
      // One negative part makes the whole interval a downward step. A step of zero counts as
      // upward for every type.
      for (int32_t part : step.value.interval.part)
        if (part < 0) return -1;
      return 1;
    default: return 1;
  }
}

// Pushes whether the loop variable has gone past its limit. The limit lies below the step on the
// stack, and both stay there for the next round.
Err for_test(VmRun& run, uint32_t operand) {
  ScriptValue& limit = run.top_slot(2);
  ScriptValue& step = run.top_slot(1);
  ScriptValue& variable = run.slot(run.base + operand);
  if (vm_value_is_null(step)) {
    QB_TRY(vm_slot_release(&step, Err()));
    // The default is written into the step's own slot, so later rounds and for_step find it there.
    default_step(&step, variable);
  }
  const int direction = step_direction(step);
  // Past means that the comparison equals the direction. With step 1 and limit 10, variable 10
  // compares as 0 and has not passed, while 11 compares as 1 and has. A null variable or limit
  // counts as passed.
  bool passed = true;
  if (!vm_value_is_null(variable) && !vm_value_is_null(limit))
    passed = vm_compare(run.root, &variable, &limit) == direction;
  ScriptValue& result = run.push();
  result.collation = 0;
  vm_set_boolean(&result, passed ? 1 : 0);
  return {};
}

Err for_step(VmRun& run, uint32_t operand) {
  ScriptValue& step = run.top_slot(1);
  ScriptValue& variable = run.slot(run.base + operand);
  // Both operands are first brought to types that "+" takes. The variable is then the left
  // operand, so the sum lands in it directly.
  QB_TRY(vm_convert(run.root, &step, &variable, kAddMask));
  return vm_binary(run.root, op::kAdd, &variable, &step);
}

Err store_variable(VmRun& run, uint32_t operand) {
  ScriptValue& value = run.top_slot(1);
  ScriptValue& variable = run.slot(run.base + operand);
  if (vm_is_text(value)) {
    // value_copy_text needs a text to copy into, so a variable of another type is released and set
    // up as an empty text first.
    if (!vm_is_text(variable)) {
      QB_TRY(vm_slot_release(&variable, Err()));
      value_init_text(&variable.value);
    }
    // A text is copied, not moved, because the slot on the stack may only borrow its bytes; the
    // pop below then releases that slot.
    QB_TRY(value_copy_text(&variable.value, &value.value));
    variable.type = value.type;
    variable.collation = value.collation;
    variable.literal = 0;
    return run.pop();
  }
  // The old value goes first: the new one may be the same object.
  QB_TRY(vm_slot_release(&variable, Err()));
  // The content now belongs to the variable, so the stack is shortened without a pop, which would
  // release it.
  vm_slot_move(&variable, &value);
  variable.literal = 0;
  --run.top;
  return {};
}

Err push_variable(VmRun& run, uint32_t operand) {
  ScriptValue& variable = run.slot(run.base + operand);
  // Done before the push, so that a failure leaves the stack as it was.
  if (field_type_is_object(variable.type)) QB_TRY(vm_value_reference(&variable, true));
  ScriptValue& s = run.push();
  vm_slot_borrow(&s, &run.slot(run.base + operand));
  s.literal = 0;
  return {};
}

Err push_field(VmRun& run, uint32_t operand) {
  // An operand of 0 means that the reference stands in the next code word. It must be consumed
  // even when the field turns out to be missing, or it would run as an instruction.
  const uint32_t reference = operand != 0 ? operand : run.next_word();
  FieldDesc* field = code_ref_field(run.block, reference);
  ScriptValue& s = run.push();
  s.literal = 0;
  if (!field) {
    vm_value_set_null(&s, kTypeText);
    return {};
  }
  s.type = field_value_type(field);
  // The collation is bits 16 to 23 of the field's flags.
  s.collation = static_cast<int32_t>((field->flags >> 16) & 0xFF);
  // The slot is filled in place (always, a null included): a text borrows
  // the record's bytes.
  return field_get_value_ex(field, run.record, run.which, &run.slot(run.top - 1).value);
}

// Arranges the frame of a called function. The caller has reserved five slots below the arguments
// and call_function has put four links above them; the links move down to base - 4 and the result
// takes base. With 2 arguments and top 11, base is 4, the links go from 7..10 to 0..3, the
// arguments lie at 5 and 6, and locals start at 7.
Err function_entry(VmRun& run, uint32_t arguments) {
  if (run.top < uint64_t{arguments} + 9) return malformed();
  const uint32_t base = run.top - arguments - 5;
  // The reserved slots are overwritten without a release, which suits the null Booleans that
  // kReserve pushes.
  for (uint32_t i = 0; i < 4; ++i) vm_slot_move(&run.slot(base - 4 + i), &run.slot(run.top - 4 + i));
  run.top -= 4;
  run.base = base;
  // Text arguments become the function's own, so they no longer lean on bytes held elsewhere.
  for (uint32_t i = 1; i <= arguments; ++i) QB_TRY(vm_value_own_text(&run.slot(base + i)));
  ScriptValue& result = run.slot(base);
  result.type = kTypeBoolean;
  result.collation = 0;
  result.literal = 0;
  result.value.word = kBoolNull;
  const uint32_t locals = run.next_word();
  // This may move the stack, so `result` is not valid from here on.
  QB_TRY(vm_grow(run, locals));
  for (uint32_t i = 0; i < locals; ++i) push_maybe(run);
  return {};
}

// Undoes function_entry and call_function. An operand other than 0 leaves the result on the
// caller's stack; 0 drops it.
Err function_return(VmRun& run, uint32_t operand) {
  const uint32_t base = run.base;
  if (base < 4 || base >= run.top) return malformed();
  // All four links are read before anything moves, because the result is about to be written over
  // the first of them.
  auto* caller = static_cast<CodeBlock*>(run.slot(base - 4).value.object);
  const int32_t offset = run.slot(base - 3).value.word;
  const uint32_t caller_base = static_cast<uint32_t>(run.slot(base - 2).value.word);
  const uint32_t caller_mark = static_cast<uint32_t>(run.slot(base - 1).value.word);
  // The workspace goes back to its state at the call before the result is placed there, so what
  // the result takes counts as the caller's and outlives the function's own use.
  run.root->workspace_used = run.mark;
  ScriptValue& result = run.slot(base);
  Err e = vm_value_to_workspace(run.root, &result);
  // Removes arguments and locals, which leaves the result on top.
  Err popped = pop_slots(run, run.top - base - 1);
  if (!e) e = popped;
  if (operand != 0) {
    // The result lands in the lowest reserved slot, so the caller sees the five slots and the
    // arguments replaced by one value.
    vm_slot_move(&run.slot(base - 4), &result);
    run.top = base - 3;
  } else {
    e = vm_slot_release(&result, std::move(e));
    run.top = base - 4;
  }
  // The caller's state is restored even when e holds an error, so catch_error starts from the
  // caller's frame.
  run.block = caller;
  // The return position was saved in bytes, four to a code word.
  run.pc = static_cast<uint32_t>(offset) / 4;
  run.mark = caller_mark;
  run.base = caller_base;
  return e;
}

Err call_function(VmRun& run, uint32_t operand) {
  const uint32_t reference = operand != 0 ? operand : run.next_word();
  CodeBlock* callee = code_ref_function(run.block, reference);
  if (!callee) return internal_fault("A call of a missing function");
  // Four links follow, and the room run_loop ensures before an instruction is not counted on for
  // them.
  QB_TRY(vm_grow(run, 4));
  push_link_object(run, run.block);
  // pc already stands after the call and its reference word, so this is where the caller resumes.
  push_link(run, static_cast<int32_t>(run.pc * 4));
  push_link(run, static_cast<int32_t>(run.base));
  push_link(run, static_cast<int32_t>(run.mark));
  // Taken after the old mark was saved; function_return resets the workspace to this level.
  run.mark = run.root->workspace_used;
  run.block = callee;
  // The links are still above the arguments here; the callee's kFunctionEntry moves them into
  // place.
  run.pc = 0;
  return {};
}

Err statement_end(VmRun& run) {
  // Looks down for the mark, since a statement may leave values above it. Without a mark nothing
  // is popped and the workspace is left alone.
  uint32_t m = run.top;
  while (m > 0 && run.slot(m - 1).type != kSlotStatement) --m;
  if (m == 0) return {};
  Err e = pop_slots(run, run.top - m);
  run.root->workspace_used = run.mark;
  --run.top;  // the mark itself
  return e;
}

// A Try frame is five slots: the mark, then block, handler position, base and workspace mark.
// catch_error reads them as m + 1 to m + 4, so both must change together.
Err push_try(VmRun& run, uint32_t word) {
  // The distance counts from the word after the Try instruction, as for jumps.
  const int64_t handler = int64_t{run.pc} + instr_signed_operand(word);
  QB_TRY(vm_grow(run, 5));
  push_mark(run, kSlotTry);
  push_link_object(run, run.block);
  push_link(run, static_cast<int32_t>(handler));
  push_link(run, static_cast<int32_t>(run.base));
  push_link(run, static_cast<int32_t>(run.mark));
  return {};
}

// After a failed instruction: the nearest Try frame takes over, or none.
bool catch_error(VmRun& run, Err* error) {
  // The search covers the whole stack, not just the current function, so an error inside a called
  // function reaches a Try of its caller.
  uint32_t m = run.top;
  while (m > 0 && run.slot(m - 1).type != kSlotTry) --m;
  // m is one above the mark here, so the test asks for all four links of the frame. A frame cut
  // short counts as none.
  if (m == 0 || m + 4 > run.top) return false;
  --m;
  // The frame is read before the slots are popped, because popping discards it.
  run.block = static_cast<CodeBlock*>(run.slot(m + 1).value.object);
  run.pc = static_cast<uint32_t>(run.slot(m + 2).value.word);
  run.base = static_cast<uint32_t>(run.slot(m + 3).value.word);
  run.mark = static_cast<uint32_t>(run.slot(m + 4).value.word);
  run.last_error = *error;
  *error = Err();
  // Pops the frame too, so a second error in the handler goes to an outer Try. Errors met while
  // unwinding are dropped in favour of the one being handled.
  pop_slots(run, run.top - m).ignore();
  return true;
}

// Class 29: the property Querydef_KeepIndex, read (the Boolean before the
// call is 0) or assigned (1: the value lies below it).
Err method_call(VmRun& run, uint32_t operand) {
  const bool with_argument = run.top_slot(1).value.word != 0;
  // The stack holds the object, then the value if one is assigned, then the flag; operands_present
  // has vouched for only two of them.
  const uint32_t taken = with_argument ? 3 : 2;
  if (run.top < taken) return malformed();
  ScriptValue& object = run.slot(run.top - taken);
  ScriptValue* argument = with_argument ? &run.top_slot(2) : nullptr;
  if (vm_value_is_null(object)) return err_make(1, "ErNullObject");
  if (operand != 104) return malformed();
  ScriptValue result;
  QB_TRY(querydef_keep_index(run, &object, argument, &result));
  // The flag and the argument go; the object goes too, or makes room for
  // the result.
  QB_TRY(run.pop());
  // An assignment leaves nothing on the stack; a read leaves its result where the object was.
  if (with_argument) {
    QB_TRY(run.pop());
    return run.pop();
  }
  QB_TRY(vm_slot_release(&object, Err()));
  vm_slot_move(&object, &result);
  return {};
}

Err binary(VmRun& run, uint32_t operand) {
  // Checked first because the operand indexes kOperatorMasks below.
  if (operand >= kBinaryOperators) return malformed();
  ScriptValue& left = run.top_slot(2);
  ScriptValue& right = run.top_slot(1);
  // Integers of the arithmetic operators and comparisons first: the
  // common case of formulas and loops.
  if (left.type == kTypeInteger && right.type == kTypeInteger && left.value.word != kIntNull &&
      right.value.word != kIntNull) {
    // In 64 bits no sum, difference or product of two 32-bit words can overflow, so the range test
    // sees the true result.
    const int64_t a = left.value.word, b = right.value.word;
    int64_t n;
    switch (operand) {
      case op::kAdd: n = a + b; break;
      case op::kSubtract: n = a - b; break;
      case op::kMultiply: n = a * b; break;
      default: goto general;
    }
    // A result an Integer cannot hold is the operator's overflow error.
    if (n <= INT32_MIN || n >= kIntDeleted) goto general;
    left.value.word = static_cast<int32_t>(n);
    left.literal = 0;
    // An Integer holds nothing to release, so lowering the top is enough.
    --run.top;
    return {};
  }
general:
  // A day count added to a Date, or taken off it, goes as it stands: no
  // conversion through text on every record.
  if ((operand == op::kAdd || operand == op::kSubtract) && left.type == kTypeDate &&
      (right.type == kTypeInteger || right.type == kTypeReal)) {
    QB_TRY(vm_binary(run.root, operand, &left, &right));
    return run.pop();
  }
  // The mask tells which types the operator takes. The result replaces the left operand, and the
  // right one is popped.
  QB_TRY(vm_convert(run.root, &left, &right, kOperatorMasks[operand]));
  QB_TRY(vm_binary(run.root, operand, &left, &right));
  return run.pop();
}

// Whether the stack holds what the instruction takes from it.
bool operands_present(const VmRun& run, uint32_t word) {
  // Variable positions are added in 64 bits, so a large operand cannot wrap around and look valid.
  const uint32_t operand = instr_operand(word);
  switch (instr_class(word)) {
    case ic::kUnary:
    case ic::kJumpIfNot: return run.top >= 1;
    case ic::kBinary: return run.top >= 2;
    case ic::kPushVariable: return run.base + uint64_t{operand} < run.top;
    // The variable must lie below the value being stored: with base 0 and top 3, operands 0 and 1
    // pass, while 2 is the value itself. Testing the height first keeps top - 1 from wrapping.
    case ic::kStoreVariable: return run.top >= 1 && run.base + uint64_t{operand} < run.top - 1;
    case ic::kForAdvance:
    // The same rule with two slots on top, the limit and the step.
    case ic::kForTest: return run.top >= 2 && run.base + uint64_t{operand} < run.top - 2;
    case ic::kDrop:
    case ic::kLeaveSection: return operand <= run.top;
    case ic::kMethod29: return run.top >= 2;
    default: return true;
  }
}

Err execute(VmRun& run, uint32_t word) {
  const uint32_t operand = instr_operand(word);
  if (!operands_present(run, word)) return malformed();
  switch (instr_class(word)) {
    case ic::kBinary: return binary(run, operand);
    case ic::kUnary: return vm_unary(run.root, operand, &run.top_slot());
    case ic::kBareText:
    case ic::kQuotedText: push_text_literal(run, operand != 0 ? operand : run.next_word()); return {};
    case ic::kBoolean: push_literal(run, kTypeBoolean).value.word = static_cast<int32_t>(operand); return {};
    case ic::kInteger: push_literal(run, kTypeInteger).value.word = static_cast<int32_t>(run.next_word()); return {};
    case ic::kShortInteger: push_literal(run, kTypeInteger).value.word = instr_signed_operand(word); return {};
    case ic::kReal: {
      // The low half comes first in the code.
      const uint64_t low = run.next_word(), high = run.next_word();
      const uint64_t bits = low | (high << 32);
      std::memcpy(&push_literal(run, kTypeReal).value.real, &bits, sizeof bits);
      return {};
    }
    case ic::kInterval:
      for (int32_t& part : push_literal(run, kTypeInterval).value.interval.part)
        part = static_cast<int32_t>(run.next_word());
      return {};
    case ic::kDate: {
      DateValue& date = push_literal(run, kTypeDate).value.date;
      date.year = static_cast<int32_t>(run.next_word());
      date.packed = run.next_word();
      return {};
    }
    case ic::kField: return push_field(run, operand);
    case ic::kBuiltin: return vm_call_builtin(run, operand);
    case ic::kJumpIfNot: {
      ScriptValue& c = run.top_slot();
      if (c.type != kTypeBoolean) return err_make(1, "ErExpr2");
      // A null Boolean is not yes, so it jumps just as a false one does.
      const bool yes = c.value.word == 1;
      --run.top;
      // pc is already past this word, so a distance of 0 goes on with the next instruction.
      if (!yes) run.pc = static_cast<uint32_t>(static_cast<int64_t>(run.pc) + instr_signed_operand(word));
      return {};
    }
    case ic::kJump:
      run.pc = static_cast<uint32_t>(static_cast<int64_t>(run.pc) + instr_signed_operand(word));
      return {};
    case ic::kPushVariable: return push_variable(run, operand);
    case ic::kStoreVariable: return store_variable(run, operand);
    case ic::kEnterSection:
      // The old base lies just below the section's variables, and base moves to the first of them.
      // kLeaveSection relies on this: once it has popped the variables, the top slot is the saved
      // base.
      push_link(run, static_cast<int32_t>(run.base));
      run.base = run.top;
      QB_TRY(vm_grow(run, operand));
      for (uint32_t i = 0; i < operand; ++i) push_maybe(run);
      return {};
    case ic::kLeaveSection: {
      Err e = pop_slots(run, operand);
      // pop_slots may have emptied the stack, and then there is no saved base to read.
      if (run.top == 0) return e;
      run.base = static_cast<uint32_t>(run.top_slot().value.word);
      --run.top;
      return e;
    }
    case ic::kForAdvance: return for_step(run, operand);
    case ic::kForTest: return for_test(run, operand);
    case ic::kDrop: return pop_slots(run, operand);
    case ic::kReserve:
      QB_TRY(vm_grow(run, operand));
      for (uint32_t i = 0; i < operand; ++i) push_maybe(run);
      return {};
    case ic::kFunctionEntry: return function_entry(run, operand);
    case ic::kReturn: return function_return(run, operand);
    case ic::kCallFunction: return call_function(run, operand);
    case ic::kStatementStart: push_mark(run, kSlotStatement); return {};
    case ic::kStatementEnd: return statement_end(run);
    case ic::kCommand: return vm_statement(run, operand);
    case ic::kTry: return push_try(run, word);
    case ic::kMethod29: return method_call(run, operand);
    default: return {};  // classes 30 and 31 do nothing
  }
}

// The instructions that formulas and loops over Integers run most, done
// at once when their operands allow (no conversion, nothing to release);
// false leaves the instruction to execute().
inline bool fast_path(VmRun& run, uint32_t word) {
  // A refusal must leave the run as it was, because execute() then carries out the same
  // instruction from the start. The cases test before they write; the field case takes its push
  // back.
  const uint32_t operand = instr_operand(word);
  switch (instr_class(word)) {
    case ic::kShortInteger: push_literal(run, kTypeInteger).value.word = instr_signed_operand(word); return true;
    case ic::kPushVariable: {
      if (run.base + uint64_t{operand} >= run.top) return false;
      const ScriptValue& variable = run.slot(run.base + operand);
      // Texts and objects need borrowing or a reference, which push_variable does; other values
      // are copied as they are.
      if (vm_is_text(variable) || field_type_is_object(variable.type)) return false;
      ScriptValue& s = run.push();
      vm_slot_move(&s, &variable);
      s.literal = 0;
      return true;
    }
    case ic::kStoreVariable: {
      if (run.top < 1 || run.base + uint64_t{operand} >= run.top - 1) return false;
      ScriptValue& value = run.top_slot();
      ScriptValue& variable = run.slot(run.base + operand);
      // Either side being a text or an object would call for a copy or a release, so both are
      // tested.
      if (vm_is_text(value) || field_type_is_object(value.type) || vm_is_text(variable) ||
          field_type_is_object(variable.type))
        return false;
      vm_slot_move(&variable, &value);
      variable.literal = 0;
      --run.top;
      return true;
    }
    case ic::kBinary: {
      if (run.top < 2) return false;
      ScriptValue& left = run.top_slot(2);
      const ScriptValue& right = run.top_slot(1);
      // Relies on the codes from kMultiply to kSubtract being just the four arithmetic operators:
      // the selection below takes whatever is left as subtraction.
      if (left.type == kTypeReal && right.type == kTypeReal && operand >= op::kMultiply &&
          operand <= op::kSubtract) {
        const double x = left.value.real, y = right.value.real;
        // A division by zero is refused by the operator itself.
        if (x == real_null() || y == real_null() || (operand == op::kDivide && y == 0)) return false;
        const double z = operand == op::kMultiply ? x * y : operand == op::kDivide ? x / y
                         : operand == op::kAdd    ? x + y
                                                  : x - y;
        // An overflow is reported by the operator itself.
        if (std::isinf(z)) return false;
        left.value.real = vm_real_result(z);
        left.literal = 0;
        left.collation = 0;
        --run.top;
        return true;
      }
      if (left.type != kTypeInteger || right.type != kTypeInteger || left.value.word == kIntNull ||
          right.value.word == kIntNull)
        return false;
      const int32_t a = left.value.word, b = right.value.word;
      // Worked out for every operator but used only by add, subtract and multiply; in 64 bits it
      // cannot overflow.
      const int64_t wide = operand == op::kAdd        ? int64_t{a} + b
                           : operand == op::kSubtract ? int64_t{a} - b
                                                      : int64_t{a} * b;
      switch (operand) {
        case op::kAdd:
        case op::kSubtract:
        case op::kMultiply:
          // A result an Integer cannot hold is the operator's overflow error.
          if (wide <= INT32_MIN || wide >= kIntDeleted) return false;
          left.value.word = static_cast<int32_t>(wide);
          break;
        case op::kDiv:
        case op::kMod:
          // INT32_MIN / -1 does not fit in 32 bits and is undefined in C++, as is division by 0,
          // so both are left to the operator.
          if (b == 0 || (a == INT32_MIN && b == -1)) return false;
          // Truncates toward zero, and the remainder follows the left operand: -7 and 2 give -3
          // and -1.
          left.value.word = operand == op::kDiv ? a / b : a % b;
          break;
        case op::kLess: left.type = kTypeBoolean, left.value.word = a < b; break;
        case op::kLessEqual: left.type = kTypeBoolean, left.value.word = a <= b; break;
        case op::kEqual: left.type = kTypeBoolean, left.value.word = a == b; break;
        case op::kNotEqual: left.type = kTypeBoolean, left.value.word = a != b; break;
        case op::kGreaterEqual: left.type = kTypeBoolean, left.value.word = a >= b; break;
        case op::kGreater: left.type = kTypeBoolean, left.value.word = a > b; break;
        default: return false;
      }
      left.literal = 0;
      left.collation = 0;
      --run.top;
      return true;
    }
    case ic::kForAdvance: {
      if (run.top < 2 || run.base + uint64_t{operand} >= run.top - 2) return false;
      ScriptValue& variable = run.slot(run.base + operand);
      const ScriptValue& step = run.top_slot(1);
      if (variable.type != kTypeInteger || step.type != kTypeInteger || variable.value.word == kIntNull ||
          step.value.word == kIntNull)
        return false;
      variable.value.word =
          static_cast<int32_t>(static_cast<uint32_t>(variable.value.word) + static_cast<uint32_t>(step.value.word));
      variable.literal = 0;
      return true;
    }
    case ic::kForTest: {
      if (run.top < 2 || run.base + uint64_t{operand} >= run.top - 2) return false;
      const ScriptValue& variable = run.slot(run.base + operand);
      const ScriptValue& limit = run.top_slot(2);
      const ScriptValue& step = run.top_slot(1);
      // A null step is refused so that for_test can put the default in its slot. A null variable
      // or limit is settled here as passed.
      if (variable.type != kTypeInteger || limit.type != kTypeInteger || step.type != kTypeInteger ||
          step.value.word == kIntNull)
        return false;
      bool passed = true;
      if (variable.value.word != kIntNull && limit.value.word != kIntNull) {
        // The order is -1, 0 or 1. Counting down by 2 with limit 5, variable 3 gives -1, which
        // matches the step's direction, so the loop is over.
        const int order = (variable.value.word > limit.value.word) - (variable.value.word < limit.value.word);
        passed = order == (step.value.word < 0 ? -1 : 1);
      }
      ScriptValue& result = run.push();
      result.type = kTypeBoolean;
      result.collation = 0;
      result.literal = 0;
      result.value.word = passed ? 1 : 0;
      return true;
    }
    case ic::kJumpIfNot: {
      if (run.top < 1 || run.top_slot().type != kTypeBoolean) return false;
      const bool yes = run.top_slot().value.word == 1;
      --run.top;
      if (!yes) run.pc = static_cast<uint32_t>(static_cast<int64_t>(run.pc) + instr_signed_operand(word));
      return true;
    }
    case ic::kJump:
      run.pc = static_cast<uint32_t>(static_cast<int64_t>(run.pc) + instr_signed_operand(word));
      return true;
    case ic::kUnary:
      // An Integer made a Real, as formulas that mix them do.
      if (operand == (static_cast<uint32_t>(kTypeReal) << 8 | op::kConvert) && run.top >= 1 &&
          run.top_slot().type == kTypeInteger) {
        ScriptValue& v = run.top_slot();
        // The null of one type becomes the null of the other; a plain cast would turn it into an
        // ordinary number.
        v.value.real = v.value.word == kIntNull ? real_null() : static_cast<double>(v.value.word);
        v.type = kTypeReal;
        return true;
      }
      return false;
    case ic::kField: {
      // A stored field of the record, read in place; anything else (a
      // formula, an edit, a query's field) takes push_field.
      // The compiler puts the reference in the word after the
      // instruction (an operand of 0); it is taken only when the value is.
      if (!run.record) return false;
      uint32_t reference = operand;
      if (reference == 0) {
        // The reference is only looked at here. pc moves on after success, because push_field
        // reads the same word itself when this case refuses.
        if (run.pc >= code_word_count(run.block)) return false;
        reference = code_words(run.block)[run.pc];
      }
      FieldDesc* field = code_ref_field(run.block, reference);
      if (!field) return false;
      ScriptValue& s = run.push();
      // The value is written straight into the new slot; when it cannot be, lowering the top takes
      // the slot back.
      if (!field_get_plain_value(field, run.record, run.which, &s.value)) {
        --run.top;
        return false;
      }
      if (operand == 0) ++run.pc;
      s.type = field_value_type(field);
      s.collation = static_cast<int32_t>((field->flags >> 16) & 0xFF);
      s.literal = 0;
      return true;
    }
    case ic::kStatementStart: push_mark(run, kSlotStatement); return true;
    case ic::kStatementEnd:
      // With the mark on top the statement left nothing to release; otherwise statement_end
      // unwinds to it.
      if (run.top < 1 || run.top_slot().type != kSlotStatement) return false;
      --run.top;
      run.root->workspace_used = run.mark;
      return true;
    default: return false;
  }
}

// The loop of a run over the block set up in `run`.
Err run_loop(VmRun& run) {
  Err error;
  uint32_t counter = 0;
  // The current code, re-read after every instruction that may change it.
  const uint32_t* code = code_words(run.block);
  uint32_t end = code_word_count(run.block);
  while (run.pc < end) {
    // Looks at the poll only once in 256 instructions, so the test and the clock cost little in
    // tight loops.
    if ((++counter & 255) == 0 && polling_on(run)) {
      const uint32_t now = clock_tick_ms();
      if (now - run.last_poll >= vm_poll_interval_ms) {
        error = request_escape_poll(script_host().busy_percent ? script_host().busy_percent() : 0);
        run.last_poll = now;
        // An Escape can be caught by a Try like any other error. The handler may lie in another
        // block, so the code is fetched again and the loop condition checked before the next word.
        if (error && !catch_error(run, &error)) break;
        code = code_words(run.block);
        end = code_word_count(run.block);
        continue;
      }
    }
    // Ensures a free slot before each instruction, which is why single pushes elsewhere do not
    // check. A failure to grow ends the run without being offered to a Try.
    if (run.top >= run.capacity && (error = vm_grow(run, kStackSpare))) break;
    const uint32_t word = code[run.pc++];
    // No case of fast_path changes the block, so `code` and `end` stay valid. A case that did
    // would have to refuse or have them read again.
    if (fast_path(run, word)) continue;
    error = execute(run, word);
    if (error && !catch_error(run, &error)) break;
    code = code_words(run.block);
    end = code_word_count(run.block);
  }
  return error;
}

}  // namespace

// Makes room for `extra` more slots. On failure the old stack is still in place and unchanged.
Err vm_grow(VmRun& run, uint32_t extra) {
  const uint64_t wanted = uint64_t{run.top} + extra;
  // Strictly below, so at least one slot remains free after the extra ones are used.
  if (wanted < run.capacity) return {};
  uint64_t capacity = run.capacity;
  while (capacity <= wanted) capacity += capacity / 2 > kStackStep ? capacity / 2 : kStackStep;
  if (capacity > kMaxStackSlots) return err_make(1, "flex2");
  // kStackSpare slots are allocated beyond the stated capacity, and `old_bytes` counts them in the
  // old array as well.
  const size_t bytes = static_cast<size_t>(capacity + kStackSpare) * sizeof(ScriptValue);
  auto* fresh = static_cast<ScriptValue*>(std::malloc(bytes));
  if (!fresh) return err_make(1, "flex2");
  ScriptValue* const old = run.stack;
  const auto* old_begin = reinterpret_cast<const char*>(old);
  const size_t old_bytes = static_cast<size_t>(run.capacity + kStackSpare) * sizeof(ScriptValue);
  // The slots change place as raw bytes, so the old array is later freed without releasing its
  // values; the new one has taken them over.
  std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(old), run.top * sizeof(ScriptValue));
  // Texts that borrow from a slot of the old array borrow from the same
  // slot of the new one.
  for (uint32_t i = 0; i < run.top; ++i) {
    ScriptValue& s = fresh[i];
    if (!vm_is_text(s) || s.value.text.owns()) continue;
    // An anchor inside the old array keeps its distance from the start: one at byte 80 is pointed
    // to byte 80 of the new array. Anchors elsewhere, such as a block's literals, stay as they
    // are.
    const auto* anchor = reinterpret_cast<const char*>(s.value.text.anchor_ref());
    if (anchor >= old_begin && anchor < old_begin + old_bytes)
      s.value.text.set_borrow(reinterpret_cast<FlexAnchor*>(reinterpret_cast<char*>(fresh) + (anchor - old_begin)));
  }
  // The first array is part of the VmRun itself and must not be freed.
  if (static_cast<void*>(old) != static_cast<void*>(run.local)) std::free(old);
  run.stack = fresh;
  run.capacity = static_cast<uint32_t>(capacity);
  return {};
}

// Runs a block for its value, or only for its effects when `value_out` is null. In the first case
// exactly one slot must remain, in the second none; anything else is an error.
Err search_evaluate2(CodeBlock* block, ScriptContext* context, FieldDesc* field, RecordBuffer* record, int which,
                     FieldType* type_out, TypedValue* value_out) {
  // Empty code has an empty text as its value.
  if (value_out && (!block || block->code_length == 0)) {
    value_init_text(value_out);
    value_out->text.content_type = kContentText;
    if (type_out) *type_out = kTypeText;
    return {};
  }
  if (!block) return {};
  VmRun run;
  // An error here skips the run but still goes through the cleanup below.
  Err error = block->link_count ? code_release_links(block, Err()) : Err();
  run.root = run.block = block;
  run.stack = reinterpret_cast<ScriptValue*>(run.local);
  run.capacity = kStackStep;
  run.context = context;
  run.field = field;
  run.record = record;
  run.which = which;
  // The clock is read only when the run is to poll.
  if (polling_on(run)) run.last_poll = clock_tick_ms();
  if (!error) error = run_loop(run);
  if (!error) {
    if (value_out) {
      if (run.top != 1) {
        error = err_make(1, "ErExpr");
      } else {
        ScriptValue& result = run.slot(0);
        if (type_out) *type_out = result.type;
        // A number is copied as its type holds it: the whole value would
        // wait for the narrower store that made it.
        if (result.type == kTypeInteger || result.type == kTypeBoolean)
          value_out->word = result.value.word;
        else if (result.type == kTypeReal)
          value_out->real = result.value.real;
        else
          std::memcpy(static_cast<void*>(value_out), static_cast<const void*>(&result.value), sizeof(TypedValue));
        // The value now belongs to the caller, so the top is lowered without a release and the
        // cleanup loop does not pop it.
        run.top = 0;
      }
    } else if (run.top != 0) {
      error = err_make(1, "ErExpr0", static_cast<int>(run.top));
    }
  }
  while (run.top > 0) run.pop().ignore();
  if (polling_on(run)) {
    // An error from this last poll is reported only when the run itself had none.
    Err ended = request_escape_poll(101);
    if (!error) error = ended;
  }
  if (static_cast<void*>(run.stack) != static_cast<void*>(run.local)) std::free(run.stack);
  return error;
}
