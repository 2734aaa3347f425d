#include "platform/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

bool installQtTranslations(const QLocale &locale)
{
    auto *app = QCoreApplication::instance();
    auto *translator = new QTranslator(app);
    // "qtbase" holds the texts of the widgets the program uses (the "qt" file only gathers it
    // with the other modules').
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace platform
