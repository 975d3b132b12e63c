// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

void Load(const QString& name, const QString& folder)
{
    // Under the C locale LANGUAGE is not read, as with every other program.
    if (QLocale().language() == QLocale::C)
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The first of the user's languages that has a file; English has none,
    // its texts being the source texts themselves.
    if (translator->load(QLocale(), name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void Translations::Install()
{
    // Built in by lrelease (CMakeLists.txt).
    Load(QStringLiteral("bytetally"), QStringLiteral(":/translations"));
    Load(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
