// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/HeadlessWindow.h"
#include "platform/InstanceName.h"
#include "settings/SettingsFile.h"
#include "support/ProgramRunner.h"
#include "support/SettingsHeader.h"
#include "watchlist/DefaultDescription.h"

#include <csignal>
#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

// Two real programs on one list, as a user starts them: in one folder, with
// a home and a runtime folder of their own (the lock and the socket go
// there, never into the current folder).
class TestSingleWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again for each data row, and cleanup()
    // after it, so no row sees the folders, lock or socket of another.
    void init();
    void cleanup();

    void secondStartHandsOverItsFolders_data();
    void secondStartHandsOverItsFolders();
    void secondStartWithoutArgumentsOnlyRaises();
    void sameListNamedOtherwise_data();
    void sameListNamedOtherwise();
    void crashedWindowIsTakenOver();
    void twoStartsAtOnceMakeOneWindow();
    void commandsWithoutWindowRunBesideIt_data();
    void commandsWithoutWindowRunBesideIt();
    void historyIsNotSwitchedUnderAWindow();
    void hungWindowIsNotJoined();
    void anotherListHasAWindowOfItsOwn();

private:
    // Starts the program in the current folder with `arguments`.
    // Starts the program in `folder` (the current folder unless given) with
    // `arguments`.
    void Start(ProgramRunner& program, const QStringList& arguments,
               const QString& folder = QString()) const;
    // Starts the window on the list `settingsFile` (the current folder's
    // unless given) and waits until it listens for later starts; what went
    // wrong, or an empty text.
    QByteArray StartWindow(ProgramRunner& program, const QStringList& arguments = {},
                           const QString& settingsFile = QString());
    // True once the window on `settingsFile` listens for later starts.
    bool Listening(const QString& settingsFile) const;
    // The list that a start without --settings or --user-settings opens, because Start() runs the
    // program in this folder by default.
    QString Settings() const { return cwd_->filePath(QStringLiteral("Bytetall.ini")); }
    QByteArray Tree(const QByteArray& name) const
    {
        // Bytes rather than a QString, because one of the test folders has a name that is not
        // UTF-8 and would not survive the conversion.
        return QFile::encodeName(tree_->path()) + '/' + name;
    }

    // The list's own watch.
    QString Alpha() const { return QString::fromLatin1(Tree("alpha") + " | alpha"); }

    // Held by pointer so that init() can make a new set for each row and cleanup() can remove the
    // old one from the disk.
    std::unique_ptr<QTemporaryDir> cwd_;
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> tree_;
};

