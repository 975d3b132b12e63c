// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "watchlist/WatchOptions.h"

#include <map>
#include <optional>
#include <QByteArray>
#include <QString>

// The options of each watch, in "Bytetall-watches.ini" beside the settings
// file, keyed by the watched folder's path byte for byte. The settings
// file's format has no room for them and stays as it is; this file is made
// only when the user first sets an option, so a list without options reads
// and writes the settings file alone.
//
// The text, one item a line, LF line ends:
//
//   # a comment, kept by no save (the writer puts its own at the top)
//   [/home/ann/Projects]          a watched folder: its options follow
//   exclude=node_modules          one pattern a line, in the user's order
//
// Paths and patterns are written as they are, with escapes for what would
// break a line or read as something else: \\ a backslash, \n, \r and \t,
// \xHH any other byte that is no printable character (control characters,
// bytes that are not UTF-8), and \x20 for a blank at either end. Everything
// else, '=', '[' and ']' included, stands for itself: a section is the text
// between the line's first and last byte, a pattern all after "exclude=".
//
// Options of a folder no longer watched are kept, so that a watch removed
// and added again finds them. A file that does not read (a line that is
// none of the above, an escape that is not one, a folder twice, a read that
// fails) is never written over: Problem() says which file, which line and
// what is wrong, and saves refuse until the file reads again.
class WatchOptionsFile
{
public:
    static constexpr char FileName[] = "Bytetall-watches.ini";

    explicit WatchOptionsFile(QString fileName = QString::fromLatin1(FileName));

    // The options file that belongs to the settings file `settingsFile`: in
    // the same folder.
    static QString PathBeside(const QString& settingsFile);

    const QString& Name() const { return fileName_; }

    // Reads the file again, replacing what was read before; without a file
    // there are no options. A file that does not read leaves no options and
    // sets Problem().
    void Load();

    // Why the file cannot be saved over, in words; empty when it can.
    const QString& Problem() const { return problem_; }
    bool CanSave() const { return problem_.isEmpty(); }

    // The options of the watch of folder `folderPath`: none when it has none.
    const WatchOptions& Of(const QByteArray& folderPath) const;
    // Every folder with options, ordered by path as the file lists them.
    const std::map<QByteArray, WatchOptions>& All() const { return options_; }

    // Gives folder `folderPath` the options `options` and writes the file
    // whole (to a temporary file first, as the settings file is written);
    // only once it is written do the options change here. No file is made
    // for options that are all empty. Throws FileError naming the file,
    // also when Problem() forbids the save.
    void Save(const QByteArray& folderPath, const WatchOptions& options);

    // The file's text for `options`, and its reading: what Save writes and
    // Load reads. Parse gives false and the line and fault when the text does
    // not read.
    static QByteArray Text(const std::map<QByteArray, WatchOptions>& options);
    static bool Parse(const QByteArray& text, std::map<QByteArray, WatchOptions>& options,
                      int& faultLine, QString& fault);

    // One path or pattern as the file writes it, and back: false when
    // `text` holds an escape that is not one.
    static QByteArray Escaped(const QByteArray& bytes);
    static bool Unescaped(const QByteArray& text, QByteArray& bytes, QString& fault);

private:
    // The file's bytes, or nothing when there is no file or it cannot be
    // read (Problem() says why).
    std::optional<QByteArray> ReadText();

    QString fileName_;
    std::map<QByteArray, WatchOptions> options_;
    QString problem_;
    // The text options_ was read from or last written as.
    std::optional<QByteArray> known_;
};
