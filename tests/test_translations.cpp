// Qt's own texts in the user's language: the translations installed with Qt are loaded for the
// user's locale, so the standard buttons of message boxes and the colour dialog speak it.
#include "platform/translations.h"
#include "printers.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

struct TranslatedTexts {
    QString ok, cancel, colourDialogTitle;
};

TranslatedTexts textsNow()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QColorDialog dialog;
    return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text(), dialog.windowTitle()};
}

void removeTranslations()
{
    const auto translators = qApp->findChildren<QTranslator *>(Qt::FindDirectChildrenOnly);
    for (QTranslator *translator : translators) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Leaves no translation installed and the locale as the test found it.
class QtTranslations : public ::testing::Test {
protected:
    void TearDown() override
    {
        removeTranslations();
        QLocale::setDefault(m_startLocale);
    }

private:
    QLocale m_startLocale;
};

// The locale is the user's (QLocale(), which follows LANG unless a default is set).
TEST_F(QtTranslations, StandardTextsSpeakTheUsersLanguage)
{
    const struct {
        const char *locale;
        bool installed;
        TranslatedTexts texts;
    } cases[] = {
        {"zh_CN", true, {QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("选择颜色")}},
        {"de_DE", true, {QStringLiteral("OK"), QStringLiteral("Abbrechen"), QStringLiteral("Farbauswahl")}},
        {"C", false, {QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Select Color")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(platform::installQtTranslations(), c.installed);
        const TranslatedTexts texts = textsNow();
        EXPECT_EQ(texts.ok, c.texts.ok);
        EXPECT_EQ(texts.cancel, c.texts.cancel);
        EXPECT_EQ(texts.colourDialogTitle, c.texts.colourDialogTitle);
        removeTranslations();
    }
}

} // namespace
