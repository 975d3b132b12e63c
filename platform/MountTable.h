#pragma once

#include <optional>
#include <QByteArrayList>

// The mount points of this process's mount namespace, from
// /proc/self/mountinfo; nothing when that cannot be read.
std::optional<QByteArrayList> ReadMountPoints();
