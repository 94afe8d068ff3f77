// The aggregates over their operands, numbers 29-34: Median, Sum, Count,
// Average, Min, Max.  Two code words follow the instruction: the number of
// operands n and the type t they are all converted to.  The work is done in
// the first operand's slot, so that a text total never borrows from a slot
// that is dropped.
#include <algorithm>
#include <vector>

#include "language/keywords/keywords.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_operators.h"
#include "storage/records/record_buffer.h"
#include "storage/cursors/record_cursor.h"

namespace {

enum : uint32_t { kMedian = 29, kSum, kCount, kAverage, kMin, kMax };

void swap_slots(ScriptValue* a, ScriptValue* b) {
  if (a == b) return;
  ScriptValue t;
  vm_slot_move(&t, a);
  vm_slot_move(a, b);
  vm_slot_move(b, &t);
}

// Count of no operands: the records of the run's cursor.
Err count_records(VmRun& run) {
  int32_t count = 0;
  if (run.record && run.record->owner) {
    int32_t position = 0;
    uint32_t flags = 0;
    QB_TRY(cursor_get_position(run.record->owner, &position, &count, nullptr, &flags));
  }
  ScriptValue& s = run.push();
  s.collation = 0;
  vm_set_integer(&s, count);
  return {};
}

// Sorts the slots with vm_compare (nulls last, being the largest values)
// and leaves the median in the first.
Err median(VmRun& run, ScriptValue* v, uint32_t n, FieldType t) {
  // Slots move by their bytes: sorted as indices, then laid out again.
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return vm_compare(run.root, &v[a], &v[b]) < 0; });
  std::vector<unsigned char> bytes(sizeof(ScriptValue) * n);
  auto* held = reinterpret_cast<ScriptValue*>(bytes.data());
  for (uint32_t i = 0; i < n; ++i) vm_slot_move(&held[i], &v[order[i]]);
  for (uint32_t i = 0; i < n; ++i) vm_slot_move(&v[i], &held[i]);
  uint32_t m = n;
  while (m > 1 && vm_value_is_null(v[m - 1])) --m;
  if (m >= 2 && m % 2 == 0 && (t == kTypeInteger || t == kTypeReal)) {
    const double a = vm_as_real(v[m / 2 - 1]), b = vm_as_real(v[m / 2]);
    QB_TRY(vm_slot_release(&v[0], Err()));
    vm_set_real(&v[0], (a == real_null() || b == real_null()) ? real_null() : vm_real_result((a + b) / 2));
    return {};
  }
  swap_slots(&v[0], &v[(m + 1) / 2 - 1]);
  return {};
}

}  // namespace

Err vm_aggregate(VmRun& run, uint32_t number) {
  const uint32_t n = run.next_word();
  const auto t = static_cast<FieldType>(run.next_word());
  if (number == kCount && n == 0) return count_records(run);
  if (n == 0 || n > run.top) return err_make(1, "ErVmStack");
  ScriptValue* v = &run.slot(run.top - n);
  if (number != kCount)
    for (uint32_t i = 0; i < n; ++i) QB_TRY(vm_convert(run.root, &v[i], nullptr, type_bit(t)));
  if (number == kMedian) {
    QB_TRY(median(run, v, n, t));
  } else if (number == kCount) {
    int32_t count = 0;
    for (uint32_t i = 0; i < n; ++i) count += !vm_value_is_null(v[i]);
    QB_TRY(vm_slot_release(&v[0], Err()));
    vm_set_integer(&v[0], count);
  } else {
    // The accumulator is the first slot: a null one takes the next
    // operand that is not null by a swap.
    int32_t count = vm_value_is_null(v[0]) ? 0 : 1;
    for (uint32_t i = 1; i < n; ++i) {
      if (vm_value_is_null(v[i])) continue;
      ++count;
      if (vm_value_is_null(v[0])) {
        swap_slots(&v[0], &v[i]);
      } else if (number == kSum || number == kAverage) {
        QB_TRY(vm_binary(run.root, op::kAdd, &v[0], &v[i]));
      } else {
        const int order = vm_compare(run.root, &v[i], &v[0]);
        if ((number == kMin && order < 0) || (number == kMax && order > 0)) swap_slots(&v[0], &v[i]);
      }
    }
    if (number == kAverage && count > 0 && !vm_value_is_null(v[0])) {
      ScriptValue divisor;
      divisor.collation = 0;
      vm_set_integer(&divisor, count);
      QB_TRY(vm_binary(run.root, op::kDivide, &v[0], &divisor));
    }
  }
  v[0].literal = 0;
  return vm_drop(run, n - 1);
}