namespace {

// In milliseconds. The waits end as soon as their condition holds, so the length of this limit
// costs time only when a test fails.
constexpr int StartWait = 30000;
// A start that hands its folders over ends at once; this is only the limit
// after which it has plainly hung.
constexpr int HandOverWait = 20000;

// The watches of a settings file, "path | description" each, every byte
// kept (as Latin-1).
QStringList Watches(const QString& fileName)
{
    // A file that cannot be opened gives one item with the reason, so that a comparison fails with
    // a readable text and a missing list is not taken for an empty one. Tests that poll simply try
    // again.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no file: ") + file.errorString() + QLatin1Char(')')};
    HeadlessWindow window;
    SettingsFile::ReadSettings(file, window);
    QStringList watches;
    // Rows of the watch list are counted from 1, so the last one is WatchCount() itself.
    for (int row = 1; row <= window.Watches().WatchCount(); ++row) {
        const Watch& watch = window.Watches().Row(row);
        watches.append(QString::fromLatin1(watch.FolderPath + " | " + watch.Description));
    }
    return watches;
}

// What Watches() shows for a folder the program added itself. It is built with the program's own
// DefaultDescription(), so the tests hold no second copy of that rule.
QString WatchText(const QByteArray& path)
{
    return QString::fromLatin1(path + " | " + DefaultDescription(path, false));
}

QByteArray ReadAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The program's own lines on standard error.
QByteArrayList ProgramLines(const QByteArray& err)
{
    // Qt and the platform may write warnings of their own to standard error; only lines that begin
    // with the program's name are kept, so such warnings upset no count or comparison.
    QByteArrayList lines;
    for (const QByteArray& line : err.split('\n'))
        if (line.startsWith("bytetally: "))
            lines.append(line);
    return lines;
}

QStringList Names(const QString& folder)
{
    // Hidden shows files that start with a dot, and System shows sockets, which QDir otherwise
    // leaves out; the check on the runtime folder needs the latter. Sorting by name puts "x.lock"
    // before "x.socket", the order that check expects.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The result of a run, readable when a check on it fails.
QByteArray Shown(const ProgramRunner::Result& result)
{
    return "status " + QByteArray::number(result.status) + ", " + result.failure.toUtf8() +
           "\nerr: " + result.err + "\nout: " + result.out;
}

} // namespace

void TestSingleWindow::init()
{
    cwd_ = std::make_unique<QTemporaryDir>();
    home_ = std::make_unique<QTemporaryDir>();
    runtime_ = std::make_unique<QTemporaryDir>();
    tree_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cwd_->isValid() && home_->isValid() && runtime_->isValid() && tree_->isValid());
    // The mask covers the permissions of group and others, and none of them may be set: the
    // runtime folder belongs to this user alone.
    QCOMPARE(QFileInfo(runtime_->path()).permissions() & 0x0077, QFile::Permissions());
    QDir tree(tree_->path());
    for (const char* name : {"alpha", "beta", "gamma"})
        QVERIFY(tree.mkpath(QString::fromLatin1(name)));
    // Made with the system call because the single byte 0xE9 is not valid UTF-8 and could not pass
    // through QDir's QString.
    QVERIFY(::mkdir(Tree("caf\xe9").constData(), 0755) == 0);
    QFile file(tree.filePath(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    QFile settings(Settings());
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // One watch, "alpha", is on the list from the start, so a test can tell an added folder from a
    // list that was replaced. The file is closed when init() returns, before any program reads it.
    settings.write(EmptyListFile + "\"" + Tree("alpha") + "\",\"alpha\",\"\"\r\n");
}

// Runs after a failed test too. The test's local ProgramRunner objects are gone by then, since
// they end with the test function.
void TestSingleWindow::cleanup()
{
    // QDir cannot remove a name that is not UTF-8.
    ::rmdir(Tree("caf\xe9").constData());
    cwd_.reset();
    home_.reset();
    runtime_.reset();
    tree_.reset();
}

void TestSingleWindow::Start(ProgramRunner& program, const QStringList& arguments,
                             const QString& folder) const
{
    // The rest of the environment is kept, but home, configuration and runtime folder point into
    // this test's own folders, so the tester's real list and an open window on it are not touched.
    // The offscreen platform needs no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home_->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_->path() + "/config");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_->path());
    program.setEnvironment(environment);
    program.setWorkingDirectory(folder.isEmpty() ? cwd_->path() : folder);
    program.StartWithEscapes(arguments);
}

// Looks only for the socket's file and does not connect. The file outlives a killed window, so
// this is also true after a crash, as crashedWindowIsTakenOver() uses.
bool TestSingleWindow::Listening(const QString& settingsFile) const
{
    return QFileInfo(runtime_->filePath(InstanceName::For(settingsFile) + ".socket")).exists();
}

QByteArray TestSingleWindow::StartWindow(ProgramRunner& program, const QStringList& arguments,
                                         const QString& settingsFile)
{
    // Problems are returned as text because QVERIFY in a helper would leave only the helper, and
    // the test would run on. Callers check that the text is empty.
    Start(program, arguments);
    if (!program.Process().waitForStarted())
        return program.Process().errorString().toUtf8();
    const QString list = settingsFile.isEmpty() ? Settings() : settingsFile;
    // qWaitFor runs the event loop while it waits, which also keeps the state of the QProcess up
    // to date for the check below.
    if (!QTest::qWaitFor([&] { return Listening(list); }, StartWait))
        return "the window does not listen for later starts: " +
               program.Process().readAllStandardError();
    // The socket's file alone does not prove that the program is still there.
    if (program.Process().state() != QProcess::Running)
        return "the window ended: " + program.Process().readAllStandardError();
    return {};
}

void TestSingleWindow::secondStartHandsOverItsFolders_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("added");
    // How many lines the second start writes about arguments it leaves out: one for each.
    QTest::addColumn<int>("skipped");

    // Placeholders stand for the folders because this function runs before init() has made them;
    // the test fills them in.
    QTest::newRow("one folder") << QStringList{"%T/beta"} << QByteArrayList{"beta"} << 0;
    // The argument is written with an octal escape: \351 is 3*64 + 5*8 + 1 = 233, the byte 0xE9 of
    // the folder's name.
    QTest::newRow("a name that is not UTF-8")
        << QStringList{"%T/caf\\351"} << QByteArrayList{"caf\xe9"} << 0;
    // Relative to the second start's folder, made whole there; a file and a
    // missing name are left out by the start that was given them.
    QTest::newRow("folders, a file and a missing name")
        << QStringList{"%R/gamma", "%T/file.txt", "%T/missing", "%T/beta"}
        << QByteArrayList{"gamma", "beta"} << 2;
}

void TestSingleWindow::secondStartHandsOverItsFolders()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, added);
    QFETCH(int, skipped);

    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());
    // The watch already on the list comes first, then the added folders in the order of the
    // arguments.
    QStringList expected{Alpha()};
    for (const QByteArray& name : added)
        expected.append(WatchText(Tree(name)));

    // With the current folder /tmp/a and the tree /tmp/b, "%R/gamma" becomes "../b/gamma". The
    // window can only add the right folder if the second start makes this path whole before
    // sending it.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%R"), QDir(cwd_->path()).relativeFilePath(tree_->path()))
            .replace(QStringLiteral("%T"), tree_->path());
    ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
    Start(second, arguments);
    const ProgramRunner::Result result = second.Finish(HandOverWait);
    QVERIFY2(result.failure.isEmpty() && result.status == 0, Shown(result).constData());
    // The file and the missing name are reported by the start that was given them, yet its status
    // stays 0, as the check above demands.
    QCOMPARE(ProgramLines(result.err).size(), skipped);

    // The window added them as dropped folders, and saved.
    if (!QTest::qWaitFor([&] { return Watches(Settings()) == expected; }, StartWait))
        QCOMPARE(Watches(Settings()), expected);
    QCOMPARE(window.Process().state(), QProcess::Running);
    // The lock, the socket and any temporary file of the save must not be left beside the list.
    QCOMPARE(Names(cwd_->path()), QStringList{"Bytetall.ini"});
    const QString name = InstanceName::For(Settings());
    // Exactly one lock and one socket: the second start used those of the window and made none of
    // its own.
    QCOMPARE(Names(runtime_->path()), (QStringList{name + ".lock", name + ".socket"}));
}

