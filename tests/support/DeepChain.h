// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A chain of folders "d/d/d/..." deeper than any path the system takes, for
// the walks that must not run out of descriptors or stack on it. Its folders
// may have another name, such as a long one, for a path longer than the
// system takes in one call.
namespace DeepChain {

// Makes `depth` folders named `name` under `root`, each relative to the
// descriptor of the one above, with a file "bottom" of `size` bytes (a hole)
// at the bottom.
bool Make(const QString& root, int depth, qint64 size, const char* name = "d");

// The path of the folder `depth` levels down such a chain.
QByteArray Path(const QString& root, int depth, const char* name = "d");

// Removes such a chain one level at a time from the top: each step moves the
// second level up in place of the first.
void Remove(const QString& root, const char* name = "d");

} // namespace DeepChain
