// Text in Draw files measured with the real fonts: installs the answers of
// render/drawfiles/drawfile_metrics.h that the box pass and the transformer ask.
#pragma once

void draw_metrics_install_fonts();
