// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DesktopEntries.h"
#include "shell/FileManager.h"
#include "shell/FolderRequest.h"
#include "support/FakeFileManager.h"
#include "support/PrivateBus.h"
#include "support/TestMain.h"

#include <memory>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

// Opening a folder in the file manager: over D-Bus where a file manager
// offers org.freedesktop.FileManager1, else through the default opener of
// folders that xdg-mime names, never Bytetally itself. The desktop is the
// test's own: a private bus, and a data and configuration folder of its
// making with a fake pcmanfm and a fake bytetally on the PATH.
class TestFileManager : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's default opener.
    void openUrl(const QUrl& url) { openedByDefault.append(url); }

private slots:
    // Qt Test runs this once before all tests, while init() and cleanup() run around each data
    // row: a row gets a new bus but shares the files in desktop_.
    void initTestCase();
    void init();
    void cleanup();
    void showFoldersGetsTheExactUri_data();
    void showFoldersGetsTheExactUri();
    void fallsBackWhereNoFileManagerAnswers_data();
    void fallsBackWhereNoFileManagerAnswers();
    void fallbackNeverOpensBytetally_data();
    void fallbackNeverOpensBytetally();
    void execProgram_data();
    void execProgram();

private:
    void WriteFile(const QString& name, const QByteArray& text, bool executable = false) const;
    void DefaultOpener(const QString& desktopId) const;
    FolderRequest::Outcome Explore(const QByteArray& path);

    QTemporaryDir desktop_;
    // Made anew by init() for each row, so no name claimed on the bus in one row is still there in
    // the next.
    std::unique_ptr<PrivateBus> bus_;
    QList<QUrl> openedByDefault;
    int connections_ = 0;
};