void TestSingleWindow::secondStartWithoutArgumentsOnlyRaises()
{
    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());
    const QByteArray before = ReadAll(Settings());

    ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
    Start(second, {});
    const ProgramRunner::Result result = second.Finish(HandOverWait);
    // Status 0 comes only with the window's answer.
    QVERIFY2(result.failure.isEmpty() && result.status == 0, Shown(result).constData());
    QCOMPARE(ProgramLines(result.err), QByteArrayList());
    QCOMPARE(window.Process().state(), QProcess::Running);
    // The window answers first and handles the folders later from its event loop, so the second
    // start may end before the list could change. The pause gives a wrong save time to show.
    QTest::qWait(300);
    QCOMPARE(ReadAll(Settings()), before);
}

void TestSingleWindow::sameListNamedOtherwise_data()
{
    // "first" and "second" are the arguments of the window and of the later start; "userList" says
    // that the list lies in the configuration folder instead of the current one.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<bool>("userList");

    // The menu entry runs "bytetally --user-settings %F" from anywhere.
    QTest::newRow("the menu entry's list")
        << QStringList{"--user-settings"} << QStringList{"--user-settings", "%T/beta"} << true;
    // From another folder, through a link to the list's folder, with a
    // folder argument relative to where the second start runs.
    QTest::newRow("--settings through a link")
        << QStringList{} << QStringList{"--settings", "%L/Bytetall.ini", "beta"} << false;
}

