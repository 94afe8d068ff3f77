// Gives the summary fields (fields/summary_values.h) the metafile join and
// the Draw box pass that a Sum of picture values needs.  Called once at
// start-up, by render_install_script_pictures (render/images/script_pictures.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fields/summary_values.h"
#include "render/drawfiles/drawfile_bbox.h"
#include "render/metafiles/emf_merge.h"

inline void render_install_summary_pictures() {
  SummaryPictureServices& s = summary_picture_services();
  s.emf_merge = [](const uint8_t* a, long a_length, bool a_enhanced, const uint8_t* b, long b_length,
                   bool b_enhanced, std::vector<uint8_t>* out) {
    if (a_length < 0 || b_length < 0 || a_length > UINT32_MAX || b_length > UINT32_MAX) return err_make(1, "BadEmf");
    return emf_join(a, static_cast<uint32_t>(a_length), a_enhanced, b, static_cast<uint32_t>(b_length), b_enhanced,
                    out);
  };
  s.drawfile_bbox = [](uint8_t* draw, long length, long from) {
    if (length < 0 || from < 0 || length > UINT32_MAX) return;
    const auto size = static_cast<uint32_t>(length);
    drawfile_bbox(draw, size, static_cast<uint32_t>(std::min(from, length)), size);
  };
}
