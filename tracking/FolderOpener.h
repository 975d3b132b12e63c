// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Opens folders of a tracked tree again by their chain of names from the
// watched folder, links not followed, and checks that each is still the
// folder that was recorded (volume and inode). The descriptors along the
// last chain opened stay open until Forget, so that opening folders in tree
// order costs about one openat each.
class FolderOpener
{
public:
    // One folder of a chain, the watched folder first.
    struct Step
    {
        quint32 id = 0;
        const std::string* name = nullptr;
        dev_t device = 0;
        ino_t inode = 0;
    };

    // `rootFd`, the watched folder, stays the caller's; -1 until it is set.
    explicit FolderOpener(int rootFd = -1) : rootFd_(rootFd) {}
    ~FolderOpener() { Forget(); }

    FolderOpener(const FolderOpener&) = delete;
    FolderOpener& operator=(const FolderOpener&) = delete;

    // The descriptor of the last folder of `chain`, kept by the opener until
    // the next call; -1 when it cannot be opened, or is another folder now
    // (errno ESTALE).
    int Open(const std::vector<Step>& chain);

    // Closes the kept descriptors: a folder id may now name another folder.
    void Forget();

    // Closes the kept descriptors of folder `id` and below, whose ids may now
    // name other folders; those above stay open, as their callers may still
    // be reading them.
    void ForgetFrom(quint32 id);

    // Chains start at `rootFd` from now on (the caller's, as above).
    void setRoot(int rootFd)
    {
        Forget();
        rootFd_ = rootFd;
    }

private:
    int rootFd_;
    std::vector<std::pair<quint32, int>> open_; // below the watched folder
};
