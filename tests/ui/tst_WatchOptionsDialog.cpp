// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/PathLabel.h"
#include "core/ProgramState.h"
#include "settings/WatchOptionsFile.h"
#include "support/ModalDriver.h"
#include "support/RunningProgram.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "ui/WatchOptionsDialog.h"
#include "watchlist/WatchList.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Drives the watch options dialog of a running program by key presses and checks the preview text,
// the options held in memory and the bytes of the options file. Each test gets a fresh program in
// a working folder of its own. The tests write any options file before the program starts, then
// install a driver whose callback works the modal dialog, and only then press the keys that open
// it. The checks on the saved result come after the dialog has closed.
const QString OptionsName = QString::fromLatin1(WatchOptionsFile::FileName);
// An upper bound, not a delay: the waits that use it end as soon as the preview shows the expected
// text.
constexpr int PreviewWaitMs = 60000;

// Fills the file with `size` bytes of 'x', so that the totals the tests expect follow from the
// sizes passed in. Missing parent folders are made first. A failed check returns from this helper
// only, but the test is marked as failed all the same.
void WriteFile(const QString& path, qint64 size)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

// Alt+E, then O: the Edit menu's Watch options item, by its letter.
void OpenFromEditMenuByKeys()
{
    PressKey(Qt::Key_E, Qt::AltModifier);
    // The menu must be up before the letter is sent, or O would go to the main window instead.
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->Edit1);
    PressKey(Qt::Key_O);
}

// Return in a pattern's editor: the editor closes a moment later, and the
// keys after it go to the list again.
void EndEdit(QWidget* dialog)
{
    PressKeys(QStringLiteral("Return"));
    // The cast is unchecked, so `dialog` must be a WatchOptionsDialog. Without this wait, a Del or
    // Return sent next could still land in the closing editor.
    QTRY_COMPARE(Focused(),
                 static_cast<QWidget*>(static_cast<WatchOptionsDialog*>(dialog)->ListBox1));
}

QStringList FilesIn(const QString& folder)
{
    // Hidden and system entries count too, so a leftover file with a dot name or a dangling link
    // cannot go unnoticed. Folders are not listed.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function, and again for each data row,
// so no test may count on what an earlier one left behind.
class TestWatchOptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editByKeysAndOkSaves();
    void openFromPopupMenuByKeys();
    void cancelChangesNothing();
    void okByItsLetterKeepsTheEditInHand_data();
    void okByItsLetterKeepsTheEditInHand();
    void noFileWithoutOptions();
    void malformedFileIsReportedAndKept();
    void failedSaveKeepsTheDialogOpen();
    void removedWatchKeepsItsOptions();
    void nonUtf8PatternKeepsItsBytes();
    void disabledWithoutAWatch();
    void closingStopsThePreview();

private:
    // The program on A (node_modules/x.js 300 bytes, big.iso 1,000, keep.c
    // 10) and B, both counted once, A's count showing `countOfA` (what its
    // saved patterns leave of it).
    void StartOnFixture(int interval = 60, const QByteArray& countOfA = "1,310");
    QString OptionsPath() const { return program_->cwd.path() + '/' + OptionsName; }

    // Owns the program of the current test, from init() to cleanup(). Its `cwd` is the folder that
    // holds the settings, the options file and the watched folders.
    std::unique_ptr<RunningProgram> program_;
};

void TestWatchOptionsDialog::init()
{
    // State is global and outlives a test, so it goes back to its defaults before the next program
    // is made.
    State = ProgramState{};
    program_ = std::make_unique<RunningProgram>();
}

void TestWatchOptionsDialog::cleanup()
{
    // cleanup() runs after a failed test as well, so the program is gone before the next init() in
    // either case.
    program_.reset();
}

