#pragma once
// "阅读设置": the reader's type and measure (font family, with the installed fonts that cover
// Chinese first; line spacing; paragraph spacing; largest line length, the column centred) and
// the place indicator. It edits a PageLook; the reader applies and stores what it gives.
#include "reading/page_look.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStringList>

namespace reading {

// The installed font families, those that cover Simplified Chinese first, each list in the font
// database's order.
QStringList readingFamilies();

class ReadingSettingsDialog : public QDialog {
    Q_OBJECT

public:
    ReadingSettingsDialog(const PageLook &look, QWidget *parent);

    QComboBox *family = nullptr; // first item "默认字体": the view's own
    QDoubleSpinBox *lineSpacing = nullptr;
    QSpinBox *paragraphSpacing = nullptr;
    QSpinBox *lineCharacters = nullptr; // 0 shows "不限"
    QCheckBox *placeIndicator = nullptr;

    // The look as the dialog's controls give it (night mode as it was).
    PageLook look() const;

private:
    PageLook m_look;
};

} // namespace reading
