#include "FuzzHarness.h"

#include "../support/FakeWindow.h"
#include "app/ProgramState.h"
#include "platform/FileSystem.h"
#include "watchlist/DefaultDescription.h"

#include <cstdio>
#include <cstdlib>
#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace FuzzHarness {

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

struct Snapshot
{
    int top, left, clientWidth, clientHeight, column0;
    quint16 interval;
    QList<QByteArrayList> watches;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const FakeWindow& window)
{
    return {window.top,        window.left,         window.clientWidth,   window.clientHeight,
            window.columns[0], State.CountInterval, window.WatchTriples()};
}

const QByteArray& ScratchFolder()
{
    static QTemporaryDir dir;
    static const QByteArray path = QFile::encodeName(dir.path());
    return path;
}

} // namespace

void CheckSettingsFile(const QByteArray& bytes)
{
    // The fuzzer reads its inputs by relative paths: the folder it runs in
    // must be its own again afterwards.
    const QByteArray caller = FileSystem::CurrentDirectory();
    const auto back = qScopeGuard([&] { FileSystem::SetCurrentDirectory(caller); });
    Require(FileSystem::SetCurrentDirectory(ScratchFolder()), "scratch folder");
    {
        QFile file(QStringLiteral("Bytetall.ini"));
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the input");
        Require(file.write(bytes) == bytes.size(), "write the input");
    }

    State = ProgramState{};
    FakeWindow first;
    first.settingsFile.LoadSettings(first);
    const Snapshot read = Take(first);
    Require(first.watches.WatchCount() >= 0 && first.watches.RowCount() >= 2, "grid rows");

    const QByteArray written = SettingsFile::SettingsText(first);
    Require(written.endsWith("\r\n") && written.count("\r\n") == 10 + read.watches.size(),
            "one CR LF line per header value and per watch");
    State = ProgramState{};
    FakeWindow second;
    QBuffer buffer;
    buffer.setData(written);
    buffer.open(QIODevice::ReadOnly);
    SettingsFile::ReadSettings(buffer, second);
    Require(Take(second) == read, "what is written reads back the same");
}

void CheckDefaultDescription(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const bool upperDrive = bytes[0] & 1;
    const QByteArray path = bytes.mid(1);
    const QByteArray description = DefaultDescription(path, upperDrive);
    Require(description.contains(" on "), "\" on \" joins the parts");
    if (path.startsWith('/'))
        Require(description.startsWith(path.mid(path.lastIndexOf('/') + 1) + " on "),
                "the last component comes first");
}

} // namespace FuzzHarness
