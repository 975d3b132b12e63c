// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a watch leaves out of its count, written as people write .gitignore:
//
//   node_modules   a name, matched at any depth
//   *.iso          a glob: * and ? within a name, [a-z] and [!a-z] classes
//                  (a class never closed matches nothing)
//   build/         a trailing '/' matches folders only
//   /build         a leading '/' (or one inside the pattern) anchors it to
//                  the watched folder
//   **/cache, a/**/b, logs/**
//                  ** crosses any number of folders
//   \*             a backslash takes the next character as it is
//
// An excluded folder is not entered, so what lies below it never counts;
// there is no '!' to take something back in. Names are bytes, as the file
// system has them.
class ExclusionRules
{
public:
    ExclusionRules() = default;
    // Blank patterns are passed over.
    explicit ExclusionRules(const std::vector<std::string>& patterns);

    bool Empty() const { return rules_.empty(); }
    const std::vector<std::string>& Patterns() const { return patterns_; }

    // Whether the entry at `relative`, its path below the watched folder
    // ("src/node_modules", no leading or trailing '/'), is left out.
    bool Excludes(std::string_view relative, bool isFolder) const;

private:
    struct Rule
    {
        std::string glob;
        bool foldersOnly = false;
        // Matched against the whole relative path rather than the last name.
        bool anchored = false;
    };

    // `segmentStart`: `glob` begins a name, where "**" can cross folders.
    static bool Matches(std::string_view glob, std::string_view text, bool segmentStart = true);
    static bool MatchesClass(std::string_view& glob, char c);

    std::vector<std::string> patterns_;
    std::vector<Rule> rules_;
};
