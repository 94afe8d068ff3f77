// The desktop's side of the paste buffer's transfers (host/clipboard/clip_services.h):
// a data transfer that another program starts towards the paste buffer is
// carried out by the desktop's own protocol (desktop/core/transfer.h), and a
// file arriving through the scrap file is loaded by the desktop's loader.
#pragma once

// Installs xfer_reply and file_load_block into the paste buffer's services,
// keeping every other service as it was.  Run once at start-up.
void desktop_install_clip_services();
