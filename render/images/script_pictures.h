// Gives the language the picture services that the "+" of Graphic values
// and the graphic transforms need (language/vm/vm_pictures.h): the Draw box
// pass, the metafile merge and the transforms of Draw files and metafiles.
// It also installs the summary fields' picture services (render/metafiles/summary_pictures.h).
// Programs and tests that run scripts call this once at start-up.
#pragma once

#include "language/vm/vm_pictures.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/drawfiles/drawfile_transform.h"
#include "render/metafiles/emf_merge.h"
#include "render/metafiles/emf_transform.h"
#include "render/metafiles/summary_pictures.h"

inline void render_install_script_pictures() {
  VmPictureServices& s = vm_picture_services();
  s.drawfile_bbox = drawfile_bbox;
  s.emf_merge = emf_merge;
  s.emf_get_bits = emf_get_bits;
  s.emf_delete = emf_delete;
  s.drawfile_transform = [](FlexAnchor* anchor, uint32_t* size, const VmPictureMatrix& m) {
    DrawTransform t;
    t.a = m.a, t.b = m.b, t.c = m.c, t.d = m.d;
    t.e = m.e, t.f = m.f;
    t.line_width_factor = m.line_width_factor;
    return drawfile_transform(anchor, size, t);
  };
  s.emf_transform = emf_transform;
  render_install_summary_pictures();
}