// A becomes row 1 and B row 2. A holds 300 + 1000 + 10 = 1,310 bytes. With a saved pattern the
// caller passes what is left, for example "310" when *.iso takes out the 1000. An options file has
// to be written before this call to affect that first count.
void TestWatchOptionsDialog::StartOnFixture(int interval, const QByteArray& countOfA)
{
    const QString a = program_->Folder("A");
    WriteFile(a + "/node_modules/x.js", 300);
    WriteFile(a + "/big.iso", 1000);
    WriteFile(a + "/keep.c", 10);
    program_->Folder("B", 1, 5);
    program_->Start({"A", "B"}, interval);
    // Only row 2 is waited for; row 1 is then compared at once, so A's count must be there by the
    // time B's is.
    QTRY_COMPARE(Form1->Watches().Row(2).SizeText, QByteArray("5"));
    QCOMPARE(Form1->Watches().Row(1).SizeText, countOfA);
}

void TestWatchOptionsDialog::editByKeysAndOkSaves()
{
    StartOnFixture();
    QCOMPARE(Form1->SelectedRow(), 1);
    // Taken before the dialog opens, as the mark against which the passes after Ok are measured.
    const qsizetype passesBefore = program_->log->texts[1].size();
    bool done = false;
    // The driver has to exist before the keys that open the dialog. A failed check inside the
    // callback returns from the callback only, so `done` stays false and the wait after the menu
    // keys fails too.
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog);
        QVERIFY(WaitForFocusIn(dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Watch options - Bytetally"));
        QCOMPARE(Focused(), static_cast<QWidget*>(dialog->ListBox1));
        QTRY_COMPARE(dialog->PreviewText(),
                     QStringLiteral("No pattern: the count leaves nothing out."));

        // Add by its mnemonic: a new pattern, its editor open.
        PressKeys(QStringLiteral("Alt+A"));
        TypeText(QStringLiteral("node_modules"));
        EndEdit(dialog);
        QVERIFY(dialog->isVisible());
        // The pattern matches the folder and takes its contents along: node_modules is the 1
        // folder, x.js the 1 file of 300 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->PreviewText(),
            QStringLiteral("Would leave out 1 folder, 1 file, 300 bytes in this tree."),
            PreviewWaitMs);
        // Ins in the list adds too.
        QCOMPARE(Focused(), static_cast<QWidget*>(dialog->ListBox1));
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("*.iso"));
        EndEdit(dialog);
        // big.iso adds its 1000 bytes to the 300. 1300 / 1024 is about 1.27, shown as 1.3 KiB.
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->PreviewText(),
            QStringLiteral("Would leave out 1 folder, 2 files, 1.3 KiB in this tree."),
            PreviewWaitMs);
        // F2 edits the pattern in place; its text is selected, typing replaces it.
        QCOMPARE(dialog->ListBox1->currentRow(), 1);
        PressKeys(QStringLiteral("F2"));
        TypeText(QStringLiteral("keep.c"));
        EndEdit(dialog);
        // keep.c has replaced *.iso, so the sum is 300 + 10 = 310 bytes, still in two files.
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->PreviewText(),
            QStringLiteral("Would leave out 1 folder, 2 files, 310 bytes in this tree."),
            PreviewWaitMs);
        // Del removes the current one.
        PressKeys(QStringLiteral("Up"));
        // Up has moved from row 1 to row 0, so node_modules goes and keep.c with its 10 bytes
        // stays.
        PressKeys(QStringLiteral("Del"));
        QCOMPARE(dialog->ListBox1->count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->PreviewText(),
            QStringLiteral("Would leave out 0 folders, 1 file, 10 bytes in this tree."),
            PreviewWaitMs);
        PressKeys(QStringLiteral("Alt+O"));
        QTRY_VERIFY(!dialog->isVisible());
        done = true;
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(done);

    // Only the end of the file is compared, so text before the section is left open. A section for
    // B after it would fail the check.
    QVERIFY(program_->cwd.read(OptionsName)
                .endsWith("[" + program_->Path("A") + "]\nexclude=keep.c\n"));
    QCOMPARE(Form1->OptionsOf(program_->Path("A")).Patterns(), QByteArrayList{"keep.c"});
    QVERIFY(Form1->OptionsOf(program_->Path("B")).Empty());
    // The next pass comes at once, not a minute later, and leaves out what
    // the pattern names.
    QTRY_VERIFY_WITH_TIMEOUT(program_->log->texts[1].size() > passesBefore + 1, 30000);
    // 1,310 less the 10 bytes of keep.c.
    QTRY_COMPARE_WITH_TIMEOUT(Form1->Watches().Row(1).SizeText, QByteArray("1,300"), 30000);
}

