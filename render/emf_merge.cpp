// Stand-in for the metafile services of rendering until metafiles are drawn and written: merging refuses.
#include "render/emf_merge.h"

Err emf_merge(const void*, uint32_t, int, const void*, uint32_t, int, EmfPicture** merged_out) {
  *merged_out = nullptr;
  return err_make(1, "NoEmfMerge");
}

Err emf_get_bits(EmfPicture*, uint32_t* size_out, void*) {
  *size_out = 0;
  return err_make(1, "NoEmfMerge");
}

void emf_delete(EmfPicture*) {}
