// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QByteArrayList>
#include <string>
#include <unordered_set>

// The mount points of this process's mount namespace, from
// /proc/self/mountinfo; nothing when that cannot be read.
std::optional<QByteArrayList> ReadMountPoints();

// The mount points strictly inside the folder `root` (an absolute path
// without links); `known` tells whether the table could be read at all.
std::unordered_set<std::string> MountPointsUnder(const std::string& root, bool& known);