void TestFileManager::WriteFile(const QString& name, const QByteArray& text, bool executable) const
{
    const QString path = QDir(desktop_.path()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

void TestFileManager::initTestCase()
{
    QVERIFY(desktop_.isValid());
    const QByteArray root = QFile::encodeName(desktop_.path());
    qputenv("XDG_CONFIG_HOME", root + "/config");
    // Nothing is written to etc/ or share/. They take the place of the system-wide folders and
    // keep applications installed on the machine out of the search.
    qputenv("XDG_CONFIG_DIRS", root + "/etc");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_DATA_DIRS", root + "/share");
    qputenv("HOME", root);
    // The fakes come ahead of an installed program of the same name. The old PATH stays behind
    // them because xdg-mime and the tools it calls are found there.
    qputenv("PATH", root + "/bin:" + qgetenv("PATH"));
    // xdg-mime tells the desktop from such variables and may then ask that desktop's own tool;
    // without them it reads mimeapps.list itself.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_MENU_PREFIX", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY"})
        qunsetenv(name);
    WriteFile(QStringLiteral("bin/pcmanfm"), "#!/bin/sh\n", true);
    WriteFile(QStringLiteral("bin/bytetally"), "#!/bin/sh\n", true);
    WriteFile(QStringLiteral("data/applications/pcmanfm.desktop"),
              "[Desktop Entry]\nType=Application\nName=File Manager PCManFM\n"
              "Exec=pcmanfm %U\n");
    WriteFile(QStringLiteral("data/applications/") + DesktopEntries::OwnId(),
              "[Desktop Entry]\nType=Application\nName=Bytetally\n"
              "Exec=bytetally --user-settings %F\n");
    // What an "Open with" dialog's custom command leaves behind.
    WriteFile(QStringLiteral("data/applications/userapp-bytetally-KX81Q2.desktop"),
              "[Desktop Entry]\nType=Application\nName=bytetally\nExec=bytetally %f\n"
              "NoDisplay=true\n");
    // Neither the file's name nor its Name= mentions bytetally; what gives it away is the program
    // at the end of the path in Exec.
    WriteFile(QStringLiteral("data/applications/sizes.desktop"),
              "[Desktop Entry]\nType=Application\nName=Sizes\nExec=" + root +
                  "/bin/bytetally --settings sizes.ini %F\n");
}

void TestFileManager::init()
{
    openedByDefault.clear();
    // Catches what QDesktopServices::openUrl() is given for file: URLs, so no real program starts.
    // The slot is found by its name at run time: renaming openUrl() means changing this string as
    // well.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
    bus_ = std::make_unique<PrivateBus>();
    QVERIFY2(bus_->IsRunning(), "dbus-daemon did not start");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
    FileManager::UseBus(bus_->Connect(QStringLiteral("program-%1").arg(++connections_)));
    DefaultOpener(QStringLiteral("pcmanfm.desktop"));
}

void TestFileManager::cleanup()
{
    // FileManager lets go of the private connection before the bus behind it ends.
    FileManager::UseSessionBus();
    bus_.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// Names `desktopId` the default opener of folders in the user's
// mimeapps.list, or no default at all when it is empty.
void TestFileManager::DefaultOpener(const QString& desktopId) const
{
    // Removed in every case, as an empty id must leave no list from an earlier call behind.
    QFile::remove(QDir(desktop_.path()).filePath(QStringLiteral("config/mimeapps.list")));
    if (!desktopId.isEmpty())
        WriteFile(QStringLiteral("config/mimeapps.list"),
                  "[Default Applications]\ninode/directory=" + desktopId.toUtf8() + ";\n");
}

// Turns the asynchronous request into a plain call: runs the event loop until finished() comes,
// for at most 20 seconds, and returns its argument. After that it returns -1, a value that no test
// expects, so the caller's comparison fails.
FolderRequest::Outcome TestFileManager::Explore(const QByteArray& path)
{
    FolderRequest* request = FileManager::Explore(path);
    // The spy is attached after Explore() has returned, so this relies on finished() being emitted
    // later, from the event loop, and not during the call.
    QSignalSpy finished(request, &FolderRequest::finished);
    if (!finished.wait(20000))
        return FolderRequest::Outcome(-1);
    return finished[0][0].value<FolderRequest::Outcome>();
}

void TestFileManager::showFoldersGetsTheExactUri_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("uri");
    QTest::newRow("plain") << QByteArray("/srv/data") << "file:///srv/data";
    QTest::newRow("blanks and quotes") << QByteArray("/srv/a folder 'with' \"quotes\"")
                                       << "file:///srv/a%20folder%20%27with%27%20%22quotes%22";
    QTest::newRow("shell syntax")
        << QByteArray("/srv/x; touch pwned $(id) `id` &")
        << "file:///srv/x%3B%20touch%20pwned%20%24%28id%29%20%60id%60%20%26";
    // Unescaped, # and ? would end the path and start a fragment or a query, and a bare % would be
    // read as the start of an escape.
    QTest::newRow("percent, hash and question mark")
        << QByteArray("/srv/100% #1?") << "file:///srv/100%25%20%231%3F";
    // The byte 0xE9 goes out as it is, %E9; taken for Latin-1 text and turned into UTF-8 it would
    // be %C3%A9.
    QTest::newRow("not UTF-8") << QByteArray("/srv/caf\xe9") << "file:///srv/caf%E9";
    QTest::newRow("trailing slash") << QByteArray("/srv/data/") << "file:///srv/data/";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestFileManager::showFoldersGetsTheExactUri()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, uri);
    FakeFileManager fileManager(bus_->Connect(QStringLiteral("file-manager")));
    // The name has to be on the bus before Explore() asks for it, or the request would take the
    // fallback.
    QVERIFY(fileManager.IsRegistered());

    QCOMPARE(Explore(path), FolderRequest::Outcome::ShownByFileManager);
    QCOMPARE(fileManager.shownFolders, QStringList{uri});
    QCOMPARE(fileManager.startupIds, QStringList{QString()});
    // As a file manager reads it back: the bytes after "file://", decoded.
    QCOMPARE(QByteArray::fromPercentEncoding(uri.mid(7).toLatin1()), path);
    QVERIFY(openedByDefault.isEmpty());
}

void TestFileManager::fallsBackWhereNoFileManagerAnswers_data()
{
    QTest::addColumn<QString>("bus");
    QTest::newRow("no session bus") << "none";
    // "empty" matches no branch in the test: the bus stays as init() left it, with no owner of the
    // name.
    QTest::newRow("no file manager on the bus") << "empty";
    QTest::newRow("file manager fails to start") << "activation fails";
    QTest::newRow("file manager answers with an error") << "error";
}

void TestFileManager::fallsBackWhereNoFileManagerAnswers()
{
    QFETCH(QString, bus);
    // Declared out here so that the failing fake lives until the end of the test and can still
    // answer during Explore().
    std::unique_ptr<FakeFileManager> fileManager;
    if (bus == QLatin1String("none")) {
        // A connection looked up by a name that was never connected is a disconnected one; it
        // replaces the working one from init().
        FileManager::UseBus(QDBusConnection(QStringLiteral("never connected")));
    } else if (bus == QLatin1String("activation fails")) {
        // The bus can try to start this service, but /bin/false exits with 1 and never claims the
        // name.
        bus_->Activatable(QStringLiteral("org.freedesktop.FileManager1"),
                          QStringLiteral("/bin/false"));
    } else if (bus == QLatin1String("error")) {
        fileManager = std::make_unique<FakeFileManager>(
            bus_->Connect(QStringLiteral("file-manager")), FakeFileManager::Answer::Fails);
        QVERIFY(fileManager->IsRegistered());
    }
    const QByteArray path = "/srv/a folder; $(id)";

    QCOMPARE(Explore(path), FolderRequest::Outcome::HandedToDefaultOpener);
    QCOMPARE(openedByDefault, QList<QUrl>{FileManager::FolderUrl(path)});
    QCOMPARE(QFile::encodeName(openedByDefault[0].toLocalFile()), path);
}

void TestFileManager::fallbackNeverOpensBytetally_data()
{
    QTest::addColumn<QString>("defaultOpener");
    QTest::addColumn<FolderRequest::Outcome>("outcome");
    QTest::newRow("a file manager")
        << "pcmanfm.desktop" << FolderRequest::Outcome::HandedToDefaultOpener;
    // With no default named there is nothing to recognise as Bytetally, so the request is handed
    // on and not refused.
    QTest::newRow("none") << "" << FolderRequest::Outcome::HandedToDefaultOpener;
    QTest::newRow("the package's entry")
        << DesktopEntries::OwnId() << FolderRequest::Outcome::NoOpener;
    QTest::newRow("a custom command")
        << "userapp-bytetally-KX81Q2.desktop" << FolderRequest::Outcome::NoOpener;
    QTest::newRow("by its full path") << "sizes.desktop" << FolderRequest::Outcome::NoOpener;
}

void TestFileManager::fallbackNeverOpensBytetally()
{
    QFETCH(QString, defaultOpener);
    QFETCH(FolderRequest::Outcome, outcome);
    DefaultOpener(defaultOpener);
    QProcess query;
    // Checks the row's premise first: xdg-mime on this machine must name the opener that was just
    // written, or the outcome below would prove nothing. For an empty default it must print
    // nothing but blanks.
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("inode/directory")});
    QVERIFY(query.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), defaultOpener);

    QCOMPARE(Explore("/srv/data"), outcome);
    if (outcome == FolderRequest::Outcome::NoOpener)
        QVERIFY(openedByDefault.isEmpty());
    else
        QCOMPARE(openedByDefault, QList<QUrl>{QUrl(QStringLiteral("file:///srv/data"))});
}

