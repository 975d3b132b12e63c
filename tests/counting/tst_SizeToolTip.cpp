// SPDX-License-Identifier: GPL-3.0-or-later
#include "counting/SizeToolTip.h"
#include "support/TestMain.h"

#include <QtTest>

namespace {

// 14:02 local time on a fixed day, as the count before the last one ended.
QDateTime LocalTime(int hour, int minute, int second = 0)
{
    // Built in local time and stored as UTC. The tooltip shows local time, so the expected texts
    // hold in whatever time zone the test runs.
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute, second), Qt::LocalTime).toUTC();
}

// A complete count made by a full walk, with the figures behind the expected lines: 1,240 ms reads
// as "1.2 s" and 8,192 bytes as "8.0 KiB". Tests change single fields of the copy they get.
WatchCount Count(qint64 total)
{
    WatchCount count;
    count.FolderPath = "/data";
    count.Total = total;
    count.Allocated = 8192;
    count.Entries = 1234;
    count.Full = true;
    count.Finished = LocalTime(14, 3, 5);
    count.DurationMs = 1240;
    return count;
}

// Tests read the result with value(), which gives an empty string for a line that isn't there, so
// a text that is too short fails a comparison instead of stopping the program.
QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'));
}

} // namespace

// Checks the tooltip line by line, so the order of the lines is part of what is tested: readable
// total, exact bytes, change and mark if there are any, time of the count, entries, space on disk,
// exclusions if there are any, and how the count was made. Folders that could not be read come
// last. A line added in between moves the positions used by the tests after it.
class TestSizeToolTip : public QObject
{
    Q_OBJECT

private slots:
    void readableTotalAndExactBytes_data();
    void readableTotalAndExactBytes();
    void change_data();
    void change();
    void firstCountSaysNothingOfAChange();
    void markSaysWhatItStandsFor_data();
    void markSaysWhatItStandsFor();
    void whenHowLongHowManyAndHow();
    void spaceOnDiskAndWhatWasLeftOut_data();
    void spaceOnDiskAndWhatWasLeftOut();
    void partialCountNamesTheFolders();
    void pathsOfAnyBytesReadable_data();
    void pathsOfAnyBytesReadable();
};

// The totals lie on both sides of each change of unit. Below 1,024 the readable form is the exact
// number of bytes, so the first two lines are the same.
void TestSizeToolTip::readableTotalAndExactBytes_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("readable");
    QTest::addColumn<QString>("exact");
    QTest::newRow("nothing") << qint64(0) << "0 bytes"
                             << "0 bytes";
    QTest::newRow("one byte") << qint64(1) << "1 byte"
                              << "1 byte";
    QTest::newRow("1 KiB - 1") << qint64(1023) << "1,023 bytes"
                               << "1,023 bytes";
    QTest::newRow("1 KiB") << qint64(1024) << "1.0 KiB"
                           << "1,024 bytes";
    QTest::newRow("1 KiB + 1") << qint64(1025) << "1.0 KiB"
                               << "1,025 bytes";
    QTest::newRow("1.5 KiB") << qint64(1536) << "1.5 KiB"
                             << "1,536 bytes";
    // One decimal would round these up to "1,024.0" of the smaller unit.
    QTest::newRow("1 MiB - 1") << qint64(1048575) << "1.0 MiB"
                               << "1,048,575 bytes";
    // 1,048,473 / 1,024 = 1,023.899, which still rounds to 1,023.9. From 1,048,525 on, the rounded
    // figure would be 1,024.0, and the next unit takes over.
    QTest::newRow("1023.9 KiB") << qint64(1048473) << "1,023.9 KiB"
                                << "1,048,473 bytes";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.0 MiB"
                           << "1,048,576 bytes";
    QTest::newRow("1 GiB - 1") << qint64(1073741823) << "1.0 GiB"
                               << "1,073,741,823 bytes";
    QTest::newRow("1 GiB") << qint64(1073741824) << "1.0 GiB"
                           << "1,073,741,824 bytes";
    // 233,118,369,431 / 1,073,741,824 = 217.108, shown with one decimal.
    QTest::newRow("a large tree") << qint64(233118369431) << "217.1 GiB"
                                  << "233,118,369,431 bytes";
    QTest::newRow("1 TiB") << (qint64(1) << 40) << "1.0 TiB"
                           << "1,099,511,627,776 bytes";
    // The minus binds tighter than the streaming operator, so the value in this row is 2^60 - 1.
    // The brackets are needed to make the shift happen first.
    QTest::newRow("1 EiB - 1") << (qint64(1) << 60) - 1 << "1.0 EiB"
                               << "1,152,921,504,606,846,975 bytes";
    // 2^63 - 1 is the top of the type, so sizes go no higher than 8.0 of this unit.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "8.0 EiB"
                             << "9,223,372,036,854,775,807 bytes";
}