void TestWatchOptionsDialog::openFromPopupMenuByKeys()
{
    StartOnFixture();
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->cmdClose));
    PressKeys(QStringLiteral("Tab"));
    PressKeys(QStringLiteral("Tab"));
    QCOMPARE(Focused(), static_cast<QWidget*>(Form1->StringGrid1));
    PressKeys(QStringLiteral("Down"));
    // B is chosen because it is not the row selected at the start: a dialog that took the first
    // watch would show A's path.
    QCOMPARE(Form1->SelectedRow(), 2);
    QByteArray shown;
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        // The path is copied out while the dialog is open and compared after it has closed.
        shown = dialog->lblFolder->path();
        PressKeys(QStringLiteral("Esc"));
        QTRY_VERIFY(!dialog->isVisible());
    });
    PressKeys(QStringLiteral("Shift+F10"));
    QTRY_VERIFY(QApplication::activePopupWidget() == Form1->PopupMenu1);
    PressKey(Qt::Key_O);
    QTRY_COMPARE(shown, program_->Path("B"));
    QVERIFY(!QFileInfo::exists(OptionsPath()));
}

void TestWatchOptionsDialog::cancelChangesNothing()
{
    // The comment line is there on purpose: a cancel that rewrote the file from the parsed options
    // could lose it, and the byte comparison below would show that.
    const QByteArray before =
        "# mine\n[" + QDir(program_->cwd.path()).filePath("A").toUtf8() + "]\nexclude=*.iso\n";
    program_->cwd.write(OptionsName, before);
    // The saved pattern leaves big.iso out.
    StartOnFixture(60, "310");
    // Both ways to cancel run against the same program. The second round also proves the first
    // harmless, since the list must again hold just *.iso.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_C}) {
        bool done = false;
        ModalDriver driver([&](QWidget* modal) {
            auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
            QVERIFY(dialog && WaitForFocusIn(dialog));
            QCOMPARE(dialog->ListBox1->count(), 1);
            QCOMPARE(dialog->ListBox1->item(0)->text(), QStringLiteral("*.iso"));
            // 1000 is below 1024, so the size is shown in bytes and not in KiB.
            QTRY_COMPARE_WITH_TIMEOUT(
                dialog->PreviewText(),
                QStringLiteral("Would leave out 0 folders, 1 file, 1,000 bytes in this tree."),
                PreviewWaitMs);
            // One pattern is removed and another added, so that a cancel has both kinds of change
            // to drop.
            PressKeys(QStringLiteral("Del"));
            PressKeys(QStringLiteral("Ins"));
            TypeText(QStringLiteral("other"));
            EndEdit(dialog);
            if (key == Qt::Key_Escape)
                PressKeys(QStringLiteral("Esc"));
            else
                PressKeys(QStringLiteral("Alt+C"));
            QTRY_VERIFY(!dialog->isVisible());
            done = true;
        });
        OpenFromEditMenuByKeys();
        QTRY_VERIFY(done);
        QCOMPARE(program_->cwd.read(OptionsName), before);
        QCOMPARE(Form1->OptionsOf(program_->Path("A")).Patterns(), QByteArrayList{"*.iso"});
        // The main window needs the focus again, or the next round's Alt+E would not reach its
        // menu.
        QVERIFY(GiveFocusBack(Form1));
    }
}

