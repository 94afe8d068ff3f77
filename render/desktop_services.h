// Installs the rendering layer's services into the desktop's hooks
// (desktop/core/render_hooks.h), and the real font measuring into the Draw
// file walkers (render/draw_font_metrics.h); called once at start-up,
// before any window is drawn.
#pragma once

void render_install_desktop_services();
