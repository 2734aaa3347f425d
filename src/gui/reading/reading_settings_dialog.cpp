/*
 * Builds a form from a PageLook and reads the edited values back through look(). The constructor
 * keeps the look it was given and fills the controls from it; nothing is applied or stored here,
 * so a caller that ignores look() after a cancel changes nothing.
 */
#include "reading/reading_settings_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>

namespace reading {

QStringList readingFamilies()
{
    QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString &family : QFontDatabase::families()) {
        // The second list holds all families, including those already taken from the first, so
        // they are skipped here.
        if (!families.contains(family))
            families.append(family);
    }
    return families;
}

ReadingSettingsDialog::ReadingSettingsDialog(const PageLook &look, QWidget *parent) : QDialog(parent), m_look(look)
{
    setWindowTitle(QStringLiteral("阅读设置"));
    auto *form = new QFormLayout(this);

    family = new QComboBox(this);
    family->addItem(QStringLiteral("默认字体"), QString());
    for (const QString &name : readingFamilies())
        family->addItem(name, name);
    // Index 0 is the default entry, whose data is empty. findData() gives -1 for a family that is
    // not in the list; it is then appended and selected as the last item, so accepting the dialog
    // does not lose it.
    const int current = look.family.isEmpty() ? 0 : family->findData(look.family);
    if (current < 0)
        family->addItem(look.family, look.family); // stored, though not installed now
    family->setCurrentIndex(current < 0 ? family->count() - 1 : current);
    form->addRow(QStringLiteral("字体:"), family);

    lineSpacing = new QDoubleSpinBox(this);
    lineSpacing->setRange(PageLook::smallestLineSpacing, PageLook::largestLineSpacing);
    lineSpacing->setSingleStep(0.1);
    // The box rounds to one decimal, so look() returns the line spacing in tenths.
    lineSpacing->setDecimals(1);
    lineSpacing->setValue(look.lineSpacing);
    form->addRow(QStringLiteral("行距(倍):"), lineSpacing);

    paragraphSpacing = new QSpinBox(this);
    // The range goes before the value: a spin box clamps to the range it has at that moment, 99 at
    // most by default.
    paragraphSpacing->setRange(0, PageLook::largestParagraphSpacing);
    paragraphSpacing->setSuffix(QStringLiteral(" 像素"));
    paragraphSpacing->setValue(look.paragraphSpacing);
    form->addRow(QStringLiteral("段距:"), paragraphSpacing);

    // 0 is "no limit"; the next step up is the smallest limit.
    lineCharacters = new QSpinBox(this);
    lineCharacters->setRange(0, PageLook::largestLineCharacters);
    // Qt shows this text in place of the number at the minimum, so it depends on the range
    // starting at 0.
    lineCharacters->setSpecialValueText(QStringLiteral("不限"));
    lineCharacters->setSuffix(QStringLiteral(" 字"));
    lineCharacters->setValue(look.lineCharacters);
    form->addRow(QStringLiteral("最大行长:"), lineCharacters);

    placeIndicator = new QCheckBox(QStringLiteral("显示阅读位置(章节序号与百分比)"), this);
    placeIndicator->setChecked(look.placeIndicator);
    form->addRow(placeIndicator);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

PageLook ReadingSettingsDialog::look() const
{
    // Starts from the look passed in, so fields without a control here keep their values.
    PageLook look = m_look;
    look.family = family->currentData().toString();
    look.lineSpacing = lineSpacing->value();
    look.paragraphSpacing = paragraphSpacing->value();
    const int characters = lineCharacters->value();
    // Raises a value between 0 and the smallest limit. If that limit were 10, an entry of 3 would
    // give 10, while 0 stays 0.
    look.lineCharacters = characters == 0 ? 0 : std::max(characters, PageLook::smallestLineCharacters);
    look.placeIndicator = placeIndicator->isChecked();
    return look;
}

} // namespace reading
