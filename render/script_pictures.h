// Gives the language the picture services that the "+" of Graphic values
// needs (language/vm_pictures.h): the Draw box pass and the metafile
// merge.  Programs and tests that run scripts call this once at start-up.
#pragma once

#include "language/vm_pictures.h"
#include "render/drawfile_bbox.h"
#include "render/emf_merge.h"

inline void render_install_script_pictures() {
  VmPictureServices& s = vm_picture_services();
  s.drawfile_bbox = drawfile_bbox;
  s.emf_merge = emf_merge;
  s.emf_get_bits = emf_get_bits;
  s.emf_delete = emf_delete;
}
