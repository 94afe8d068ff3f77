/*
 * Chains the gate, the box pass and the header update in place, so boxes are computed only for
 * accepted data.
 */
#include "render/drawfiles/drawfile_prepare.h"

#include "render/drawfiles/drawcheck.h"
#include "render/drawfiles/drawfile_bbox.h"

bool draw_prepare_picture(uint8_t* data, uint32_t size, DrawBox* box_out) {
  if (!drawcheck_gate(data, size)) return false;
  const DrawBox box = draw_compute_boxes(data, size, draw::kHeaderSize, size);
  draw_put_box(data + draw::kHeaderBox, box);
  if (box_out) *box_out = box;
  return true;
}
