/*
 * Builds the map from the current output: a printer's scales come from its resolution and scale,
 * while other outputs keep the default of two OS units a pixel, so their origin is halved.
 */
#include "render/graphics/draw_device.h"

#include "desktop/core/coords.h"

DeviceAffine draw_units_to_device() {
  const OutputState& o = output_state();
  DeviceAffine m;
  if (o.printer) {
    // x * res * scale / (180 * 65536 * 256) pixels from the printing offset.
    m.sx = double(o.resolution_x) * o.scale / (180.0 * 65536.0 * 256.0);
    m.sy = -double(o.resolution_y) * o.scale / (180.0 * 65536.0 * 256.0);
    m.tx = o.offset_x;
    m.ty = o.offset_y;
    return m;
  }
  m.tx = -o.origin_x / 2.0;
  m.ty = o.origin_y / 2.0;
  return m;
}
