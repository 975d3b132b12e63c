// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class MainWindowPort;
class QIODevice;

// The one file that outlives a run, "Bytetall.ini" in the process's current
// directory: ten header lines (window top, left, client width, client height,
// description column width, count interval, four zeros), then one line per
// watch: "path","description","extra". Lines end in CR LF.
//
// Reading follows the old program's rules to the letter, so that every file
// it wrote reads the same: a line ends at CR (an LF right after it is
// skipped, a lone LF is an ordinary character), character 26 ends the file,
// and each header value takes effect as its line is read. A file with no CR
// before the end (a character 26 or the last byte), which no writer of the
// format makes, has the LF line ends of a Linux editor and reads line by
// line, a line ending at each LF.
//
// Inside a quoted field a double quote starts an escape: "" is a double
// quote, "r a carriage return (13) and "z character 26, so that every byte of
// a path, description or extra text survives a save and a read. "r and "z
// count only in a file whose tenth line reads 1326, which the writer puts
// there (instead of 0) only when a text holds one of those two bytes; so a
// file without them is written, and every older file read, exactly as
// before. The writer quotes every field and escapes these bytes only; the
// reader decodes the escapes from left to right in quoted fields alone (in
// the third field once its surrounding quotes are gone), where a quote
// followed by any other byte keeps its old meaning: the end of the field in
// the first two, an ordinary character in the third. Unquoted fields are
// taken as they stand.
//
// Header values are held to what a window can be (positions within
// +-16777215, sizes and the column width within 0 to 16777215) before they
// are used; any value a window can have is used as stored.
//
// Writing goes to a temporary file that replaces the old one only once it is
// complete, so a failed save leaves the previous file whole; the file keeps
// its owner, group and mode. Where no file can be made beside it (a writable
// file in a folder the user may not write), or where a new one could not
// keep the old one's owner, the file is rewritten in place instead, every
// write checked.
//
// A file that a save would not write back byte for byte (one that failed to
// read, or that held anything the writer would write otherwise or not at
// all) is kept as "Bytetall.ini.bak" before the first save replaces it.
//
// A settings file that is a symbolic link stays one: saves replace the file
// it leads to (made by the first save when it is missing), and the ".bak" is
// made beside that file. File errors name the file they concern.
class SettingsFile
{
public:
    static constexpr char DefaultFileName[] = "Bytetall.ini";

    // Whether a save may make the file's folder.
    enum class Folder
    {
        MustExist, // a missing folder fails the save, as any other file error
        MadeOnSave // the user's own settings: missing folders are made, mode 0700
    };

    explicit SettingsFile(const QString& fileName = QString::fromLatin1(DefaultFileName),
                          Folder folder = Folder::MustExist);

    // The file's name as given.
    const QString& FileName() const { return fileName_; }

    // Reads the file into the main window, its grid, the watch list and
    // State.CountInterval. Without a file (a link to a missing file is none),
    // watches the system drive's root.
    // Throws FileError when the file exists but cannot be read; what was read
    // before the failure stays applied.
    void LoadSettings(MainWindowPort& window);

    // Rewrites the whole file from the current state. Throws FileError.
    // With Folder::MadeOnSave, first makes the file's folder and any missing
    // folder above it (mode 0700, as the user's configuration folders are);
    // a folder that exists keeps its mode. After a read that failed, or that
    // took the file other than the writer writes it, the first save keeps the
    // file as "Bytetall.ini.bak" (replacing an older copy), so that nothing
    // that could not be read, or read back, is lost.
    void SaveSettings(const MainWindowPort& window);

    // When the file is a symbolic link to a file that is missing, which
    // LoadSettings takes as no file and the first save makes: where the link
    // leads. Empty otherwise.
    QString MissingTarget() const;

    // The reading rules on their own, for a device already open: what
    // LoadSettings does once the file is open. True when the bytes read are
    // what a save of what was read writes (or none): a save then loses
    // nothing of the file.
    static bool ReadSettings(QIODevice& file, MainWindowPort& window);

    // What SaveSettings writes.
    static QByteArray SettingsText(const MainWindowPort& window);

    // With Folder::MadeOnSave, makes the file's folder as a save does;
    // nothing otherwise. For what is kept beside the file (the history),
    // which may be started before the first save. Throws FileError.
    void PrepareFolder() const;

private:
    void KeepOldFile();

    void MakeFolder() const;

    QString fileName_;
    Folder folder_;
    bool keepOldFile_ = false;
};
