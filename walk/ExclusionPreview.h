// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "walk/ExclusionRules.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QtGlobal>
#include <thread>

// What a watch's patterns would leave out of its tree, counted before they
// are kept: a walk of the tree that enters folders by the same rule as the
// count (walk/EnteringRule: the patterns, the watched folder's volume, no
// links) and adds up every entry the patterns leave out. A folder left out
// counts with all it holds, on its volume.
class ExclusionPreview
{
public:
    struct Tally
    {
        // The watched folder could be opened and walked.
        bool opened = false;
        qint64 folders = 0;
        qint64 files = 0; // every entry that is no folder
        // Apparent sizes, a file with several names in the tree once.
        qint64 bytes = 0;
        // Some folder could not be read: there may be more.
        bool partial = false;
    };

    ExclusionPreview() = default;
    ExclusionPreview(const ExclusionPreview&) = delete;
    ExclusionPreview& operator=(const ExclusionPreview&) = delete;
    // Stops the walk under way and waits for it.
    ~ExclusionPreview();

    // The walk on the calling thread: nothing once `stop` is set, which it
    // tests after every entry.
    static std::optional<Tally> Count(const QByteArray& root, const ExclusionRules& rules,
                                      const std::atomic<bool>& stop);

    // Counts on a thread of its own, at background priority, after stopping
    // the walk under way. `done` is called on that thread, unless the walk is
    // stopped first.
    using Done = std::function<void(const Tally&)>;
    void Start(const QByteArray& root, ExclusionRules rules, Done done);
    // Asks the walk under way to stop, and waits until it has: it stops at
    // its next entry.
    void Stop();

private:
    std::unique_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};
