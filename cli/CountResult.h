// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "counting/WatchCounter.h"

// One watch as a headless count left it: what the window's counter made of
// it. A watch still out of descriptors after its second try keeps
// OutOfDescriptors: it has no total.
using CountResult = WatchCounter::Result;