void TestSizeToolTip::readableTotalAndExactBytes()
{
    QFETCH(qint64, total);
    QFETCH(QString, readable);
    QFETCH(QString, exact);
    // With no previous total there is nothing to compare, and the first two lines don't depend on
    // it.
    const QStringList lines = Lines(SizeToolTip::Text(Count(total), std::nullopt, {}));
    QCOMPARE(lines.value(0), readable);
    QCOMPARE(lines.value(1), exact);
}

// From 1,024 bytes on, the change is given rounded and then exact, both with their sign; below
// that the exact bytes stand alone. 5,000 - 3,977 = 1,023 and 5,000 - 3,976 = 1,024 lie on either
// side of that limit.
void TestSizeToolTip::change_data()
{
    QTest::addColumn<qint64>("previous");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("line");
    // 12,894,208 / 1,048,576 = 12.297, shown as 12.3.
    QTest::newRow("up") << qint64(1000000) << qint64(1000000 + 12894208)
                        << "+12.3 MiB, +12,894,208 bytes since 14:02";
    // -4,000 / 1,024 = -3.906, shown as -3.9.
    QTest::newRow("down") << qint64(5000) << qint64(1000) << "-3.9 KiB, -4,000 bytes since 14:02";
    QTest::newRow("one byte up") << qint64(0) << qint64(1) << "+1 byte since 14:02";
    QTest::newRow("just under a kibibyte")
        << qint64(5000) << qint64(3977) << "-1,023 bytes since 14:02";
    QTest::newRow("a kibibyte") << qint64(3976) << qint64(5000)
                                << "+1.0 KiB, +1,024 bytes since 14:02";
    QTest::newRow("none") << qint64(4096) << qint64(4096) << "No change since 14:02";
}

void TestSizeToolTip::change()
{
    QFETCH(qint64, previous);
    QFETCH(qint64, total);
    QFETCH(QString, line);
    const QStringList lines = Lines(SizeToolTip::Text(Count(total), previous, LocalTime(14, 2)));
    QCOMPARE(lines.value(2), line);
    // A count a day or more after the one before says which day that was.
    WatchCount later = Count(total);
    // Moves the end of this count to 15 March while the one before stays on the 14th, so the time
    // alone would no longer say when that was.
    later.Finished = later.Finished.addDays(1);
    QVERIFY2(Lines(SizeToolTip::Text(later, previous, LocalTime(14, 2)))
                 .value(2)
                 .endsWith(QStringLiteral("since 2026-03-14 14:02")),
             qPrintable(SizeToolTip::Text(later, previous, LocalTime(14, 2))));
}

void TestSizeToolTip::firstCountSaysNothingOfAChange()
{
    const QString text = SizeToolTip::Text(Count(4096), std::nullopt, {});
    QVERIFY2(!text.contains(QStringLiteral("since")), qPrintable(text));
    // The time of the count moves up to the place where the change would stand, so no empty line
    // is left for it.
    QCOMPARE(Lines(text).value(2), QStringLiteral("Counted at 2026-03-14 14:03:05 in 1.2 s"));
}

// The word gives the direction, so the amount has no sign, and the exact bytes are not repeated
// after a rounded size. One byte takes the singular.
void TestSizeToolTip::markSaysWhatItStandsFor_data()
{
    QTest::addColumn<qint64>("change");
    QTest::addColumn<QString>("line");
    QTest::newRow("grew") << qint64(12) * 1024 * 1024 << "Grew 12.0 MiB at 14:02";
    QTest::newRow("shrank") << qint64(-3) * 1024 << "Shrank 3.0 KiB at 14:02";
    QTest::newRow("one byte") << qint64(1) << "Grew 1 byte at 14:02";
    QTest::newRow("under a kibibyte") << qint64(-1023) << "Shrank 1,023 bytes at 14:02";
}

