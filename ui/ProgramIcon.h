// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// Bytetally's own pictures, drawn by code so that they stay sharp at any
// size: the program's icon (a tally of three bars on a disk-blue tile), and
// the About box's 120 x 90 logo.
namespace ProgramIcon {

QIcon Icon();
QPixmap Logo(qreal devicePixelRatio = 1.0);

} // namespace ProgramIcon
