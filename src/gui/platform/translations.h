#pragma once
// The program in the user's language: Qt's own texts (the buttons of message boxes, the colour
// dialog), from the translations installed with Qt (Debian: qt6-translations-l10n), and the
// program's own English texts (translations/*.ts, built into the program). The texts the program
// has always shown (its Chinese messages, the status lines of the site's answers, "Unable to
// write to ...", the conversion errors) are no translations and stay as they are.
#include <QLocale>

namespace platform {

// Installs Qt's translations for locale on the application, for its whole life; false when Qt
// has none for it (the texts then stay English).
bool installQtTranslations(const QLocale &locale = QLocale());

// Installs the program's own translations for locale (Chinese as written in China: zh_CN), for
// the application's whole life; false when there are none for it (the texts then stay English).
bool installProgramTranslations(const QLocale &locale = QLocale());

// Both of the above: what main() calls.
void installTranslations(const QLocale &locale = QLocale());

} // namespace platform