void TestWatchOptionsDialog::okByItsLetterKeepsTheEditInHand_data()
{
    // `saved` is the text typed into the editor. Whether it joins keep.c or replaces it depends on
    // `keys`.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("a pattern being added") << QStringLiteral("Alt+A") << QByteArray("*.iso");
    QTest::newRow("a pattern being edited") << QStringLiteral("F2") << QByteArray("*.iso");
}

// Alt+O while a pattern's editor is open saves what the editor holds, as a
// click on Ok (which takes the focus from the editor) does.
void TestWatchOptionsDialog::okByItsLetterKeepsTheEditInHand()
{
    QFETCH(QString, keys);
    QFETCH(QByteArray, saved);
    // The list starts with one pattern, so that F2 has something to edit.
    program_->cwd.write(OptionsName, "[" + program_->Path("A") + "]\nexclude=keep.c\n");
    StartOnFixture(60, "1,300");
    bool done = false;
    ModalDriver driver([&](QWidget* modal) {
        QVERIFY(WaitForFocusIn(modal));
        PressKeys(keys);
        TypeText(QString::fromUtf8(saved));
        // There is no EndEdit before this: the typed text is still only in the open editor when
        // Ok's letter comes.
        PressKeys(QStringLiteral("Alt+O"));
        QTRY_VERIFY(!modal->isVisible());
        done = true;
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(done);
    // F2 edits keep.c itself, which leaves just *.iso. Alt+A puts *.iso after keep.c.
    const QByteArrayList expected =
        keys == QLatin1String("F2") ? QByteArrayList{saved} : QByteArrayList{"keep.c", saved};
    QCOMPARE(Form1->OptionsOf(program_->Path("A")).Patterns(), expected);
}

void TestWatchOptionsDialog::noFileWithoutOptions()
{
    StartOnFixture();
    // Opened, a pattern added and taken away again, and Ok: still no option.
    bool done = false;
    ModalDriver driver([&](QWidget* modal) {
        QVERIFY(WaitForFocusIn(modal));
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("x"));
        EndEdit(modal);
        PressKeys(QStringLiteral("Del"));
        // With the editor closed, Return in the list presses Ok. EndEdit above is what keeps this
        // Return from going to the editor.
        PressKeys(QStringLiteral("Return"));
        QTRY_VERIFY(!modal->isVisible());
        done = true;
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(done);
    // The main window is closed as well, so the check covers what the program writes on its way
    // out. Only the settings file may be there.
    Form1->cmdClose->click();
    QCOMPARE(FilesIn(program_->cwd.path()), QStringList{"Bytetall.ini"});
}

void TestWatchOptionsDialog::malformedFileIsReportedAndKept()
{
    // The unknown option stands on the third line, which is the line number both messages must
    // name.
    const QByteArray bad = "[/a]\nexclude=x\nlimit=3\n";
    program_->cwd.write(OptionsName, bad);
    {
        // Has to exist before the start, as the box comes up while the program reads the file. Its
        // scope ends before the dialog is opened.
        BoxAnswerer box;
        StartOnFixture();
        QTRY_VERIFY(box.seen);
        QVERIFY2(box.text.contains(OptionsPath() + ", line 3: \"limit\" is no option of a watch"),
                 qPrintable(box.text));
    }
    QVERIFY(GiveFocusBack(Form1));
    bool done = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        // Button1 is Ok. It is disabled from the start, before anything is edited.
        QVERIFY(!dialog->Button1->isEnabled());
        QVERIFY(dialog->lblNote->isVisible());
        QVERIFY2(dialog->lblNote->text().startsWith(QStringLiteral("Ok cannot save: ") +
                                                    OptionsPath() + ", line 3:"),
                 qPrintable(dialog->lblNote->text()));
        // A pattern is added first, so that there is a change that Return could wrongly save.
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("y"));
        EndEdit(dialog);
        // Enter presses no disabled Ok.
        PressKeys(QStringLiteral("Return"));
        QVERIFY(dialog->isVisible());
        PressKeys(QStringLiteral("Esc"));
        QTRY_VERIFY(!dialog->isVisible());
        done = true;
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(done);
    Form1->cmdClose->click();
    // Compared after the main window has closed too, so neither the dialog nor the exit may touch
    // the file.
    QCOMPARE(program_->cwd.read(OptionsName), bad);
}

void TestWatchOptionsDialog::failedSaveKeepsTheDialogOpen()
{
    // A link into a folder that is not there: the save cannot write.
    QVERIFY(QFile::link(QStringLiteral("missing/options.ini"), OptionsPath()));
    // The dangling link gives A no patterns: its count is the full 1,310.
    StartOnFixture();
    bool done = false;
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("node_modules"));
        EndEdit(dialog);
        {
            // Lives only around the failing save, so a box from the second save would not be
            // answered here.
            BoxAnswerer box;
            PressKeys(QStringLiteral("Alt+O"));
            QTRY_VERIFY(box.seen);
            // The file written is the one the link leads to.
            QVERIFY2(box.text.startsWith(program_->cwd.path() + "/missing/options.ini: "),
                     qPrintable(box.text));
        }
        QVERIFY(dialog->isVisible());
        // The pattern outlives the failed save, so the user need not type it again.
        QCOMPARE(dialog->Options().Patterns(), QByteArrayList{"node_modules"});
        // Mended, the same Ok saves.
        QVERIFY(QDir(program_->cwd.path()).mkdir(QStringLiteral("missing")));
        // The message box had taken the activation, and Alt+O must reach the dialog again.
        dialog->activateWindow();
        QVERIFY(WaitForFocusIn(dialog));
        PressKeys(QStringLiteral("Alt+O"));
        QTRY_VERIFY(!dialog->isVisible());
        done = true;
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(done);
    // The save has to write through the link. Renaming a new file over it would leave a plain file
    // here.
    QVERIFY(QFileInfo(OptionsPath()).isSymLink());
    QVERIFY(program_->cwd.read(QStringLiteral("missing/options.ini"))
                .endsWith("exclude=node_modules\n"));
}

void TestWatchOptionsDialog::removedWatchKeepsItsOptions()
{
    StartOnFixture();
    const QByteArray a = program_->Path("A");
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("*.iso"));
        EndEdit(dialog);
        PressKeys(QStringLiteral("Alt+O"));
        QTRY_VERIFY(!dialog->isVisible());
    });
    OpenFromEditMenuByKeys();
    QTRY_COMPARE(Form1->OptionsOf(a).Patterns(), QByteArrayList{"*.iso"});

    // Removed, the watch's options stay in the file; watched again, it has them.
    QVERIFY(GiveFocusBack(Form1));
    // A is still the selected row, so it is A that is removed and B that remains.
    Form1->cmdRemoveClick();
    QTRY_COMPARE(Form1->Watches().WatchCount(), 1);
    QVERIFY(program_->cwd.read(OptionsName).contains("[" + a + "]\nexclude=*.iso\n"));
    Form1->FormDropFiles({a});
    QTRY_COMPARE(Form1->Watches().WatchCount(), 2);
    // A dropped folder is added at the end, so A comes back as row 2, behind B.
    QCOMPARE(Form1->Watches().Row(2).FolderPath, a);
    QCOMPARE(Form1->OptionsOf(a).Patterns(), QByteArrayList{"*.iso"});
}