void TestSizeToolTip::markSaysWhatItStandsFor()
{
    QFETCH(qint64, change);
    QFETCH(QString, line);
    // The mark of an earlier change, kept through a count that changed
    // nothing: its line comes after the change since the count before.
    const ChangeMark mark{.Change = change, .At = LocalTime(14, 2, 40)};
    // The previous total equals the new one, so the change line reports nothing, and the growth or
    // loss shown can come from the mark alone.
    const QStringList lines = Lines(SizeToolTip::Text(Count(4096), 4096, LocalTime(14, 2), mark));
    QCOMPARE(lines.value(2), QStringLiteral("No change since 14:02"));
    // The mark was set at 14:02:40, but its line gives hours and minutes only.
    QCOMPARE(lines.value(3), line);
    QCOMPARE(lines.value(4), QStringLiteral("Counted at 2026-03-14 14:03:05 in 1.2 s"));
    // Without a mark there is no such line.
    QVERIFY(!Lines(SizeToolTip::Text(Count(4096), 4096, LocalTime(14, 2))).contains(line));
}

void TestSizeToolTip::whenHowLongHowManyAndHow()
{
    WatchCount count = Count(4096);
    // The whole text for a complete first count, with no optional line in it. The tests that skip
    // lines with mid() rely on these positions.
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})),
             (QStringList{"4.0 KiB", "4,096 bytes", "Counted at 2026-03-14 14:03:05 in 1.2 s",
                          "1,234 entries", "On disk: 8.0 KiB", "Full walk"}));
    count.Full = false;
    // A duration below a second is given in whole milliseconds, where 1,240 ms became seconds with
    // one decimal.
    count.DurationMs = 7;
    count.Entries = 1;
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})).mid(2),
             (QStringList{"Counted at 2026-03-14 14:03:05 in 7 ms", "1 entry", "On disk: 8.0 KiB",
                          "Change tracker"}));
}

// The size on disk follows the same units as the total. The line on exclusions appears when there
// are patterns and is left out when there are none.
void TestSizeToolTip::spaceOnDiskAndWhatWasLeftOut_data()
{
    QTest::addColumn<qint64>("allocated");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("nothing on disk")
        << qint64(0) << QStringList() << QStringList{"On disk: 0 bytes"};
    QTest::newRow("under a kibibyte")
        << qint64(512) << QStringList() << QStringList{"On disk: 512 bytes"};
    // 1,288,490,189 / 1,073,741,824 = 1.2.
    QTest::newRow("gibibytes") << qint64(1288490189) << QStringList()
                               << QStringList{"On disk: 1.2 GiB"};
    QTest::newRow("one pattern") << qint64(4096) << QStringList{"node_modules"}
                                 << QStringList{"On disk: 4.0 KiB", "Excluding: node_modules"};
    QTest::newRow("two patterns, in their order")
        << qint64(4096) << QStringList{"node_modules", "*.iso"}
        << QStringList{"On disk: 4.0 KiB", "Excluding: node_modules, *.iso"};
    // A pattern is a name's bytes: shown as a path is, on its one line.
    QTest::newRow("a control character") << qint64(4096) << QStringList{"a\nb/"}
                                         << QStringList{"On disk: 4.0 KiB", "Excluding: a\\x0Ab/"};
}

void TestSizeToolTip::spaceOnDiskAndWhatWasLeftOut()
{
    QFETCH(qint64, allocated);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, lines);
    WatchCount count = Count(4096);
    count.Allocated = allocated;
    // The rules are built from byte strings, so the patterns of the data row are converted one by
    // one, in their order.
    std::vector<std::string> kept;
    for (const QString& pattern : patterns)
        kept.push_back(pattern.toStdString());
    count.Exclusions = ExclusionRules(kept);
    // After the entries, before how the count was made.
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})).mid(4),
             lines + QStringList{"Full walk"});
}

