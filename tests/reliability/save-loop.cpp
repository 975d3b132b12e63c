// SPDX-License-Identifier: GPL-3.0-or-later
// Saves the settings file over and over, alternating between two states, so
// that a test can kill it at any moment of a save.
//
//   save-loop DIR   writes DIR/A.expected and DIR/B.expected (the two
//                   contents), then saves DIR/Bytetall.ini as A, B, A, ...
//                   until killed; prints "ready" once the first save is done.

#include "platform/FileSystem.h"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 || !FileSystem::SetCurrentDirectory(argv[1])) {
        std::fprintf(stderr, "usage: save-loop DIR\n");
        return 2;
    }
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
