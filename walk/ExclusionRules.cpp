// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ExclusionRules.h"

ExclusionRules::ExclusionRules(const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        std::string_view glob = pattern;
        // Blanks at the end are no part of it, unless a backslash keeps one:
        // an editor shows none of them.
        while (!glob.empty() && glob.back() == ' ' &&
               (glob.size() < 2 || glob[glob.size() - 2] != '\\'))
            glob.remove_suffix(1);
        Rule rule;
        // A trailing backslash-escaped '/' is not a folder mark; one that is
        // not escaped is.
        if (glob.size() > 1 && glob.back() == '/' && glob[glob.size() - 2] != '\\') {
            rule.foldersOnly = true;
            glob.remove_suffix(1);
        }
        if (!glob.empty() && glob.front() == '/') {
            rule.anchored = true;
            glob.remove_prefix(1);
        }
        if (glob.empty())
            continue;
        rule.anchored = rule.anchored || glob.find('/') != std::string_view::npos;
        rule.glob = std::string(glob);
        patterns_.push_back(pattern);
        rules_.push_back(std::move(rule));
    }
}

bool ExclusionRules::Excludes(std::string_view relative, bool isFolder) const
{
    const size_t slash = relative.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    for (const Rule& rule : rules_) {
        if (rule.foldersOnly && !isFolder)
            continue;
        if (Matches(rule.glob, rule.anchored ? relative : name))
            return true;
    }
    return false;
}

bool ExclusionRules::Matches(std::string_view glob, std::string_view text, bool segmentStart)
{
    while (!glob.empty()) {
        const char g = glob.front();
        if (segmentStart && glob.substr(0, 2) == "**" && (glob.size() == 2 || glob[2] == '/')) {
            // "**" at the end: everything below; "**/": no folder or any
            // number of them.
            if (glob.size() == 2)
                return true;
            const std::string_view rest = glob.substr(3);
            for (size_t at = 0;; ++at) {
                if (Matches(rest, text.substr(at)))
                    return true;
                at = text.find('/', at);
                if (at == std::string_view::npos)
                    return false;
            }
        }
        if (g == '*') {
            glob.remove_prefix(1);
            // Within one name: as many characters as there are before '/'.
            for (size_t taken = 0;; ++taken) {
                if (Matches(glob, text.substr(taken), false))
                    return true;
                if (taken == text.size() || text[taken] == '/')
                    return false;
            }
        }
        if (text.empty())
            return false;
        const char c = text.front();
        if (g == '?') {
            if (c == '/')
                return false;
            glob.remove_prefix(1);
        } else if (g == '[') {
            // A class never closed makes the pattern match nothing, as git has it.
            if (glob.find(']', 2) == std::string_view::npos || c == '/' || !MatchesClass(glob, c))
                return false;
        } else {
            if (g == '\\' && glob.size() > 1)
                glob.remove_prefix(1);
            if (glob.front() != c)
                return false;
            glob.remove_prefix(1);
        }
        segmentStart = c == '/';
        text.remove_prefix(1);
    }
    return text.empty();
}

bool ExclusionRules::MatchesClass(std::string_view& glob, char c)
{
    // `glob` starts at '['; on return it is past the closing ']'.
    size_t at = 1;
    const bool negated = glob[at] == '!' || glob[at] == '^';
    if (negated)
        ++at;
    bool found = false;
    // A ']' first in the class is one of its characters.
    for (bool first = true; first || glob[at] != ']'; first = false) {
        const unsigned char low = static_cast<unsigned char>(glob[at]);
        if (glob.size() > at + 2 && glob[at + 1] == '-' && glob[at + 2] != ']') {
            const unsigned char high = static_cast<unsigned char>(glob[at + 2]);
            found = found ||
                    (static_cast<unsigned char>(c) >= low && static_cast<unsigned char>(c) <= high);
            at += 3;
        } else {
            found = found || static_cast<unsigned char>(c) == low;
            ++at;
        }
        if (at >= glob.size())
            return false;
    }
    glob.remove_prefix(at + 1);
    return found != negated;
}
