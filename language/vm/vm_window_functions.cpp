// The functions that act on the script's window and the user: the frames
// of the window's layout (SetCaret, Print and Output, Input, Cls), Beep and
// Percent (85-90).  The frames belong to the layers above, reached through
// script_host().
#include <string>

#include "host/base/flex.h"
#include "host/clipboard/pseudo_types.h"
#include "language/scripts/script_host.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_workspace.h"
#include "storage/remote/request_link.h"

namespace {

enum : uint32_t { kSetCaret = 85, kPrint, kBeep, kInput, kCls, kPercent };

// The frame the slot names in the layout of the context's window.
Err find_frame(VmRun& run, const ScriptValue& name, LayoutFrame** frame_out) {
  char text[256];
  vm_text_cstr(name, text, sizeof text);
  // A host without a find_frame hook is treated like one where no frame matches, so both cases end
  // in the same ErFindFrame carrying the name.
  LayoutFrame* frame =
      script_host().find_frame ? script_host().find_frame(run.context->window, text) : nullptr;
  if (!frame) return err_make(1, "ErFindFrame", text);
  *frame_out = frame;
  return {};
}

// The type of a value read from a frame, by its file type.
FieldType type_of_contents(int32_t file_type) {
  switch (file_type) {
    case 0xFFF: return kTypeText;
    case 1685:
    case 1692:
    case 2791:
    case 2815:
    case 3114:
    case 3205:
    case 3434:
    case 3476:
    case 4089:
    case 0x1666D65:
    case 0x1666D77:
    case 0x3666D77: return kTypeGraphic;
    default: return kTypeFile;
  }
}

Err input(VmRun& run, ScriptValue* v, LayoutFrame* frame) {
  // These starting values are also the answer when the host has no frame_read_value: type 0xFFF
  // and length 0 lead to an empty Text.
  int32_t file_type = 0xFFF;
  FlexAnchor contents;
  uint32_t offset = 0, length = 0;
  Err e = script_host().frame_read_value ? script_host().frame_read_value(frame, &file_type, &contents, &offset, &length)
                                         : Err();
  if (!e) {
    const FieldType type = type_of_contents(file_type);
    ScriptValue result;
    result.type = type;
    result.collation = 0;
    value_init_text(&result.value);
    // The bytes have to be copied into the workspace because contents is freed on the way out.
    // Nothing is released, as result is new and owns nothing; anything other than a Text is placed
    // at a multiple of 4.
    e = vm_workspace_text(run.root, &result, static_cast<uint32_t>(file_type), &contents, offset, length, false,
                          type != kTypeText);
    if (!e) e = vm_replace(v, &result);
  }
  // Success and failure both pass through here, so contents is given back even when the read or
  // the copy went wrong.
  return flex_free_pass(&contents, e);
}

}  // namespace

Err vm_window_function(VmRun& run, uint32_t number) {
  ScriptValue* v = nullptr;
  // Beep takes no operands and needs no window, so it is answered before the stack or the context
  // is looked at.
  if (number == kBeep) return script_host().beep ? script_host().beep() : Err();
  if (number == kPercent) {
    QB_TRY(vm_call_operands(run, {kMaskNumber}, &v));
    const int32_t p = vm_as_integer(*v);
    // Values from 0 to 99 go through unchanged and everything else becomes 100: 42 stays 42, while
    // -5 and 250 both give 100.
    QB_TRY(request_escape_poll(p >= 0 && p <= 99 ? p : 100));
    return vm_drop(run, 1);
  }
  if (!run.context || !run.context->window) return err_make(1, "NoContext");
  LayoutFrame* frame = nullptr;
  const ScriptHost& host = script_host();
  switch (number) {
    case kSetCaret: {
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskNumber, kMaskNumber}, &v));
      QB_TRY(find_frame(run, v[0], &frame));
      const int32_t start = vm_as_integer(v[1]);
      int32_t end = vm_as_integer(v[2]);
      // A null end means a caret without a range: start 5 with a null end is passed on as 5 and 5.
      if (end == kIntNull) end = start;
      if (host.frame_set_caret) QB_TRY(host.frame_set_caret(frame, start, end));
      // The operands are dropped only once the host call has succeeded; QB_TRY leaves earlier on
      // an error.
      return vm_drop(run, 3);
    }
    case kPrint: {
      QB_TRY(vm_call_operands(run, {kMaskText, kMaskText}, &v));
      QB_TRY(find_frame(run, v[0], &frame));
      const auto length = static_cast<uint32_t>(v[1].value.text.length > 0 ? v[1].value.text.length : 0);
      // An empty text writes nothing, but the frame has already been looked up, so a wrong frame
      // name is still reported.
      if (host.frame_write_text && length) QB_TRY(host.frame_write_text(frame, v[1].value.text.bytes(), 0, length));
      return vm_drop(run, 2);
    }
    case kInput:
      QB_TRY(vm_call_operands(run, {kMaskText}, &v));
      QB_TRY(find_frame(run, v[0], &frame));
      // The slot that held the frame's name receives the contents, so Input drops nothing.
      return input(run, v, frame);
    default:  // Cls
      QB_TRY(vm_call_operands(run, {kMaskText}, &v));
      QB_TRY(find_frame(run, v[0], &frame));
      if (host.frame_clear) QB_TRY(host.frame_clear(frame));
      return vm_drop(run, 1);
  }
}
