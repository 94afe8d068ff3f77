// The shell's set-up of the widgets' icon events: windows register their
// dispatchers with the handler registry, and while a widget holds the icon
// focus (a drag of a slider, range bar or label band) the program claims
// null events, so that the widget hears of every pointer move.
#pragma once
#include "shell/layer.h"

namespace qb::shell {

void shell_install_widget_hooks();

}  // namespace qb::shell