void TestSingleWindow::sameListNamedOtherwise()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, userList);

    QString list = Settings();
    // Moves the prepared list to where --user-settings looks, below the XDG_CONFIG_HOME that
    // Start() sets. The folder must be made first, as QFile::copy makes none.
    if (userList) {
        list = home_->path() + "/config/bytetally/Bytetall.ini";
        QVERIFY(QDir().mkpath(QFileInfo(list).absolutePath()));
        QVERIFY(QFile::copy(Settings(), list));
        QVERIFY(QFile::remove(Settings()));
    }
    // The link lies in the tree, so the list now has a second path. Both paths must lead to the
    // same lock and socket, or the second start would not find the window.
    QVERIFY(QFile::link(cwd_->path(), tree_->filePath(QStringLiteral("link"))));
    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window, first, list);
    QVERIFY2(started.isEmpty(), started.constData());

    for (QString& argument : second)
        argument.replace(QStringLiteral("%T"), tree_->path())
            .replace(QStringLiteral("%L"), tree_->filePath(QStringLiteral("link")));
    ProgramRunner again(QStringLiteral(BYTETALLY_PROGRAM));
    // Runs in the tree, so the plain argument "beta" means the folder there and not one beside the
    // list.
    Start(again, second, tree_->path());
    const ProgramRunner::Result result = again.Finish(HandOverWait);
    // A start that took the list for another one would open a window and stay, so ending with
    // status 0 shows that it found the first.
    QVERIFY2(result.failure.isEmpty() && result.status == 0, Shown(result).constData());
    const QStringList expected{Alpha(), WatchText(Tree("beta"))};
    // The comparison runs only when the wait has failed, and then prints both lists. The wait is
    // needed because the window saves after it has answered.
    if (!QTest::qWaitFor([&] { return Watches(list) == expected; }, StartWait))
        QCOMPARE(Watches(list), expected);
    // With the user's list nothing may appear in the current folder: the list was moved away, and
    // no new one may be made there.
    QCOMPARE(Names(cwd_->path()), userList ? QStringList{} : QStringList{"Bytetall.ini"});
}

void TestSingleWindow::crashedWindowIsTakenOver()
{
    ProgramRunner crashed(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(crashed);
    QVERIFY2(started.isEmpty(), started.constData());
    ::kill(pid_t(crashed.Process().processId()), SIGKILL);
    // SIGKILL gives the program no chance to clean up. Waiting for its end makes sure that the
    // system has released its lock before the next start tries to take it.
    QVERIFY(crashed.Process().waitForFinished());
    // Its lock file and its socket are left behind.
    QVERIFY(Listening(Settings()));

    ProgramRunner next(QStringLiteral(BYTETALLY_PROGRAM));
    Start(next, {tree_->path() + "/beta"});
    const QStringList expected{Alpha(), WatchText(Tree("beta"))};
    // It opens the window itself: it adds its folder and stays.
    if (!QTest::qWaitFor([&] { return Watches(Settings()) == expected; }, StartWait))
        QCOMPARE(Watches(Settings()), expected);
    // A start that had handed its folder over would have ended; still running, it is the window.
    QCOMPARE(next.Process().state(), QProcess::Running);

    // And it listens where the crashed one did.
    ProgramRunner third(QStringLiteral(BYTETALLY_PROGRAM));
    Start(third, {tree_->path() + "/gamma"});
    const ProgramRunner::Result result = third.Finish(HandOverWait);
    QVERIFY2(result.failure.isEmpty() && result.status == 0, Shown(result).constData());
    // Appended after "beta", since the window keeps the order in which folders reach it.
    const QStringList all = expected + QStringList{WatchText(Tree("gamma"))};
    if (!QTest::qWaitFor([&] { return Watches(Settings()) == all; }, StartWait))
        QCOMPARE(Watches(Settings()), all);
}

void TestSingleWindow::twoStartsAtOnceMakeOneWindow()
{
    // Which start wins depends on timing, so the race is run several times.
    for (int round = 0; round < 4; ++round) {
        // The first round removes the list from init(), each later one the list saved by the round
        // before. The two programs of that round are already gone, as their objects live inside
        // the loop.
        QVERIFY(QFile::remove(Settings()));
        // A new list: each start is given a folder, so that none watches "/".
        ProgramRunner first(QStringLiteral(BYTETALLY_PROGRAM));
        ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
        Start(first, {tree_->path() + "/beta"});
        Start(second, {tree_->path() + "/gamma"});
        QVERIFY(first.Process().waitForStarted() && second.Process().waitForStarted());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Either one may lose the race, so the wait ends with whichever stops
                         // first.
                         return first.Process().state() == QProcess::NotRunning ||
                                second.Process().state() == QProcess::NotRunning;
                     },
                     StartWait),
                 "both starts are still running: two windows on one list");
        // If both have ended, `ended` is the first and `open` the second, and the check at the end
        // of the round that `open` still runs fails.
        ProgramRunner& ended = first.Process().state() == QProcess::NotRunning ? first : second;
        ProgramRunner& open = &ended == &first ? second : first;
        QCOMPARE(ended.Process().exitStatus(), QProcess::NormalExit);
        // The loser must have handed its folder over, not given up: status 0 comes only with the
        // window's answer.
        QCOMPARE(ended.Process().exitCode(), 0);
        // Both folders reach the one window, in whichever order the race
        // gave them.
        const auto watches = [&] {
            QStringList seen = Watches(Settings());
            // Sorted, as is the expected list, so that the order of arrival does not matter.
            seen.sort();
            return seen;
        };
        QStringList expected{WatchText(Tree("beta")), WatchText(Tree("gamma"))};
        expected.sort();
        if (!QTest::qWaitFor([&] { return watches() == expected; }, StartWait))
            QCOMPARE(watches(), expected);
        // Gives the winner time to end by mistake before its state is checked.
        QTest::qWait(200);
        QCOMPARE(open.Process().state(), QProcess::Running);
    }
}

