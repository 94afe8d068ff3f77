// The state of one run of the interpreter, shared by the files that carry
// out its instructions (interpreter.cpp, vm_functions.cpp,
// vm_statements.cpp).  Nothing outside the interpreter sees it.
//
// The value stack is one array of slots.  It starts in the run's own
// storage and moves to the heap when it grows; a text that borrows from a
// slot of the stack (a pushed copy of a variable) is rebased when it moves,
// so no borrow is left dangling.  The program counter is a word index into
// the current block's code, so the code may move too.
#pragma once

#include <cstdint>

#include "host/base/error.h"
#include "language/compiler/code_block.h"
#include "language/vm/interpreter.h"
#include "language/scripts/script_value.h"

inline constexpr uint32_t kStackStep = 64;   // slots the stack starts with, and grows by at least
inline constexpr uint32_t kStackSpare = 4;   // slots beyond the capacity for one instruction's pushes

struct VmRun {
  VmRun() = default;
  VmRun(const VmRun&) = delete;
  VmRun& operator=(const VmRun&) = delete;

  CodeBlock* root = nullptr;   // the block given: its workspace holds the run's texts
  CodeBlock* block = nullptr;  // the block being run
  uint32_t pc = 0;             // word index of the next instruction
  ScriptValue* stack = nullptr;
  uint32_t capacity = 0;       // slots before growth is due (kStackSpare more exist)
  uint32_t top = 0;            // slots in use
  uint32_t base = 0;           // frame base
  uint32_t mark = 0;           // workspace mark of the running function
  ScriptContext* context = nullptr;
  FieldDesc* field = nullptr;
  RecordBuffer* record = nullptr;
  int which = 0;
  uint32_t last_poll = 0;
  Err last_error;              // the error a Try handler caught last (GetError)

  ScriptValue& slot(uint32_t i) { return stack[i]; }
  ScriptValue& top_slot(uint32_t from_top = 1) { return stack[top - from_top]; }
  // A new slot on the top (room for kStackSpare pushes is always there).
  ScriptValue& push() { return stack[top++]; }
  // Releases and drops the top slot.
  Err pop(Err pending = Err()) {
    ScriptValue& s = stack[--top];
    if (!vm_is_text(s) && !field_type_is_object(s.type)) return pending;
    if (vm_is_text(s) && !s.value.text.owns()) {
      // A borrowed text frees nothing: the slot is left as a release leaves it.
      s.type = kTypeBoolean;
      s.value.word = kBoolNull;
      return pending;
    }
    return vm_slot_release(&s, std::move(pending));
  }

  // The next code word (data of the current instruction), 0 past the end.
  uint32_t next_word() {
    const uint32_t w = pc < code_word_count(block) ? code_words(block)[pc] : 0;
    ++pc;
    return w;
  }

  alignas(ScriptValue) unsigned char local[sizeof(ScriptValue) * (kStackStep + kStackSpare)];
};

// Makes room for `extra` more slots beyond the top.  "flex2" past
// kMaxStackSlots or when memory runs out.
Err vm_grow(VmRun& run, uint32_t extra);

// Instruction class 11: the built-in function of that number.
Err vm_call_builtin(VmRun& run, uint32_t number);
// Instruction class 27: the statement of that operand.
Err vm_statement(VmRun& run, uint32_t operand);