void TestWatchOptionsDialog::nonUtf8PatternKeepsItsBytes()
{
    const QByteArray a = QDir(program_->cwd.path()).filePath("A").toUtf8();
    // The doubled backslash puts the four characters \xE9 into the file, an escape for the single
    // byte 0xE9. That byte alone is not valid UTF-8, so a trip through QString and back would lose
    // it.
    program_->cwd.write(OptionsName, "[" + a + "]\nexclude=caf\\xE9*\nexclude=x\n");
    // The full 1,310 is expected: the pattern x does not match x.js.
    StartOnFixture();
    ModalDriver driver([&](QWidget* modal) {
        auto* dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        QCOMPARE(dialog->ListBox1->count(), 2);
        // Only the second one is edited.
        PressKeys(QStringLiteral("End"));
        PressKeys(QStringLiteral("F2"));
        TypeText(QStringLiteral("y"));
        EndEdit(dialog);
        PressKeys(QStringLiteral("Return"));
        QTRY_VERIFY(!dialog->isVisible());
    });
    OpenFromEditMenuByKeys();
    // The pattern that was not edited must keep its raw byte, although the list can show it only
    // as text. The parentheses keep the macro from splitting at the comma.
    QTRY_COMPARE(Form1->OptionsOf(a).Patterns(), (QByteArrayList{"caf\xe9*", "y"}));
    // On saving, the byte is written as the same escape again.
    QVERIFY(program_->cwd.read(OptionsName).endsWith("exclude=caf\\xE9*\nexclude=y\n"));
}

