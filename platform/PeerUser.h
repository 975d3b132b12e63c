// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Who is at the other end of a local socket.
namespace PeerUser {

// True when the process connected to the local socket `descriptor` runs as
// this process's user; false for another user, or when the system cannot
// say.
bool IsThisUser(qintptr descriptor);

} // namespace PeerUser
