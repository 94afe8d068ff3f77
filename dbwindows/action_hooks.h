// What the database windows do around a mouse-event action's run: a browse
// window that ran it shows its current record again and the other windows
// on the database take the record changes.
#pragma once

void dbwin_install_action_hooks();
