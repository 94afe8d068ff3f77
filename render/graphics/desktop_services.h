// Installs the rendering layer's services into the desktop's hooks
// (desktop/core/render_hooks.h), and the real font measuring into the Draw
// file walkers (render/fonts/draw_font_metrics.h), the conversion of sprites to
// BMP files for the clipboard (host/clipboard/clip_services.h), and marks the
// desktop's sprite area resident so that its conversions are kept
// (render/images/sprite_dib.h); called once at start-up, before any window is
// drawn.
#pragma once

void render_install_desktop_services();
