// The page_clean target: a page of arbitrary bytes is cleaned, and what the cleaner writes is
// parsed again and checked against the bounds it promises (platform/pagecleaner.h): nothing
// that loads, nesting, the grids of tables, the sizes pictures declare, and every length in a
// style attribute or a style sheet, read here as the text engine reads them.
#include "check.h"
#include "platform/attributebounds.h"
#include "platform/pagecleaner.h"
#include "platform/stylecleaner.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <optional>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

namespace fuzz {

namespace {

using namespace platform::pagecleaner;
namespace css = platform::stylecleaner;
namespace attributes = platform::attributebounds;

bool isElement(const xmlNode *node, const char *name)
{
    return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

QString attributeText(xmlAttr *attribute)
{
    xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

// An attribute's value; null when the element has none of that name.
QString attributeOf(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    const QString text = value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
    xmlFree(value);
    return text;
}

// CSS that could load something: an import, a url() or an escape that could spell either.
bool cssReferences(const QString &css)
{
    return css.contains(QLatin1String("url("), Qt::CaseInsensitive)
           || css.contains(QLatin1String("@import"), Qt::CaseInsensitive) || css.contains(u'\\');
}

// --- CSS lengths -------------------------------------------------------------------------------

// Pixels in one of a unit a cleaned length may have (a percentage and a bare number: one).
std::optional<double> pixelsPer(const QString &unit)
{
    static const QHash<QString, double> units = {{QString(), 1},
                                                 {QStringLiteral("%"), 1},
                                                 {QStringLiteral("px"), 1},
                                                 {QStringLiteral("em"), 16},
                                                 {QStringLiteral("rem"), 16},
                                                 {QStringLiteral("ex"), 8},
                                                 {QStringLiteral("ch"), 8},
                                                 {QStringLiteral("pt"), 4.0 / 3},
                                                 {QStringLiteral("pc"), 16},
                                                 {QStringLiteral("in"), 96},
                                                 {QStringLiteral("cm"), 96 / 2.54},
                                                 {QStringLiteral("mm"), 96 / 25.4},
                                                 {QStringLiteral("q"), 96 / 101.6}};
    const auto found = units.constFind(unit.toLower());
    return found == units.constEnd() ? std::nullopt : std::optional<double>(*found);
}

struct Range {
    double low;
    double high;
};

// The range of a number with unit in property's value, in pixels; for a line height's factor
// or percentage, and a font size's percentage, the number itself.
Range rangeFor(const QString &property, const QString &unit, bool afterSlash)
{
    static const QRegularExpression box(QStringLiteral(
        "^(margin.*|padding.*|border(-(top|right|bottom|left))?(-width)?|border.*radius|outline(-width|-offset)?)$"));
    static const QRegularExpression size(QStringLiteral("^(min-|max-)?(width|height)$"));
    const bool percent = unit == u"%";
    const bool bare = unit.isEmpty();
    QString p = property;
    if (p == u"font")
        p = afterSlash ? QStringLiteral("line-height") : bare ? QString() : QStringLiteral("font-size");
    if (box.match(p).hasMatch())
        return {0, css::maxBoxLength};
    if (size.match(p).hasMatch())
        return {0, percent ? css::maxSizePercentage : css::maxSizeLength};
    if (p == u"letter-spacing" || p == u"word-spacing")
        return {-css::maxSpacing, css::maxSpacing};
    if (p == u"line-height")
        return {0, bare      ? css::maxLineHeightFactor
                   : percent ? css::maxLineHeightFactor * 100
                             : css::maxLineHeightLength};
    if (p == u"font-size")
        return {0, percent ? css::maxFontSizePercentage : css::maxFontSizeLength};
    return {-css::maxOffsetLength, css::maxOffsetLength};
}

// Whether property's value holds lengths the text engine reads: every property but those of
// colours, names and keywords.
bool holdsLengths(const QString &property)
{
    static const QRegularExpression lengths(QStringLiteral(
        "^(margin.*|padding.*|border(-(top|right|bottom|left))?(-width)?|border.*radius|outline(-width|-offset)?|"
        "(min-|max-)?(width|height)|letter-spacing|word-spacing|line-height|font-size|font|text-indent|left|right|"
        "top|bottom)$"));
    return lengths.match(property).hasMatch();
}

// What is wrong with a number as the text engine reads it from a term of property's value (a
// name or a string too: it takes off "px", "em" or "ex" and reads the rest with
// QString::toDouble); empty when nothing is.
QString termFinding(const QString &property, QString term, bool afterSlash)
{
    if (term.startsWith(u'"') || term.startsWith(u'\''))
        term = term.sliced(1).chopped(1);
    QString unit;
    for (const char *u : {"px", "em", "ex", "pt", "%"}) {
        if (term.endsWith(QLatin1StringView(u), Qt::CaseInsensitive)) {
            unit = term.right(qsizetype(std::strlen(u))).toLower();
            term.chop(unit.size());
            break;
        }
    }
    bool ok = false;
    const double number = term.toDouble(&ok);
    if (!ok)
        return {};
    const Range range = rangeFor(property, unit, afterSlash);
    const double length = number * (unit == u"%" || unit.isEmpty() ? 1 : *pixelsPer(unit));
    if (length >= range.low - 1e-9 && length <= range.high + 1e-9)
        return {};
    return QStringLiteral("%1 read as %2").arg(shown(term + unit)).arg(length);
}

// What is wrong with a cleaned list of declarations ("name:value;..."); empty when nothing is.
QString declarationsFinding(const QString &declarations)
{
    // (Names take any character past ASCII, as in CSS.)
    static const QRegularExpression notLengths(
        QStringLiteral(R"("[^"]*"|'[^']*'|#[\w\x{80}-\x{10ffff}-]+|[\w\x{80}-\x{10ffff}-]+\([^)]*\))"));
    static const QRegularExpression number(
        QStringLiteral(R"((?<![\w.\x{80}-\x{10ffff}-])([+-]?(?:\d+(?:\.\d+)?|\.\d+))(%|[\w\x{80}-\x{10ffff}-]*)|/)"));
    static const QRegularExpression term(QStringLiteral(R"("[^"]*"|'[^']*'|/|[^\s,/]+)"));
    if (cssReferences(declarations))
        return QStringLiteral("a style that loads: %1").arg(shown(declarations));
    for (const QString &declaration : declarations.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        const QString property = declaration.first(std::max<qsizetype>(colon, 0)).trimmed().toLower();
        if (colon < 0 || property.startsWith(QLatin1String("-qt-")))
            return QStringLiteral("a declaration %1").arg(shown(declaration));
        const QString value = declaration.sliced(colon + 1);
        bool afterSlash = false;
        for (auto it = term.globalMatch(value); it.hasNext() && holdsLengths(property);) {
            const QString t = it.next().captured(0);
            afterSlash = afterSlash || t == u"/";
            const QString finding = termFinding(property, t, afterSlash);
            if (!finding.isEmpty())
                return finding + QStringLiteral(" in ") + shown(declaration);
        }
        QString lengths = value;
        lengths.replace(notLengths, QStringLiteral(" "));
        afterSlash = false;
        for (auto it = number.globalMatch(lengths); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(0) == u"/") {
                afterSlash = true;
                continue;
            }
            const std::optional<double> pixels = pixelsPer(match.captured(2));
            const Range range = rangeFor(property, match.captured(2).toLower(), afterSlash);
            const bool scaled = !match.captured(2).isEmpty() && match.captured(2) != u"%";
            const double length = match.captured(1).toDouble() * (scaled && pixels ? *pixels : 1);
            if (!pixels || !(length >= range.low - 1e-9 && length <= range.high + 1e-9))
                return QStringLiteral("%1 out of its range").arg(shown(declaration));
        }
    }
    return {};
}

// --- Tables --------------------------------------------------------------------------------

// The places of a table's grid as the text engine makes it: its rows times the columns of its
// widest row, where a row counts the columns its cells span and those cells of rows above it
// still take.
qint64 gridPlaces(const xmlNode *table)
{
    QList<const xmlNode *> rows;
    for (const xmlNode *child = table->children; child; child = child->next) {
        if (isElement(child, "tr"))
            rows.append(child);
        if (isElement(child, "thead") || isElement(child, "tbody") || isElement(child, "tfoot")) {
            for (const xmlNode *row = child->children; row; row = row->next) {
                if (isElement(row, "tr"))
                    rows.append(row);
            }
        }
    }
    struct Span {
        int row;
        int rowSpan;
        int columnSpan;
    };
    QList<Span> spanAt; // the last cell placed in each column
    int columns = 0;
    for (int r = 0; r < rows.size(); ++r) {
        int at = 0;
        for (const xmlNode *cell = rows[r]->children; cell; cell = cell->next) {
            if (!isElement(cell, "td") && !isElement(cell, "th"))
                continue;
            while (at < spanAt.size() && spanAt[at].row + spanAt[at].rowSpan > r)
                at += spanAt[at].columnSpan;
            bool ok = false;
            const int columnSpan = std::clamp(attributeOf(cell, "colspan").toInt(&ok), 1, 20480);
            const int rowSpan = std::max(attributeOf(cell, "rowspan").toInt(&ok), 1);
            if (spanAt.size() < at + columnSpan)
                spanAt.resize(at + columnSpan, Span{0, 0, 1});
            for (int c = at; c < at + columnSpan; ++c)
                spanAt[c] = {r, rowSpan, columnSpan};
            at += columnSpan;
        }
        columns = std::max(columns, at);
    }
    return qint64(rows.size()) * columns;
}

// What is wrong with a size or span an element declares; empty when nothing is.
QString attributeFinding(const xmlNode *node, const QByteArray &name, const QString &value)
{
    bool ok = false;
    const bool picture = isElement(node, "img");
    if (!picture && (name == "width" || name == "height")) {
        const double length = value.toDouble(&ok);
        const bool percentage = !ok && value.trimmed().endsWith(u'%');
        const double percent = percentage ? value.trimmed().chopped(1).toDouble(&ok) : 0;
        if (ok
            && !(percentage ? percent >= 0 && percent <= attributes::maxPercentage
                            : length >= 0 && length <= attributes::maxLength))
            return QStringLiteral("a %1 of %2").arg(QLatin1String(name), shown(value));
    }
    if (isElement(node, "table") && (name == "border" || name == "cellspacing" || name == "cellpadding")) {
        const double spacing = value.toDouble(&ok);
        if (ok && !(spacing >= 0 && spacing <= attributes::maxTableSpacing))
            return QStringLiteral("a table's %1 of %2").arg(QLatin1String(name), shown(value));
    }
    if ((isElement(node, "td") || isElement(node, "th")) && (name == "colspan" || name == "rowspan")) {
        const int span = value.toInt(&ok);
        if (ok && span > (name == "colspan" ? maxCellsPerRow : maxRowsPerTable))
            return QStringLiteral("a cell's %1 of %2").arg(QLatin1String(name), shown(value));
    }
    if (picture && (name == "width" || name == "height") && value.toLongLong() > maxDeclaredImageSide)
        return QStringLiteral("a picture declared %1 wide or high").arg(value);
    return {};
}

// --- The page ---------------------------------------------------------------------------------

// The cleaned page parsed again, checked element by element without recursion.
class PageCheck {
public:
    explicit PageCheck(const QString &cleaned) : m_cleaned(cleaned) { }

    void run()
    {
        const QByteArray source = "<check>" + m_cleaned.toUtf8();
        xmlDoc *doc = htmlReadMemory(source.constData(), int(source.size()), nullptr, "UTF-8",
                                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                         | HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC);
        FUZZ_CHECK(doc, QStringLiteral("the cleaned page does not parse"));
        int depth = 0, tables = 0;
        xmlNode *node = doc->children;
        while (node && m_finding.isEmpty()) {
            if (node->type == XML_ELEMENT_NODE)
                checkElement(node, depth, tables);
            else if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->parent
                     && isElement(node->parent, "style"))
                checkStyleSheet(QString::fromUtf8(reinterpret_cast<const char *>(node->content)));
            if (node->type == XML_ELEMENT_NODE && node->children) {
                depth += !isElement(node, "check");
                tables += isElement(node, "table");
                node = node->children;
                continue;
            }
            while (node && !node->next) {
                node = node->parent;
                if (!node || node->type != XML_ELEMENT_NODE) {
                    node = nullptr;
                    break;
                }
                depth -= !isElement(node, "check");
                tables -= isElement(node, "table");
            }
            if (node)
                node = node->next;
        }
        xmlFreeDoc(doc);
        if (m_finding.isEmpty() && m_pictureArea > maxDeclaredImageArea)
            m_finding = QStringLiteral("pictures declared %1 pixels in all").arg(m_pictureArea);
        // (The last row or cell let in may go past the page's cells by a row's or a column's.)
        if (m_finding.isEmpty() && m_gridPlaces > maxCellsPerPage + maxCellsPerRow + maxRowsPerTable)
            m_finding = QStringLiteral("tables of %1 cells in all").arg(m_gridPlaces);
        if (m_finding.isEmpty() && (m_rules > css::maxStyleRules || m_declarations > css::maxStyleDeclarations))
            m_finding = QStringLiteral("style sheets of %1 rules, %2 declarations").arg(m_rules).arg(m_declarations);
        FUZZ_CHECK(m_finding.isEmpty(), m_finding + QStringLiteral(" in ") + shown(m_cleaned));
    }

private:
    void checkElement(const xmlNode *node, int depth, int tables)
    {
        for (const char *dropped : {"script", "link", "base", "meta"}) {
            if (isElement(node, dropped))
                m_finding = QStringLiteral("a %1 element is left").arg(QLatin1String(dropped));
        }
        if (depth > maxDepth + 4) // a table's parts go with their table
            m_finding = QStringLiteral("elements nested %1 deep").arg(depth);
        if (isElement(node, "table")) {
            if (tables + 1 > maxTableDepth)
                m_finding = QStringLiteral("tables nested %1 deep").arg(tables + 1);
            m_gridPlaces += gridPlaces(node);
        }
        const bool picture = isElement(node, "img");
        for (xmlAttr *a = node->properties; a && m_finding.isEmpty(); a = a->next) {
            const QByteArray name(reinterpret_cast<const char *>(a->name));
            const QString value = attributeText(a);
            const bool link = isElement(node, "a") && name == "href";
            const bool embedded = picture && name == "src" && isEmbeddedImage(value);
            for (const char *reference : {"src", "href", "background", "srcset", "data"}) {
                if (name == reference && !link && !embedded)
                    m_finding = QStringLiteral("a %1 attribute %2").arg(QLatin1String(name), shown(value));
            }
            if (name == "style") {
                m_finding = declarationsFinding(value);
                if (m_finding.isEmpty() && css::cleanDeclarations(value) != value)
                    m_finding = QStringLiteral("a style cleaned again changes: %1").arg(shown(value));
            }
            if (m_finding.isEmpty())
                m_finding = attributeFinding(node, name, value);
        }
        if (picture && m_finding.isEmpty())
            checkPicture(node);
    }

    // Pictures declare within their budget, and an embedded one never by one side alone (the
    // text engine would scale the other by the picture's own shape).
    void checkPicture(const xmlNode *image)
    {
        const auto declared = [](const QString &side) {
            return !side.isEmpty() && std::all_of(side.begin(), side.end(), [](QChar c) { return c.isDigit(); });
        };
        const QString width = attributeOf(image, "width");
        const QString height = attributeOf(image, "height");
        if (isEmbeddedImage(attributeOf(image, "src")) && declared(width) != declared(height))
            m_finding = QStringLiteral("an embedded picture declared by one side");
        const qint64 w = declared(width) ? width.toLongLong() : 0;
        const qint64 h = declared(height) ? height.toLongLong() : 0;
        m_pictureArea += (declared(width) ? w : h) * (declared(height) ? h : w);
    }

    // A style sheet holds nothing an HTML parser reads as markup, and only rules whose
    // declarations are bounded; cleaned again, it stays as it is.
    void checkStyleSheet(const QString &sheet)
    {
        static const QRegularExpression block(QStringLiteral(R"(\{([^{}]*)\})"));
        if (sheet.contains(u'<') || sheet.contains(u'&') || cssReferences(sheet)) {
            m_finding = QStringLiteral("a style sheet %1").arg(shown(sheet));
            return;
        }
        for (auto it = block.globalMatch(sheet); it.hasNext() && m_finding.isEmpty();) {
            const QString declarations = it.next().captured(1);
            ++m_rules;
            m_declarations += int(declarations.count(u';')) + 1;
            m_finding = declarationsFinding(declarations);
        }
        css::SheetBudget budget;
        if (m_finding.isEmpty() && css::cleanStyleSheet(sheet, budget) != sheet)
            m_finding = QStringLiteral("a style sheet cleaned again changes: %1").arg(shown(sheet));
    }

    const QString &m_cleaned;
    QString m_finding;
    qint64 m_pictureArea = 0;
    qint64 m_gridPlaces = 0;
    int m_rules = 0;
    int m_declarations = 0;
};

// Whether text is a page without markup whose every character the parser keeps as it is.
bool isPlainText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'<' || u == u'&' || u == u'\r' || (u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7F || u == 0xFFFD
            || u >= 0xFFFE || c.isSurrogate() || (u >= 0x80 && u < 0xA0))
            return false;
    }
    return true;
}

} // namespace

void pageClean(QByteArrayView input)
{
    const QString page = QString::fromUtf8(input);
    const platform::pagecleaner::Page cleanedPage = platform::pagecleaner::cleanPage(page);
    const QString &cleaned = cleanedPage.html;
    PageCheck(cleaned).run();
    // The places a first screen may end lie in the page, in order, each after a tag.
    qsizetype previous = 0;
    for (const qsizetype cut : cleanedPage.cuts) {
        FUZZ_CHECK(cut > previous && cut <= cleaned.size() && cleaned[cut - 1] == u'>',
                   QStringLiteral("a cut at %1 in %2").arg(cut).arg(shown(cleaned)));
        previous = cut;
    }
    // The places it may be laid in piece by piece are among them, in order, each with the start
    // tags open there.
    previous = 0;
    for (const platform::pagecleaner::Page::Seam &seam : cleanedPage.seams) {
        FUZZ_CHECK(seam.at > previous && cleanedPage.cuts.contains(seam.at) && seam.openTags >= 0
                       && seam.openTags < cleanedPage.openTagLists.size(),
                   QStringLiteral("a seam at %1 in %2").arg(seam.at).arg(shown(cleaned)));
        previous = seam.at;
    }
    // Text without markup comes out as it went in, with break opportunities in long runs.
    if (isPlainText(page)) {
        QString text = cleaned;
        text.remove(QChar(platform::pagecleaner::breakOpportunity));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        FUZZ_CHECK(text == page, QStringLiteral("%1 comes out as %2").arg(shown(page), shown(cleaned)));
    }
}

} // namespace fuzz
