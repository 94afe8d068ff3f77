/*
 * Changes script values from one type to another, singly or as a pair. Both entry points rest on
 * cast(), which tries the direct routes first and falls back to parsing the value's text form.
 * value_cast lets it release what the slot owned. vm_convert_other runs it on byte copies with
 * release off, and only once a target suits does it release what the originals held and move the
 * copies in.
 */
#include "language/vm/vm_convert.h"

#include "fields/value_text.h"
#include "host/text/territory.h"
#include "language/vm/vm_workspace.h"

namespace {

constexpr uint32_t kDateBit = 1u << kTypeDate;
constexpr uint32_t kIntervalBit = 1u << kTypeInterval;
// Date and Interval targets pair with the other slot by their own rule
// under these bits.
constexpr uint32_t kDatePairing = kMaskDateInterval | kMaskDateDate | kDateBit | kIntervalBit;
constexpr uint32_t kDatePairingWithDate = kMaskDateDate | kDateBit | kIntervalBit;

// The order decides the result: for Integer 3 and Real 2.0 under a mask with both bits, Integer is
// tried first and both slots end as Integers.
const FieldType kTargets[] = {kTypeInteger, kTypeReal, kTypeBoolean, kTypeInterval,
                              kTypeDate,    kTypeText, kTypeGraphic, kTypeFile};

// Reads the value's text form as the target type.  With `release` a block
// the value owned is freed (a copy being tried leaves that to its caller).
Err cast_through_text(CodeBlock* block, ScriptValue* v, FieldType target, bool release) {
  FlexAnchor* anchor = nullptr;
  uint32_t offset = 0, content = kContentText;
  int32_t length = 0;
  if (vm_is_text(*v)) {
    anchor = v->value.text.anchor_ref();
    offset = v->value.text.offset;
    length = v->value.text.length;
    content = v->value.text.content_type;
  } else {
    FlexAnchor* shown = nullptr;
    uint32_t shown_offset = 0;
    QB_TRY(value_format(v->type, v->value, territory_current(), nullptr, nullptr, &content, &shown, &shown_offset,
                        &length));
    // The display buffer is shared: the text is kept in the workspace.
    ScriptValue text;
    QB_TRY(vm_workspace_text(block, &text, content, shown, shown_offset, static_cast<uint32_t>(length), false,
                             false));
    anchor = &block->workspace;
    offset = text.value.text.offset;
  }
  TypedValue out;
  value_init_text(&out);
  // Parsed into a separate value, so that a failure returns with the slot as it was.
  QB_TRY(value_parse(target, &out, territory_current(), nullptr, content, anchor, offset, length));
  // The old block goes only after the parse, which may have been reading from it.
  if (release && vm_is_text(*v) && v->value.text.owns()) value_free_text(&v->value, Err()).ignore();
  std::memcpy(static_cast<void*>(&v->value), &out, sizeof out);
  v->type = target;
  return {};
}

Err cast(CodeBlock* block, ScriptValue* v, FieldType target, bool release) {
  if (v->type == target) return {};
  if (field_type_is_object(v->type) || (v->type > kTypeField && v->type <= 63)) {
    if (target != kTypeBoolean)
      return err_make(1, "ErVariantConvert", field_type_name(v->type), field_type_name(target));
    // Worked out before the reference is given up and before the word is written.
    const int32_t refers = v->value.object != nullptr && !vm_value_is_null(*v);
    if (release) vm_value_reference(v, false).ignore();
    v->type = kTypeBoolean;
    v->value.word = refers;
    return {};
  }
  if (value_convert(v->type, target, &v->value)) {
    v->type = target;
    return {};
  }
  if (vm_is_text(*v) && field_type_is_text_form(target)) {
    // The bytes stay as they are: only what they are taken for changes.
    if (target == kTypeGraphic && v->value.text.length == 0) v->value.text.content_type = kContentDraw;
    v->type = target;
    return {};
  }
  return cast_through_text(block, v, target, release);
}

// The error is dropped because a later target may still fit. Release is off because v is a byte
// copy that shares its block or reference with the original slot.
bool try_cast(CodeBlock* block, ScriptValue* v, FieldType target) { return !cast(block, v, target, false); }

// What an original slot held that its converted copy no longer holds is
// let go: an owned block, an object reference.
void drop_replaced(ScriptValue* original, const ScriptValue& converted) {
  if (field_type_is_object(original->type) && !field_type_is_object(converted.type)) {
    vm_value_reference(original, false).ignore();
    return;
  }
  if (!vm_is_text(*original) || !original->value.text.owns()) return;
  if (vm_is_text(converted) && converted.value.text.owns()) return;  // the same block, moved along
  value_free_text(&original->value, Err()).ignore();
}

const char* type_name(FieldType type) {
  return type >= 0 && type < 10 ? vm_type_mask_name(type_bit(type)) : field_type_name(type);
}

}  // namespace

Err value_cast(CodeBlock* block, ScriptValue* v, FieldType target) { return cast(block, v, target, true); }

Err vm_convert_other(CodeBlock* block, ScriptValue* value, ScriptValue* other, uint32_t mask) {
  if (!other) {
    if (mask & type_bit(value->type)) return {};
  } else {
    if (value->type == other->type && (mask & type_bit(value->type))) return {};
    // The order of the pair counts: a Date before an Interval, or an Integer before a Date, passes
    // as it stands, while the reverse goes on to the loop.
    if ((mask & kDateBit) && ((value->type == kTypeDate && other->type == kTypeInterval) ||
                              (value->type == kTypeInterval && other->type == kTypeDate)))
      return {};
  }
  for (FieldType target : kTargets) {
    if (!(mask & type_bit(target))) continue;
    const bool dated = target == kTypeDate || target == kTypeInterval;
    // A Text beside an Integer is not tried as a Date even if the mask has that bit, because
    // neither slot is one already.
    if (dated && value->type != target && !(other && other->type == target)) continue;
    ScriptValue a, b;
    vm_slot_move(&a, value);
    if (other) vm_slot_move(&b, other);
    bool ok = try_cast(block, &a, target);
    if (ok && other) {
      if (dated && (mask & kDatePairing)) {
        // The partner of a Date or Interval need not reach the same type: Interval is tried first,
        // then Integer, then Date.
        ok = try_cast(block, &b, kTypeInterval) || try_cast(block, &b, kTypeInteger) ||
             ((mask & kDatePairingWithDate) && try_cast(block, &b, kTypeDate));
      } else {
        ok = try_cast(block, &b, target);
      }
    }
    // The copies are simply abandoned; the originals still own everything, so the next target
    // starts from unchanged slots.
    if (!ok) continue;
    // Must come before the move, which overwrites the only record of what the original held.
    drop_replaced(value, a);
    vm_slot_move(value, &a);
    if (other) {
      drop_replaced(other, b);
      vm_slot_move(other, &b);
    }
    return {};
  }
  if (other)
    return err_make(1, "ErJITconvert", type_name(value->type), type_name(other->type));
  return err_make(1, "ErJITconvert2", type_name(value->type), vm_type_mask_name(mask));
}