// Up to five folders are named here and the rest are given as a number, so a count with very many
// unreadable folders still makes a short tooltip.
void TestSizeToolTip::partialCountNamesTheFolders()
{
    WatchCount count = Count(4096);
    count.UnreadableFolders = 1;
    count.FirstUnreadable = {"/data/locked"};
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})).mid(6),
             (QStringList{"Incomplete: 1 folder could not be read:", "/data/locked"}));

    // The number of unreadable folders is kept apart from the list of names: 1,207 less the 5 that
    // are named leaves 1,202 for the last line.
    count.UnreadableFolders = 1207;
    count.FirstUnreadable = {"/data/a", "/data/b", "/data/c", "/data/d", "/data/e"};
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})).mid(6),
             (QStringList{"Incomplete: 1,207 folders could not be read:", "/data/a", "/data/b",
                          "/data/c", "/data/d", "/data/e", "and 1,202 more"}));

    // A complete count says nothing of it.
    count.UnreadableFolders = 0;
    count.FirstUnreadable.clear();
    QVERIFY(!SizeToolTip::Text(count, std::nullopt, {}).contains(QStringLiteral("could not")));
}

// A path is any bytes, not always valid UTF-8. Valid text is shown as it is, while control
// characters and bytes that don't form a character appear as \x and two capital hex digits, so the
// reader can still tell which bytes the name holds.
void TestSizeToolTip::pathsOfAnyBytesReadable_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("/data/x y") << "/data/x y";
    // The literal is split because a hex escape takes in all hex digits that follow, and the
    // letter b would become part of the one before it.
    QTest::newRow("utf-8") << QByteArray("/data/bl\xc3\xa5"
                                         "b\xc3\xa6"
                                         "r")
                           << QString::fromUtf8("/data/blåbær");
    QTest::newRow("latin-1 byte") << QByteArray("/data/bl\xe5") << "/data/bl\\xE5";
    // The first two bytes of a three-byte character. Each is written out for itself, and neither
    // is dropped.
    QTest::newRow("cut sequence") << QByteArray("/data/\xe2\x82") << "/data/\\xE2\\x82";
    // A longer coding of the slash than UTF-8 allows. Shown as a slash it would look like one more
    // folder level.
    QTest::newRow("overlong slash") << QByteArray("/data/\xc0\xaf") << "/data/\\xC0\\xAF";
    QTest::newRow("line break") << QByteArray("/data/a\nb") << "/data/a\\x0Ab";
    QTest::newRow("delete") << QByteArray("/data/a\x7f") << "/data/a\\x7F";
    // C1 controls: CSI would start an escape sequence in a terminal.
    QTest::newRow("C1 CSI") << QByteArray("/data/\xc2\x9b"
                                          "2J")
                            << "/data/\\xC2\\x9B2J";
    // The two ends of the C1 range, to catch a limit that is off by one.
    QTest::newRow("C1 first and last")
        << QByteArray("/\xc2\x80\xc2\x9f") << "/\\xC2\\x80\\xC2\\x9F";
    QTest::newRow("lone CSI byte") << QByteArray("/data/\x9b") << "/data/\\x9B";
    // The first character after the C1 range; it is printable and must not be escaped.
    QTest::newRow("no-break space")
        << QByteArray("/a\xc2\xa0z") << QString::fromUtf8("/a\xc2\xa0z");
    QTest::newRow("four bytes") << QByteArray("/\xf0\x9f\x98\x80")
                                << QString::fromUtf8("/\xf0\x9f\x98\x80");
}

void TestSizeToolTip::pathsOfAnyBytesReadable()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, shown);
    // Checked alone first, then as part of the tooltip, which must show the path in the same form.
    QCOMPARE(SizeToolTip::ReadablePath(path), shown);
    // In the tooltip each path keeps to its own line.
    WatchCount count = Count(1);
    count.UnreadableFolders = 1;
    count.FirstUnreadable = {path};
    // The unreadable folder is the last line of the text. A line break left in its name would
    // split it, and last() would return just the part after the break.
    QCOMPARE(Lines(SizeToolTip::Text(count, std::nullopt, {})).last(), shown);
}

BYTETALLY_TEST_MAIN(TestSizeToolTip)
#include "tst_SizeToolTip.moc"
