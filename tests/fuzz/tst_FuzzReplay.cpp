// SPDX-License-Identifier: GPL-3.0-or-later
// Replays the fuzz targets' seeds, and every input that once broke them,
// through the same checks, in the ordinary build.
#include "FuzzHarness.h"
#include "support/TestMain.h"

#include <QDir>
#include <QtTest>

// Feeds stored files to the four fuzz checks as ordinary Qt Test rows. Qt Test runs a test's
// `_data` slot before the test itself; here that slot passes a target's folder name to AddInputs,
// which turns the files of corpus and regressions for that target into rows of raw bytes. The test
// then hands each row to its check. A check aborts when a property breaks, so such an input ends
// the whole run and not just its row.
class TestFuzzReplay : public QObject
{
    Q_OBJECT

private slots:
    void settingsFile_data() { AddInputs(QStringLiteral("settings")); }
    void settingsFile()
    {
        QFETCH(QByteArray, bytes);
        FuzzHarness::CheckSettingsFile(bytes);
    }
    void roundTrip_data() { AddInputs(QStringLiteral("roundtrip")); }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        FuzzHarness::CheckRoundTrip(bytes);
    }
    void watchOptions_data() { AddInputs(QStringLiteral("watch_options")); }
    void watchOptions()
    {
        QFETCH(QByteArray, bytes);
        FuzzHarness::CheckWatchOptions(bytes);
    }
    void defaultDescription_data() { AddInputs(QStringLiteral("description")); }
    void defaultDescription()
    {
        QFETCH(QByteArray, bytes);
        FuzzHarness::CheckDefaultDescription(bytes);
    }

private:
    static void AddInputs(const QString& target)
    {
        QTest::addColumn<QByteArray>("bytes");
        for (const char* kind : {"corpus", "regressions"}) {
            const QDir dir(QStringLiteral(FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), target));
            // Hidden files are inputs too, so a name that starts with a dot is not passed over. A
            // folder that does not exist gives an empty list and adds no rows.
            for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
                QFile file(dir.filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                // The kind is part of the row's name, so one file name in both folders gives two
                // rows that can be told apart.
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(kind), name)))
                    << file.readAll();
            }
        }
    }
};

BYTETALLY_TEST_MAIN(TestFuzzReplay)
#include "tst_FuzzReplay.moc"
