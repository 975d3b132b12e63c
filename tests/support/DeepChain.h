// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// A chain of folders "d/d/d/..." deeper than any path the system takes, for
// the walks that must not run out of descriptors or stack on it.
namespace DeepChain {

// Makes `depth` folders named "d" under `root`, each relative to the
// descriptor of the one above, with a file "bottom" of `size` bytes (a hole)
// at the bottom.
bool Make(const QString& root, int depth, qint64 size);

// Removes such a chain one level at a time from the top: each step moves the
// second level up in place of the first.
void Remove(const QString& root);

} // namespace DeepChain
