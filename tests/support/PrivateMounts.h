// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Puts this process in a mount namespace of its own, so that it may mount
// volumes (as root, or as any user through a user namespace of its own)
// that no other process sees and that go when it ends, whatever happens to
// the test. Call it first in main, while the process has one thread. Empty
// on success, else why mounting is not possible here.
QString EnterPrivateMountNamespace();

// From here on, in this process and the threads it starts, openat2 fails as
// on a kernel (or in a container) without it. Empty on success, else why.
QString DenyOpenat2();

// Mounts a small tmpfs on the folder `path`: empty on success, else why.
QString MountTmpfs(const QByteArray& path);
