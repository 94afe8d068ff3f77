// The program's icons, drawn in code: 128 the program, 129 database files,
// 130 graphs, 131 templates (any other number draws the program's).  A page
// with a corner turned and three lines in the kind's colour, on a
// transparent square of `size` pixels (drawn at 32 and scaled).  Needs no
// application object, so a build tool can write the installed icons.
#pragma once

#include <QImage>
#include "shell/layer.h"

namespace qb::shell {

QImage frame_icon_image(int id, int size);

}  // namespace qb::shell
