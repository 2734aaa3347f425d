/*
 * Keeps the reader's look in the settings file and puts it on the page shown. Reading clamps
 * numbers into range, and writing touches only keys whose text differs. applyFormats rewrites the
 * document's own block, frame and character formats, while applyToView sets the font family and
 * works out the text column from the view's present width, so it has to run again when that width
 * changes. Two dynamic properties on the QTextDocument carry state between calls: whether its
 * formats were changed, and the side margins it had before a column was set.
 */
#include "reading/page_look.h"

#include "platform/inifile.h"
#include "platform/webview.h"
#include "store_settings.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <cmath>

namespace reading {

namespace {

QString section() { return QStringLiteral("系统设置"); }
QString nightKey() { return QStringLiteral("夜间模式"); }
QString familyKey() { return QStringLiteral("阅读字体"); }
QString lineSpacingKey() { return QStringLiteral("行距"); }
QString paragraphSpacingKey() { return QStringLiteral("段距"); }
QString lineCharactersKey() { return QStringLiteral("最大行长"); }
QString indicatorKey() { return QStringLiteral("位置提示"); }
QString on() { return QStringLiteral("open"); }
QString off() { return QStringLiteral("close"); }

// Both are dynamic properties of the QTextDocument, so they go with the page: a newly made
// document starts without them.
const char *const styledProperty = "tolvaneReadingLook";
const char *const ownMarginsProperty = "tolvanePageMargins";

const QColor nightText(0xD0, 0xD0, 0xD0);
const QColor nightBackground(0x16, 0x16, 0x18);
const QColor nightLink(0x8A, 0xB4, 0xF8);

QString read(const platform::IniFile &ini, const QString &key) { return ini.readString(section(), key, QString()); }

void writeIfChanged(platform::IniFile &ini, const QString &key, const QString &value, const QString &missingMeans)
{
    // An empty stored value counts as a missing key, and missingMeans is what the reader takes
    // such a key for. A default is therefore not written where nothing is stored, but it does
    // replace another value: with "1.5" stored, going back to 1.0 writes "1".
    const QString stored = read(ini, key);
    if (stored == value || (stored.isEmpty() && value == missingMeans))
        return;
    ini.writeString(section(), key, value);
}

// Three significant digits, so 1.25 gives "1.25" and 1.0 gives "1". The comparison in
// writeIfChanged is between texts, so the default has to pass through here as well.
QString spacingText(double value) { return QString::number(value, 'g', 3); }

} // namespace

PageLook readPageLook()
{
    const platform::IniFile ini(store::settingsPath());
    PageLook look;
    // Only the exact text "open" turns night on; a missing key or any other text means off.
    look.night = read(ini, nightKey()) == on();
    look.family = read(ini, familyKey());
    bool ok = false;
    const double spacing = read(ini, lineSpacingKey()).toDouble(&ok);
    if (ok && std::isfinite(spacing))
        look.lineSpacing = std::clamp(spacing, PageLook::smallestLineSpacing, PageLook::largestLineSpacing);
    const int paragraph = read(ini, paragraphSpacingKey()).toInt(&ok);
    if (ok)
        look.paragraphSpacing = std::clamp(paragraph, 0, PageLook::largestParagraphSpacing);
    const int characters = read(ini, lineCharactersKey()).toInt(&ok);
    // Zero and negative numbers leave the default 0, no limit. They must not reach the clamp,
    // which would turn 0 into a limit of 10 characters.
    if (ok && characters > 0)
        look.lineCharacters =
            std::clamp(characters, PageLook::smallestLineCharacters, PageLook::largestLineCharacters);
    look.placeIndicator = read(ini, indicatorKey()) == on();
    return look;
}

void storePageLook(const PageLook &look)
{
    platform::IniFile ini(store::settingsPath());
    writeIfChanged(ini, nightKey(), look.night ? on() : off(), off());
    writeIfChanged(ini, familyKey(), look.family, QString());
    writeIfChanged(ini, lineSpacingKey(), spacingText(look.lineSpacing), spacingText(1.0));
    writeIfChanged(ini, paragraphSpacingKey(), QString::number(look.paragraphSpacing), QStringLiteral("0"));
    writeIfChanged(ini, lineCharactersKey(), QString::number(look.lineCharacters), QStringLiteral("0"));
    writeIfChanged(ini, indicatorKey(), look.placeIndicator ? on() : off(), off());
}

void storeNightMode(bool night)
{
    platform::IniFile ini(store::settingsPath());
    writeIfChanged(ini, nightKey(), night ? on() : off(), off());
}

QPalette nightPalette()
{
    QPalette palette;
    const QColor window(0x2B, 0x2B, 0x2E);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, nightText);
    palette.setColor(QPalette::Base, nightBackground);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, nightText);
    palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
    palette.setColor(QPalette::ButtonText, nightText);
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0x5A, 0x80));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, nightLink);
    palette.setColor(QPalette::LinkVisited, nightLink);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, nightText);
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    // setColor without a group fills every colour group, so the greyed colours for disabled
    // controls have to come after the calls above or they would be overwritten.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x70, 0x70, 0x70));
    return palette;
}

