// Installs the rendering layer's services into the desktop's hooks
// (desktop/core/render_hooks.h); called once at start-up, before any window
// is drawn.
#pragma once

void render_install_desktop_services();
