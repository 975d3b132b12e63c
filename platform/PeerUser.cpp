// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PeerUser.h"

#include <sys/socket.h>
#include <unistd.h>

namespace PeerUser {

bool IsThisUser(qintptr descriptor)
{
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    // The kernel recorded these credentials when the connection was made, so a peer that has
    // changed user since is judged by the old one.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace PeerUser