void applyFormats(QTextDocument *page, const PageLook &look)
{
    // Set before the early return, so that a look without format changes marks the document false.
    page->setProperty(styledProperty, look.changesFormats());
    if (!look.changesFormats())
        return;
    QTextCursor cursor(page);
    // One edit block makes all the changes a single edit, so the document is not laid out again
    // after each paragraph.
    cursor.beginEditBlock();
    if (look.lineSpacing != 1.0 || look.paragraphSpacing != 0) {
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
            // setBlockFormat replaces the whole format, so the block's present one is taken as the
            // base to keep its alignment, indents and other margins.
            QTextBlockFormat format = block.blockFormat();
            if (look.lineSpacing != 1.0)
                format.setLineHeight(look.lineSpacing * 100.0, QTextBlockFormat::ProportionalHeight);
            // Added to the margin found in the block: a margin of 12 with a spacing of 8 becomes
            // 20. A second call on the same document would make it 28, so the formats belong on a
            // freshly made page.
            if (look.paragraphSpacing != 0)
                format.setBottomMargin(format.bottomMargin() + look.paragraphSpacing);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
    }
    if (look.night) {
        // The page's own colours give way: its body and paragraph backgrounds, its font colours.
        QTextFrameFormat frame = page->rootFrame()->frameFormat();
        frame.setBackground(nightBackground);
        page->rootFrame()->setFrameFormat(frame);
        cursor.select(QTextCursor::Document);
        QTextCharFormat text;
        text.setForeground(nightText);
        // Merging can set properties but not remove them, so a font's own background is overridden
        // with a transparent one.
        text.setBackground(Qt::transparent);
        cursor.mergeCharFormat(text);
        cursor.clearSelection();
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) {
                // Read again from the block, so the spacing set in the first pass is kept.
                QTextBlockFormat format = block.blockFormat();
                format.clearBackground();
                cursor.setPosition(block.position());
                cursor.setBlockFormat(format);
            }
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (!fragment.fragment().charFormat().isAnchor())
                    continue;
                // Links are coloured after the merge over the whole document, which has just given
                // them the plain text colour.
                QTextCharFormat link;
                link.setForeground(nightLink);
                cursor.setPosition(fragment.fragment().position());
                // KeepAnchor stretches the selection over the fragment: one at position 40 with
                // length 5 selects 40 to 45. The next plain setPosition drops that selection
                // again.
                cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(),
                                   QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(link);
            }
        }
    }
    cursor.endEditBlock();
}

// A document without the property gives an invalid QVariant, which reads as false.
bool hasFormats(const QTextDocument *page) { return page->property(styledProperty).toBool(); }

void applyToView(platform::WebView *view, const PageLook &look, const QString &naturalFamily)
{
    QTextDocument *page = view->document();
    QFont font = page->defaultFont();
    const QString family = look.family.isEmpty() ? naturalFamily : look.family;
    if (font.family() != family) {
        font.setFamily(family);
        page->setDefaultFont(font);
    }
    // The column: as wide as the largest line, centred in the view. The page's own margins are
    // kept (and given back when the limit goes); a page never limited is not touched.
    QTextFrame *root = page->rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    const QVariant own = page->property(ownMarginsProperty);
    if (look.lineCharacters <= 0 && !own.isValid())
        return;
    // The first call takes the margins from the frame, later ones from the property. Reading the
    // frame each time would take the centring added last time for the page's own margins, and the
    // column would shrink at each call.
    const QPointF margins = own.isValid() ? own.toPointF() : QPointF(frame.leftMargin(), frame.rightMargin());
    page->setProperty(ownMarginsProperty, margins);
    qreal left = margins.x();
    qreal right = margins.y();
    if (look.lineCharacters > 0) {
        // Measured with the font after the family change above, as the column depends on the glyph
        // width.
        const QFontMetricsF metrics(font);
        // A Chinese character is as wide as the font's em.
        const qreal column = metrics.horizontalAdvance(QChar(0x4E00)) * look.lineCharacters;
        const qreal room = view->viewport()->width() - 2 * page->documentMargin() - left - right;
        // With an em of 20, a limit of 30 characters, a viewport of 1000, a document margin of 4
        // and no side margins, the column is 600, the room 992 and each side gets 196. A view
        // narrower than the column gets 0, so the text then fills it.
        const qreal side = std::max<qreal>(0, std::floor((room - column) / 2));
        left += side;
        right += side;
    }
    // Setting a frame format lays the page out again, so it is skipped when neither margin moves.
    if (frame.leftMargin() != left || frame.rightMargin() != right) {
        frame.setLeftMargin(left);
        frame.setRightMargin(right);
        root->setFrameFormat(frame);
    }
}

} // namespace reading
