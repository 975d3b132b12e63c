// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Forms.h"
#include "app/StartupFolders.h"
#include "support/TempCwd.h"
#include "support/TestMain.h"
#include "ui/Unit1.h"
#include "watchlist/WatchList.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

// Folder arguments reach the list even when the list cannot be saved.
class TestStartupFolders : public QObject
{
    Q_OBJECT

private slots:
    void unsavedListKeepsEveryFolder();
};

void TestStartupFolders::unsavedListKeepsEveryFolder()
{
    TempCwd cwd;
    const QString base = cwd.path();
    QVERIFY(QDir(base).mkpath(QStringLiteral("one")) && QDir(base).mkpath(QStringLiteral("two")));
    // A settings file in a folder that is not there: every save fails, and
    // with no file the window would watch the root, which a list begun by
    // arguments leaves out.
    Forms forms{SettingsFile(base + QStringLiteral("/gone/list.ini"))};

    // Each failed save shows the error box; press its OK as a user does.
    QStringList boxes;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QWidget* focused = QApplication::focusWidget();
        if (!box || !box->isVisible() || !focused || focused->window() != box)
            return;
        boxes.append(box->text());
        QTest::keyClick(focused, Qt::Key_Return);
    });
    answer.start(20);

    const QByteArray one = QFile::encodeName(base) + "/one";
    const QByteArray two = QFile::encodeName(base) + "/two";
    StartupFolders::Add({one, two}, true);
    answer.stop();

    QCOMPARE(boxes.size(), 2);
    const WatchList& watches = Form1->Watches();
    QCOMPARE(watches.WatchCount(), 2);
    QCOMPARE(watches.Row(1).FolderPath, one);
    QCOMPARE(watches.Row(2).FolderPath, two);
}

BYTETALLY_TEST_MAIN(TestStartupFolders)
#include "tst_StartupFolders.moc"
