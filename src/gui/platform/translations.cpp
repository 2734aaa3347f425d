#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

namespace {

// Loads name_<language>.qm from folder for locale and installs it; false when there is none.
bool installTranslator(const QLocale &locale, const QString &name, const QString &folder)
{
    auto *app = QCoreApplication::instance();
    auto *translator = new QTranslator(app);
    if (!translator->load(locale, name, QStringLiteral("_"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace

bool installQtTranslations(const QLocale &locale)
{
    // "qtbase" holds the texts of the widgets the program uses (the "qt" file only gathers it
    // with the other modules').
    return installTranslator(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool installProgramTranslations(const QLocale &locale)
{
    return installTranslator(locale, QStringLiteral("tolvane"), QStringLiteral(":/translations"));
}

void installTranslations(const QLocale &locale)
{
    installQtTranslations(locale);
    installProgramTranslations(locale);
}

} // namespace platform
