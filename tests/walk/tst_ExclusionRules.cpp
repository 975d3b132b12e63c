// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk/ExclusionRules.h"

#include <QtTest>

class TestExclusionRules : public QObject
{
    Q_OBJECT

private slots:
    void entriesLeftOut_data();
    void entriesLeftOut();
    void blankPatternsArePassedOver();
};

void TestExclusionRules::entriesLeftOut_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("relative");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("excluded");

    const auto row = [](const char* pattern, const char* relative, bool isFolder, bool excluded) {
        QTest::addRow("%s ~ %s%s", pattern, relative, isFolder ? "/" : "")
            << QByteArray(pattern) << QByteArray(relative) << isFolder << excluded;
    };
    // A name matches at any depth, files and folders alike.
    row("node_modules", "node_modules", true, true);
    row("node_modules", "web/app/node_modules", true, true);
    row("node_modules", "web/node_modules_old", true, false);
    row("node_modules", "web/my_node_modules", false, false);
    row(".snapshot", "home/.snapshot", true, true);
    // Globs stay within a name.
    row("*.iso", "images/debian.iso", false, true);
    row("*.iso", "images/debian.iso.part", false, false);
    row("cache-*", "var/cache-2026", true, true);
    row("cache-*", "var/cache", true, false);
    row("?.log", "a.log", false, true);
    row("?.log", "ab.log", false, false);
    row("*", "anything/at/all", false, true);
    row("a*b", "a/b", false, false);
    // Classes, negated classes, a ']' inside; a class never closed matches
    // nothing, as in git, and an escaped '[' is itself.
    row("[0-9]*.tmp", "x/7up.tmp", false, true);
    row("[0-9]*.tmp", "x/up.tmp", false, false);
    row("[!a-z].txt", "X.txt", false, true);
    row("[!a-z].txt", "x.txt", false, false);
    row("[]x]", "]", false, true);
    row("[ab", "[ab", false, false);
    row("\\[ab", "[ab", false, true);
    // Blanks at the end are dropped, unless a backslash keeps the last.
    row("lodash  ", "lib/lodash", true, true);
    row("lodash\\ ", "lib/lodash ", false, true);
    row("lodash\\ ", "lib/lodash", false, false);
    row("build/ ", "src/build", true, true);
    // A trailing '/' is for folders only.
    row("build/", "src/build", true, true);
    row("build/", "src/build", false, false);
    // A leading '/', or one inside, anchors to the watched folder.
    row("/build", "build", true, true);
    row("/build", "src/build", true, false);
    row("src/build", "src/build", true, true);
    row("src/build", "lib/src/build", true, false);
    row("src/*.o", "src/main.o", false, true);
    row("src/*.o", "src/sub/main.o", false, false);
    // ** crosses folders: first, last, in the middle, or none at all.
    row("**/cache", "cache", true, true);
    row("**/cache", "a/b/cache", true, true);
    row("logs/**", "logs/2026/01.log", false, true);
    row("logs/**", "logs", true, false);
    row("a/**/b", "a/b", true, true);
    row("a/**/b", "a/x/y/b", true, true);
    row("a/**/b", "a/x/y/bb", true, false);
    // Next to anything but '/', ** is two single-name stars.
    row("a**", "a/b", false, false);
    row("/x**", "x/y", false, false);
    row("/x**", "xyz", false, true);
    // A backslash takes the next character as it is.
    row("\\*.txt", "*.txt", false, true);
    row("\\*.txt", "a.txt", false, false);
    // Names are bytes: a name that is not UTF-8 matches by its bytes.
    row("caf\xe9", "x/caf\xe9", true, true);
}

void TestExclusionRules::entriesLeftOut()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, relative);
    QFETCH(bool, isFolder);
    QFETCH(bool, excluded);
    const ExclusionRules rules({pattern.toStdString()});
    QCOMPARE(
        rules.Excludes(std::string_view(relative.constData(), size_t(relative.size())), isFolder),
        excluded);
}

void TestExclusionRules::blankPatternsArePassedOver()
{
    const ExclusionRules none({"", "/", ""});
    QVERIFY(none.Empty());
    QVERIFY(!none.Excludes("anything", true));
    const ExclusionRules some({"", "*.iso", "node_modules/"});
    QCOMPARE(some.Patterns(), (std::vector<std::string>{"*.iso", "node_modules/"}));
    QVERIFY(some.Excludes("a/b.iso", false));
    QVERIFY(!some.Excludes("a/node_modules", false));
}

QTEST_APPLESS_MAIN(TestExclusionRules)
#include "tst_ExclusionRules.moc"
