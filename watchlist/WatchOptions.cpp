// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchlist/WatchOptions.h"

#include <string>
#include <vector>

// Builds the rules once from the stored patterns; patterns_ must stay declared before exclusions_,
// whose initializer reads it.
WatchOptions::WatchOptions(QByteArrayList patterns)
    : patterns_(std::move(patterns)), exclusions_(RulesOf(patterns_))
{}

ExclusionRules WatchOptions::RulesOf(const QByteArrayList& patterns)
{
    std::vector<std::string> texts;
    texts.reserve(size_t(patterns.size()));
    // Passing the size keeps zero bytes inside a pattern.
    for (const QByteArray& pattern : patterns)
        texts.emplace_back(pattern.constData(), size_t(pattern.size()));
    return ExclusionRules(texts);
}