void TestSingleWindow::commandsWithoutWindowRunBesideIt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // A part of the expected output, not the whole of it, so that counts and layout may change
    // without breaking the test.
    QTest::addColumn<QByteArray>("output");

    QTest::newRow("--count") << QStringList{"--count"} << 0 << QByteArray("alpha");
    QTest::newRow("--count --json")
        << QStringList{"--count", "--json"} << 0 << QByteArray("\"description\":\"alpha\"");
    QTest::newRow("--count of a folder")
        << QStringList{"--count", "%T/beta"} << 0 << QByteArray("beta");
    // No history is kept: it says so, beside the window.
    QTest::newRow("--export-history")
        << QStringList{"--export-history", "%H/out.csv"} << 1 << QByteArray();
}

void TestSingleWindow::commandsWithoutWindowRunBesideIt()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, output);

    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());
    // Past the window's first count, which writes nothing either.
    QTest::qWait(300);
    const QByteArray before = ReadAll(Settings());
    // The time is compared as well as the bytes, because a save that writes the same text again
    // would leave the bytes equal.
    const QDateTime modified = QFileInfo(Settings()).lastModified();

    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%T"), tree_->path())
            .replace(QStringLiteral("%H"), home_->path());
    ProgramRunner command(QStringLiteral(BYTETALLY_PROGRAM));
    Start(command, arguments);
    // The longer limit, since this start does its own work instead of handing it to the window.
    const ProgramRunner::Result result = command.Finish(StartWait);
    QVERIFY2(result.failure.isEmpty() && result.status == status, Shown(result).constData());
    QVERIFY2(result.out.contains(output), Shown(result).constData());
    // A command that fails must also say why in a line of its own.
    if (status != 0)
        QVERIFY2(!ProgramLines(result.err).isEmpty(), Shown(result).constData());

    QCOMPARE(ReadAll(Settings()), before);
    QCOMPARE(QFileInfo(Settings()).lastModified(), modified);
    QCOMPARE(Names(cwd_->path()), QStringList{"Bytetall.ini"});
    // The window still has its list: a later start is handed to it.
    ProgramRunner later(QStringLiteral(BYTETALLY_PROGRAM));
    // Without folders the window is only asked to come forward, so this checks that lock and
    // socket still work and leaves the list alone.
    Start(later, {});
    const ProgramRunner::Result handed = later.Finish(HandOverWait);
    QVERIFY2(handed.failure.isEmpty() && handed.status == 0, Shown(handed).constData());
    QCOMPARE(window.Process().state(), QProcess::Running);
}

