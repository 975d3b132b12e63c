// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"

#include <QByteArrayList>

// What one watch holds beside its folder and description: the patterns of
// what its count leaves out (.gitignore's syntax, see ExclusionRules), in
// the order the user wrote them, each of any bytes. Kept apart from the
// settings file, whose format has no room for it (settings/WatchOptionsFile).
class WatchOptions
{
public:
    WatchOptions() = default;
    explicit WatchOptions(QByteArrayList patterns);

    const QByteArrayList& Patterns() const { return patterns_; }
    // The rules the walks apply, made once from the patterns.
    const ExclusionRules& Exclusions() const { return exclusions_; }

    // True when the watch has no option set: nothing to keep for it.
    bool Empty() const { return patterns_.isEmpty(); }

    bool operator==(const WatchOptions& other) const { return patterns_ == other.patterns_; }

    // The rules of `patterns`, for a walk of patterns not yet kept.
    static ExclusionRules RulesOf(const QByteArrayList& patterns);

private:
    QByteArrayList patterns_;
    ExclusionRules exclusions_;
};
