// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Bytetally's own pictures, drawn by code so that they stay sharp at any
// size: the program's icon (a tally of three bars on a disk-blue tile), and
// the About box's 120 x 90 logo.
namespace ProgramIcon {

QIcon Icon();
// The logo `scale` times its design size, its name in the design's blue, or
// in a light blue where that reads better on `background`.
QPixmap Logo(qreal devicePixelRatio = 1.0, qreal scale = 1.0,
             const QColor& background = QColor(0xf0, 0xf0, 0xf0));

} // namespace ProgramIcon
