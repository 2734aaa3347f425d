#pragma once
// Qt's own texts (the buttons of message boxes, the colour dialog) in the user's language, from
// the translations installed with Qt (Debian: qt6-translations-l10n).
#include <QLocale>

namespace platform {

// Installs Qt's translations for locale on the application, for its whole life; false when Qt
// has none for it (the texts then stay English).
bool installQtTranslations(const QLocale &locale = QLocale());

} // namespace platform
