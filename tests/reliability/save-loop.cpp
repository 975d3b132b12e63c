// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the settings file over and over, alternating between two states, so
// that a test can kill it at any moment of a save.
//
//   save-loop DIR   writes DIR/A.expected and DIR/B.expected (the two
//                   contents), then saves DIR/Bytetall.ini as A, B, A, ...
//                   until killed; prints "ready" once the first save is done.
//   save-loop DIR Bytetall-watches.ini
//                   the same with the watches' options file.

#include "platform/FileSystem.h"
#include "settings/WatchOptionsFile.h"
#include "support/FakeWindow.h"

#include <cstdio>
#include <QCoreApplication>
#include <QFile>

namespace {

void Fill(FakeWindow& window, const QByteArray& tag, int watches)
{
    for (int i = 0; i < watches; ++i)
        window.watches.AddWatchRow("/no/such/" + tag + '/' + QByteArray::number(i),
                                   "watch " + QByteArray::number(i) + " of state " + tag, tag);
}

bool WriteExpected(const char* name, const FakeWindow& window)
{
    QFile file(QString::fromLatin1(name));
    const QByteArray text = SettingsFile::SettingsText(window);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool WriteText(const char* name, const QByteArray& text)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Two states of many folders' patterns, saved in turn by one folder's change.
int SaveOptionsForever()
{
    WatchOptionsFile file;
    std::map<QByteArray, WatchOptions> a;
    for (int i = 0; i < 3000; ++i)
        a["/no/such/A/" + QByteArray::number(i)] =
            WatchOptions({"node_modules", "*.iso", "state A " + QByteArray::number(i)});
    std::map<QByteArray, WatchOptions> b = a;
    const QByteArray changed = "/no/such/A/0";
    const WatchOptions other({"only/in/B"});
    b[changed] = other;
    if (!WriteText("A.expected", WatchOptionsFile::Text(a)) ||
        !WriteText("B.expected", WatchOptionsFile::Text(b)))
        return 1;
    // The first state as a save leaves it, read as the program reads it.
    if (!WriteText(WatchOptionsFile::FileName, WatchOptionsFile::Text(a)))
        return 1;
    file.Load();
    if (!file.CanSave() || file.All().size() != a.size())
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        file.Save(changed, other);
        file.Save(changed, a[changed]);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3 || !FileSystem::SetCurrentDirectory(argv[1])) {
        std::fprintf(stderr, "usage: save-loop DIR [Bytetall-watches.ini]\n");
        return 2;
    }
    if (argc == 3)
        return SaveOptionsForever();
    // Large enough that a save takes a while to write.
    FakeWindow a;
    Fill(a, "A", 3000);
    FakeWindow b;
    b.top = 7;
    Fill(b, "B", 1000);
    if (!WriteExpected("A.expected", a) || !WriteExpected("B.expected", b))
        return 1;
    a.settingsFile.SaveSettings(a);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        b.settingsFile.SaveSettings(b);
        a.settingsFile.SaveSettings(a);
    }
}
