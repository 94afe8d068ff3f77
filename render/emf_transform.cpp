// Stand-in for the metafile transform of rendering until metafiles are drawn and written: it refuses.
#include "render/emf_transform.h"

Err emf_transform(const void*, uint32_t, int, double, double, double, double, double, double, EmfPicture** out) {
  *out = nullptr;
  return err_make(1, "NoEmfTransform");
}
