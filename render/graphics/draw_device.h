// From Draw units (1/256 OS unit, y up) to the pixels of the current output
// (y down), as an affine map with fractions kept, for drawing paths and
// images through matrices.  It agrees with draw_point_to_device
// (desktop/core/coords.h) on whole pixels.
#pragma once

struct DeviceAffine {
  double sx = 1.0 / 512, tx = 0, sy = -1.0 / 512, ty = 0;
  double x(double draw_x) const { return sx * draw_x + tx; }
  double y(double draw_y) const { return sy * draw_y + ty; }
  // Device pixels one Draw unit spans (along x).
  double scale() const { return sx; }
};

DeviceAffine draw_units_to_device();