void TestWatchOptionsDialog::disabledWithoutAWatch()
{
    program_->Folder("B");
    program_->StartOnLines({});
    QCOMPARE(Form1->Watches().WatchCount(), 0);
    QVERIFY(!Form1->WatchOptions1->isEnabled());
    QVERIFY(!Form1->WatchOptions2->isEnabled());
    Form1->FormDropFiles({program_->Path("B")});
    QTRY_COMPARE(Form1->Watches().WatchCount(), 1);
    // The first watch is selected without a key or click.
    QCOMPARE(Form1->SelectedRow(), 1);
    QTRY_VERIFY(Form1->WatchOptions1->isEnabled());
    QVERIFY(Form1->WatchOptions2->isEnabled());
    Form1->cmdRemoveClick();
    QTRY_VERIFY(!Form1->WatchOptions1->isEnabled());
}

void TestWatchOptionsDialog::closingStopsThePreview()
{
    // Enough folders that the walk is still going when the dialog closes.
    const QString big = program_->Folder("Big");
    // The pattern g typed below matches one folder in each of the 2000, so the preview has work
    // all through the tree.
    for (int i = 0; i < 2000; ++i)
        QVERIFY(QDir().mkpath(QStringLiteral("%1/f%2/g").arg(big).arg(i)));
    program_->Start({"Big"});
    // The tree has no files, so its first finished count is 0. Waiting for it keeps that count
    // from running alongside the dialog.
    QTRY_VERIFY(Form1->Watches().Row(1).SizeText == "0");
    WatchOptionsDialog* dialog = nullptr;
    ModalDriver driver([&](QWidget* modal) {
        dialog = qobject_cast<WatchOptionsDialog*>(modal);
        QVERIFY(dialog && WaitForFocusIn(dialog));
        PressKeys(QStringLiteral("Ins"));
        TypeText(QStringLiteral("g"));
        EndEdit(dialog);
        // Esc follows at once, with no wait for a preview result, so that the walk is cut short.
        PressKeys(QStringLiteral("Esc"));
        QTRY_VERIFY(!dialog->isVisible());
    });
    OpenFromEditMenuByKeys();
    QTRY_VERIFY(dialog && !dialog->isVisible());
    // Checked without waiting: the preview must have stopped by the time the dialog is hidden. The
    // dialog object is still read here, so it has to outlive its closing.
    QVERIFY(!dialog->PreviewRunning());
    const QString shown = dialog->PreviewText();
    // Runs the event loop for a while, so that a result still under way would arrive and change
    // the text.
    QTest::qWait(200);
    QCOMPARE(dialog->PreviewText(), shown);
}

// The include after it brings in the moc output, needed here because the Q_OBJECT class is defined
// in a .cpp file.
BYTETALLY_TEST_MAIN(TestWatchOptionsDialog)
#include "tst_WatchOptionsDialog.moc"