void TestSingleWindow::historyIsNotSwitchedUnderAWindow()
{
    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());
    const QByteArray before = ReadAll(Settings());

    ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
    // The folder is given along with the switch to show that a refused command adds nothing
    // either: neither the history nor "beta" may reach the list.
    Start(second, {"--history", "on", tree_->path() + "/beta"});
    const ProgramRunner::Result result = second.Finish(HandOverWait);
    QVERIFY2(result.failure.isEmpty() && result.status == 1, Shown(result).constData());
    QCOMPARE(ProgramLines(result.err),
             QByteArrayList{"bytetally: a Bytetally window is open on " +
                            QFile::encodeName(Settings()) +
                            "; close it before switching the history on or off."});
    // Time for the window to save, had the folder been sent to it after all.
    QTest::qWait(300);
    QCOMPARE(Names(cwd_->path()), QStringList{"Bytetall.ini"});
    // Byte for byte the same, so the refusal left no trace in the settings file.
    QCOMPARE(ReadAll(Settings()), before);
    QCOMPARE(window.Process().state(), QProcess::Running);
}

void TestSingleWindow::hungWindowIsNotJoined()
{
    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());
    // A stopped process keeps its lock and its listening socket, and the system still accepts
    // connections for it, but no answer comes. The client therefore sees a window that is silent,
    // not one that is missing.
    const pid_t pid = pid_t(window.Process().processId());
    ::kill(pid, SIGSTOP);

    ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
    Start(second, {tree_->path() + "/beta"});
    // The longer limit, because this start must first wait out its own time for an answer. The
    // window is woken before any check, since a failed check leaves the function and would leave
    // the process stopped.
    const ProgramRunner::Result result = second.Finish(StartWait);
    ::kill(pid, SIGCONT);
    QVERIFY2(result.failure.isEmpty() && result.status == 1, Shown(result).constData());
    QCOMPARE(ProgramLines(result.err),
             QByteArrayList{"bytetally: the Bytetally window open on " +
                            QFile::encodeName(Settings()) +
                            " does not answer; no second window is opened on the same list."});
    // The second start must not have ended the silent window or taken its place.
    QCOMPARE(window.Process().state(), QProcess::Running);
}

void TestSingleWindow::anotherListHasAWindowOfItsOwn()
{
    ProgramRunner window(QStringLiteral(BYTETALLY_PROGRAM));
    const QByteArray started = StartWindow(window);
    QVERIFY2(started.isEmpty(), started.constData());

    // In the same folder as the first list, so the test shows that windows are kept apart by list
    // and not by folder.
    const QString other = cwd_->filePath(QStringLiteral("other.ini"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(EmptyListFile) == EmptyListFile.size());
    // Closing writes out what is still buffered, so the program started next reads the whole file.
    file.close();
    ProgramRunner second(QStringLiteral(BYTETALLY_PROGRAM));
    // The name "other.ini" is relative and is found because Start() runs the program in the folder
    // of both lists.
    Start(second, {"--settings", "other.ini", tree_->path() + "/beta"});
    const QStringList expected{WatchText(Tree("beta"))};
    if (!QTest::qWaitFor([&] { return Watches(other) == expected; }, StartWait))
        QCOMPARE(Watches(other), expected);
    // The new window may save its list a moment before it listens.
    QVERIFY(QTest::qWaitFor([&] { return Listening(other); }, StartWait));
    QCOMPARE(second.Process().state(), QProcess::Running);
    // The folder went to the new window's list alone; the first window's list still has just its
    // own watch.
    QCOMPARE(Watches(Settings()), QStringList{Alpha()});
}

// The test process shows no window itself, so it needs no GUI application; the real windows live
// in the programs it starts.
QTEST_GUILESS_MAIN(TestSingleWindow)
#include "tst_SingleWindow.moc"
