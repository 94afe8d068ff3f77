// The graphic transforms Shift, Scale, Rotate and Matrix (48-51): each
// makes an affine matrix (a, b, c, d, e, f), (x, y) -> (a x + c y + e,
// b x + d y + f) in OS units, and applies it to a Draw file or a metafile
// through the rendering layer's services (language/vm/vm_pictures.h).  Any
// other picture (a sprite, a JPEG ...) is returned as it is; a null
// operand gives the null Graphic.
#include <cmath>
#include <cstring>

#include "host/base/flex.h"
#include "host/clipboard/pseudo_types.h"
#include "host/files/filetype.h"
#include "language/vm/vm_library.h"
#include "language/vm/vm_convert.h"
#include "language/vm/vm_pictures.h"
#include "language/vm/vm_text.h"
#include "language/vm/vm_workspace.h"

namespace {

enum : uint32_t { kShift = 48, kScale, kRotate, kMatrix };


// Draw units are OS units × 256, truncated toward zero and kept to 32 bits.
int32_t draw_units(double os_units) {
  const double d = std::trunc(os_units * 256);
  if (!(d > INT32_MIN)) return INT32_MIN;
  if (d > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(d);
}

Err transform_draw(VmRun& run, ScriptValue* g, const double m[6]) {
  const VmPictureServices& pictures = vm_picture_services();
  if (!pictures.drawfile_transform) return err_make(1, "NoTransform");
  // The transform works on a block of its own, which it may grow.
  auto length = static_cast<uint32_t>(g->value.text.length);
  FlexAnchor copy;
  QB_TRY(flex_alloc(static_cast<long>(length), &copy));
  std::memcpy(copy.bytes(), g->value.text.bytes(), length);
  VmPictureMatrix matrix;
  matrix.a = m[0], matrix.b = m[1], matrix.c = m[2], matrix.d = m[3];
  matrix.e = draw_units(m[4]);
  matrix.f = draw_units(m[5]);
  matrix.line_width_factor = std::sqrt(std::fabs(m[0] * m[3] - m[2] * m[1]));
  Err e = pictures.drawfile_transform(&copy, &length, matrix);
  if (!e) {
    ScriptValue result;
    result.type = kTypeGraphic;
    result.collation = 0;
    value_init_text(&result.value);
    e = vm_workspace_text(run.root, &result, kFileTypeDraw, &copy, 0, length, false, true);
    if (!e) e = vm_replace(g, &result);
  }
  return flex_free_pass(&copy, e);
}

Err transform_metafile(VmRun& run, ScriptValue* g, const double m[6]) {
  const VmPictureServices& pictures = vm_picture_services();
  if (!pictures.emf_transform || !pictures.emf_get_bits || !pictures.emf_delete) return err_make(1, "NoTransform");
  const auto enhanced = static_cast<uint32_t>(kTypeEnhMetafile);
  EmfPicture* made = nullptr;
  QB_TRY(pictures.emf_transform(g->value.text.bytes(), static_cast<uint32_t>(g->value.text.length),
                                g->value.text.content_type == enhanced, m[0], m[1], m[2], m[3], m[4], m[5], &made));
  uint32_t size = 0, at = 0;
  Err e = pictures.emf_get_bits(made, &size, nullptr);
  if (!e) e = vm_workspace_reserve(run.root, size, true, &at);
  if (!e) e = pictures.emf_get_bits(made, &size, run.root->workspace.bytes() + at);
  pictures.emf_delete(made);
  QB_TRY(e);
  vm_workspace_commit(run.root, at, size);
  ScriptValue result;
  result.type = kTypeGraphic;
  result.collation = 0;
  value_init_text(&result.value);
  value_borrow_bytes(&result.value, &run.root->workspace, at, static_cast<int32_t>(size), enhanced);
  return vm_replace(g, &result);
}

}  // namespace

Err vm_picture_function(VmRun& run, uint32_t number) {
  static const uint32_t kNumbers[] = {2, 4, 3, 6};
  const uint32_t count = kNumbers[number - kShift];
  if (run.top < count + 1) return err_make(1, "ErVmStack");
  ScriptValue* g = &run.slot(run.top - count - 1);
  QB_TRY(vm_convert(run.root, g, nullptr, kMaskGraphic));
  double n[6];
  bool any_null = vm_value_is_null(*g);
  for (uint32_t i = 0; i < count; ++i) {
    QB_TRY(vm_convert(run.root, g + 1 + i, nullptr, kMaskNumber));
    any_null = any_null || vm_value_is_null(g[1 + i]);
    n[i] = vm_as_real(g[1 + i]);
  }
  if (any_null) {
    QB_TRY(vm_slot_release(g, Err()));
    vm_value_set_null(g, kTypeGraphic);
    return vm_drop(run, count);
  }
  QB_TRY(vm_resolve_link(run.root, g));
  double m[6];
  switch (number) {
    case kShift: m[0] = 1, m[1] = 0, m[2] = 0, m[3] = 1, m[4] = n[0], m[5] = n[1]; break;
    case kScale:
      m[0] = n[0], m[1] = 0, m[2] = 0, m[3] = n[1];
      m[4] = (1 - n[0]) * n[2], m[5] = (1 - n[1]) * n[3];
      break;
    case kRotate: {
      const double c = std::cos(n[0]), s = std::sin(n[0]), cx = n[1], cy = n[2];
      m[0] = c, m[1] = s, m[2] = -s, m[3] = c;
      m[4] = cx - cx * c + cy * s, m[5] = cy - cx * s - cy * c;
      break;
    }
    default:
      for (int i = 0; i < 6; ++i) m[i] = n[i];
      break;
  }
  const uint32_t type = g->value.text.content_type;
  if (type == kFileTypeDraw) {
    QB_TRY(transform_draw(run, g, m));
  } else if (type == static_cast<uint32_t>(kTypeEnhMetafile) || type == static_cast<uint32_t>(kTypeWinMetafile) ||
             type == static_cast<uint32_t>(kTypeWinMetafilePlaceable)) {
    QB_TRY(transform_metafile(run, g, m));
  }
  g->literal = 0;
  return vm_drop(run, count);
}