void TestFileManager::execProgram_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("program");
    QTest::newRow("by name") << QByteArray("[Desktop Entry]\nExec=bytetally --user-settings %F\n")
                             << "bytetally";
    QTest::newRow("full path") << QByteArray("[Desktop Entry]\nExec=/usr/bin/bytetally %F\n")
                               << "bytetally";
    // The blank inside the quotes does not end the program: cut there, the path would be /opt/my
    // and the name my.
    QTest::newRow("quoted path with blanks")
        << QByteArray("[Desktop Entry]\nExec=\"/opt/my apps/bytetally\" %F\n") << "bytetally";
    QTest::newRow("blanks around")
        << QByteArray("[Desktop Entry]\nExec =  pcmanfm %U\n") << "pcmanfm";
    // A key counts for the group above it: the second Exec belongs to the action, so bytetally
    // must not win.
    QTest::newRow("action's Exec is not the entry's")
        << QByteArray("[Desktop Entry]\nExec=pcmanfm %U\n[Desktop Action b]\nExec=bytetally\n")
        << "pcmanfm";
    // TryExec and ExecX contain Exec but are other keys, so the whole key has to match, and the
    // first group has to be passed over: the result is caja, not bytetally, x or y.
    QTest::newRow("other group first")
        << QByteArray("[Desktop Action b]\nExec=bytetally\n[Desktop Entry]\nTryExec=x\n"
                      "ExecX=y\nExec=caja %U\n")
        << "caja";
    QTest::newRow("none") << QByteArray("[Desktop Entry]\nName=x\n") << "";
}

void TestFileManager::execProgram()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, program);
    QCOMPARE(DesktopEntries::ExecProgram(entry), program);
}

BYTETALLY_TEST_MAIN(TestFileManager)
#include "tst_FileManager.moc"
