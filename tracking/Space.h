// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/LinuxFolderReading.h"

#include <QtGlobal>
#include <sys/stat.h>

// What entries take: their apparent size (what the total adds up) and their
// space on disk (st_blocks x 512, as du counts it), kept side by side.
struct Space
{
    qint64 size = 0;
    qint64 allocated = 0;

    // A file as a walk counts it.
    static Space Of(const struct stat& st) { return {st.st_size, Blocks(st)}; }
    // A folder: its own blocks only, its size being no part of any total.
    static Space OfFolder(const struct stat& st) { return {0, Blocks(st)}; }
    static qint64 Blocks(const struct stat& st) { return LinuxFolderReading::Allocated(st); }

    Space& operator+=(const Space& other)
    {
        size += other.size;
        allocated += other.allocated;
        return *this;
    }
    Space& operator-=(const Space& other)
    {
        size -= other.size;
        allocated -= other.allocated;
        return *this;
    }
    friend Space operator-(Space a, const Space& b) { return a -= b; }
    friend Space operator-(const Space& a) { return {-a.size, -a.allocated}; }
    bool operator==(const Space&) const = default;
};
