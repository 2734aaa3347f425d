#include "platform/pagecleaner.h"

#include "platform/attributebounds.h"
#include "platform/stylecleaner.h"
#include "platform/tablegrid.h"

#include <QByteArray>
#include <QList>
#include <QTextBoundaryFinder>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace platform::pagecleaner {

namespace {

// The page is parsed inside an element of this name, so that text at the page's top level stays
// text (the parser would put it into a paragraph of its own) and the page's own body tags keep
// their attributes (the parser drops those of a body inside an implied one). It is not written.
constexpr char wrapperName[] = "tolvane-page";

// The parser's options: forgiving, silent, nothing loaded, the page's own charset ignored (the
// text comes as UTF-8), and no implied html and body elements around the page.
constexpr int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                             | HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD;

bool named(const xmlNode *node, const char *name)
{
    return node->name && std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

bool isOneOf(const xmlNode *node, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [node](const char *name) { return named(node, name); });
}

// Elements that go with everything in them: they run, load or point elsewhere, and show nothing.
bool isDropped(const xmlNode *node) { return isOneOf(node, {"script", "link", "base", "meta"}); }

// The parts of a table, which go where their table goes.
bool isTablePart(const xmlNode *node)
{
    return isOneOf(node, {"tr", "td", "th", "tbody", "thead", "tfoot", "caption", "col", "colgroup"});
}

bool isCell(const xmlNode *node) { return isOneOf(node, {"td", "th"}); }

bool isVoid(const xmlNode *node)
{
    const htmlElemDesc *desc = htmlTagLookup(node->name);
    return desc && desc->empty;
}

bool isInline(const xmlNode *node)
{
    const htmlElemDesc *desc = htmlTagLookup(node->name);
    return desc && desc->isinline;
}

// Attributes that make the text view load something, or name a script.
bool isReferenceAttribute(QByteArrayView name)
{
    static const char *const names[] = {"src",        "srcset", "href",     "background", "data",     "action",
                                        "formaction", "poster", "codebase", "cite",       "longdesc", "usemap",
                                        "lowsrc",     "dynsrc", "profile",  "manifest",   "classid",  "archive"};
    if (name.size() > 2 && name.first(2).compare("on", Qt::CaseInsensitive) == 0)
        return true;
    return std::any_of(std::begin(names), std::end(names),
                       [name](const char *n) { return name.compare(n, Qt::CaseInsensitive) == 0; });
}

void appendEscaped(QString &out, QStringView text, bool inAttribute)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            if (inAttribute) {
                out += QLatin1String("&quot;");
                break;
            }
            Q_FALLTHROUGH();
        default:
            out += c;
        }
    }
}

QString attributeValue(xmlAttr *attribute, bool *hasValue)
{
    *hasValue = attribute->children != nullptr;
    xmlChar *value = xmlNodeGetContent(reinterpret_cast<xmlNode *>(attribute));
    QString result = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return result;
}

// An attribute's value; null when the element has none of that name.
QString attributeOf(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    QString text = value ? QString::fromUtf8(reinterpret_cast<const char *>(value)) : QString();
    xmlFree(value);
    return text;
}

QString contentOf(const xmlNode *node) { return QString::fromUtf8(reinterpret_cast<const char *>(node->content)); }

class Writer {
public:
    QString take() { return std::move(m_out); }
    QList<qsizetype> takeCuts() { return std::move(m_cuts); }
    QList<Page::Seam> takeSeams() { return std::move(m_seams); }
    QStringList takeOpenTagLists() { return std::move(m_openTagLists); }

    // Writes the nodes from first on (its siblings and everything below them), without
    // recursion: a page may nest tens of thousands deep.
    void writeAll(xmlNode *first)
    {
        xmlNode *node = first;
        while (node) {
            if (enter(node) && node->children) {
                node = node->children;
                continue;
            }
            leave(node);
            while (node && !node->next) {
                node = node->parent;
                if (!node || node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE) {
                    node = nullptr;
                    break;
                }
                leave(node);
            }
            if (node)
                node = node->next;
        }
    }

private:
    // How an element entered was written.
    enum class Written { Nothing, Tag, Flattened, Skipped };
    // An element written with its start tag and not yet closed.
    struct Open {
        QByteArray name;
        QString startTag;
        qsizetype written = 0;          // its place in m_written
        TableGrid grid{maxCellsPerRow}; // of a table
    };

    // Writes what comes before node's children; false when they are not to be written.
    bool enter(xmlNode *node)
    {
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            writeText(node);
            return false;
        case XML_ELEMENT_NODE:
            break;
        default: // comments, processing instructions, document types
            return false;
        }
        Written written = Written::Tag;
        QString styleSheet;
        if (named(node, wrapperName))
            written = Written::Nothing;
        else if (isDropped(node))
            written = Written::Skipped;
        else if (!fits(node))
            written = Written::Flattened;
        // A style sheet is written cleaned inside its element, or goes with it (when it does not
        // fit, or nothing of it is kept): its text is never page text.
        if (named(node, "style")) {
            if (written == Written::Tag)
                styleSheet = cleanedStyleSheet(node);
            if (styleSheet.isEmpty())
                written = Written::Skipped;
        }
        if (written == Written::Flattened && gridFull(node) && !m_tables.isEmpty() && m_tables.last())
            closeTable();
        m_written.push_back(written);
        if (written == Written::Skipped)
            return false;
        if (written == Written::Flattened) {
            // Cells after a blank, as many a line as a row holds: one line of all of them would
            // be laid out whole, and a line each costs the text engine a line break element each.
            if (isCell(node)) {
                if (m_cellsOnLine >= maxCellsPerRow)
                    writeBreak();
                else
                    m_out += u' ';
                ++m_cellsOnLine;
            }
            if (named(node, "table"))
                m_tables.push_back(false);
            return true;
        }
        if (written == Written::Tag)
            writeStartTag(node);
        if (!styleSheet.isEmpty()) {
            m_out += styleSheet;
            return false;
        }
        return true;
    }

    // The text of a style element, cleaned as a style sheet within the page's budget.
    QString cleanedStyleSheet(const xmlNode *style)
    {
        QString css;
        for (const xmlNode *child = style->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
                css += contentOf(child);
        }
        QString sheet = stylecleaner::cleanStyleSheet(css, m_sheetBudget);
        // Written as it is, unescaped, as a style element's text must be: a sheet cleaned holds
        // nothing an HTML parser would read as markup or an entity.
        if (sheet.contains(u'<') || sheet.contains(u'&') || sheet.contains(u'\\'))
            return {};
        return sheet;
    }

    // Writes what comes after node's children.
    void leave(xmlNode *node)
    {
        if (node->type != XML_ELEMENT_NODE)
            return;
        const Written written = m_written.takeLast();
        if (named(node, "table"))
            m_tables.pop_back();
        if (written == Written::Flattened && !isInline(node) && !isCell(node))
            writeBreak();
        if (written != Written::Tag || isVoid(node))
            return;
        m_out += QLatin1String("</") + QLatin1String(m_open.last().name) + u'>';
        m_open.removeLast();
        m_pendingSeam.reset();
        if (named(node, "table"))
            markSeam(SeamAfter::Table);
        if (!isInline(node)) {
            m_run = 0;
            markCut();
        }
    }

    // The end of what is written so far is a cut, unless it is inside a table.
    void markCut()
    {
        if (innermost("table") < 0 && (m_cuts.isEmpty() || m_cuts.last() != m_out.size()))
            m_cuts.push_back(m_out.size());
    }

    // The end of what is written so far is a seam when every element open reopens as it is (it
    // carries only the formats of its text or of its whole paragraph) and what comes next goes on
    // in the paragraph there: text or an inline element (after a table, also another table).
    // Until that comes the seam is pending.
    enum class SeamAfter { LineBreak, Table };
    void markSeam(SeamAfter after)
    {
        static const std::initializer_list<const char *> reopening = {
            "html", "body",   "div", "p",      "center", "blockquote", "font", "span", "b",  "i",    "u",
            "s",    "strike", "em",  "strong", "big",    "small",      "sub",  "sup",  "tt", "code", "a"};
        QString openTags;
        for (const Open &open : m_open) {
            if (std::none_of(reopening.begin(), reopening.end(),
                             [&open](const char *name) { return open.name == name; }))
                return;
            openTags += open.startTag;
        }
        m_pendingSeam = PendingSeam{m_out.size(), after, std::move(openTags)};
    }

    // The pending seam holds when the next thing written is text that shows, or an element that
    // goes on in the paragraph.
    void confirmSeam(const xmlNode *element = nullptr)
    {
        if (!m_pendingSeam)
            return;
        PendingSeam seam = *std::exchange(m_pendingSeam, std::nullopt);
        if (element && !isInline(element) && !(seam.after == SeamAfter::Table && named(element, "table")))
            return;
        if (m_openTagLists.isEmpty() || m_openTagLists.last() != seam.openTags)
            m_openTagLists.push_back(std::move(seam.openTags));
        m_seams.push_back({seam.at, m_openTagLists.size() - 1});
    }

    // Whether node may be written with its tags where it stands.
    bool fits(const xmlNode *node) const
    {
        if (isVoid(node))
            return true;
        if (named(node, "table"))
            return m_open.size() < maxDepth && std::count(m_tables.begin(), m_tables.end(), true) < maxTableDepth
                   && m_cells < maxCellsPerPage;
        if (gridFull(node))
            return false;
        if (isTablePart(node))
            return !m_tables.isEmpty() && m_tables.last();
        return m_open.size() < maxDepth;
    }

    // An attribute's value as written, bounded where the text engine reads a size or a style from
    // it; null when the attribute goes.
    static QString boundedValue(QByteArrayView element, QByteArrayView attribute, const QString &value)
    {
        if (attribute == "style") {
            QString declarations = stylecleaner::cleanDeclarations(value);
            return declarations.isEmpty() ? QString() : declarations;
        }
        return attributebounds::value(element, attribute, value);
    }

    static void appendAttribute(QString &tag, QByteArrayView name, bool hasValue, const QString &value)
    {
        tag += u' ' + QString::fromUtf8(name.data(), name.size());
        if (hasValue) {
            tag += QLatin1String("=\"");
            appendEscaped(tag, value, true);
            tag += u'"';
        }
    }

    // Whether a row or a cell would take the grids of the page's tables past maxCellsPerPage.
    bool gridFull(const xmlNode *node) const
    {
        if (isCell(node))
            return m_cells >= maxCellsPerPage;
        if (!named(node, "tr"))
            return false;
        const qsizetype table = innermost("table");
        return table >= 0 && m_cells + m_open[table].grid.columns() > maxCellsPerPage;
    }

    void writeStartTag(xmlNode *node)
    {
        // libxml2 reads "a:b" as "b": a name left with a colon ("a:b:c" gives "b:c") is written
        // with a hyphen, so that it reads back as written (the text engine knows none of them).
        QByteArray name(reinterpret_cast<const char *>(node->name));
        name.replace(':', '-');
        const bool image = name == "img";
        confirmSeam(node);
        std::optional<TableGrid::Cell> cell;
        if (name == "tr")
            startRow();
        else if (isCell(node))
            cell = startCell(node);
        std::optional<attributebounds::PictureSize> pictureSize;
        if (image)
            pictureSize = boundedPictureSize(node);

        QString tag = u'<' + QLatin1String(name);
        for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
            const QByteArrayView attributeName(reinterpret_cast<const char *>(attribute->name));
            bool hasValue = false;
            QString value = attributeValue(attribute, &hasValue);
            const bool embeddedImage = image && attributeName == "src" && isEmbeddedImage(value);
            if (isReferenceAttribute(attributeName) && !embeddedImage && !(name == "a" && attributeName == "href"))
                continue;
            const bool size = attributeName == "width" || attributeName == "height";
            if ((image && (size || attributeName == "style"))
                || (cell && (attributeName == "colspan" || attributeName == "rowspan")))
                continue; // a picture's size and a cell's spans are written below, bounded
            // (An attribute without a value reads as "1".)
            if (hasValue) {
                value = boundedValue(name, attributeName, value);
                if (value.isNull())
                    continue;
            }
            appendAttribute(tag, attributeName, hasValue, value);
        }
        if (pictureSize && !pictureSize->width.isNull())
            appendAttribute(tag, "width", true, pictureSize->width);
        if (pictureSize && !pictureSize->height.isNull())
            appendAttribute(tag, "height", true, pictureSize->height);
        if (cell && cell->columnSpan > 1)
            appendAttribute(tag, "colspan", true, QString::number(cell->columnSpan));
        if (cell && cell->rowSpan > 1)
            appendAttribute(tag, "rowspan", true, QString::number(cell->rowSpan));
        tag += u'>';
        m_out += tag;
        if (name == "br" || image || !isInline(node))
            m_run = 0;
        m_lastWasBreak = false;
        if (name == "br") {
            markCut();
            markSeam(SeamAfter::LineBreak);
        }
        if (isVoid(node))
            return;
        m_open.push_back({name, tag, m_written.size() - 1});
        if (name == "table")
            m_tables.push_back(true);
    }

    // A row of a table that already has its rows goes on in a new table right below it.
    // A row of a table that already has its rows goes on in a new table right below it.
    void startRow()
    {
        const qsizetype table = innermost("table");
        if (table < 0)
            return;
        if (m_open[table].grid.rows() >= maxRowsPerTable)
            reopenTable(table);
        m_cells += m_open[table].grid.startRow();
    }

    // Places a cell in its row's grid, in a new row when the row is full; its spans as written.
    TableGrid::Cell startCell(const xmlNode *node)
    {
        const int columnSpan = std::min(attributebounds::span(attributeOf(node, "colspan")), maxCellsPerRow);
        const int rowSpan = std::min(attributebounds::span(attributeOf(node, "rowspan")), maxRowsPerTable);
        const qsizetype row = innermost("tr");
        const qsizetype table = innermost("table");
        if (row < 0 || table > row) { // the text engine puts a cell outside a row in a table of its own
            m_cells += columnSpan;
            return {columnSpan, 1, columnSpan};
        }
        if (m_open[table].grid.rowFull()) {
            if (m_open[table].grid.rows() >= maxRowsPerTable)
                reopenTable(table);
            else
                reopenFrom(row);
            m_cells += m_open[table].grid.startRow();
        }
        const TableGrid::Cell cell =
            m_open[table].grid.placeCell(columnSpan, rowSpan, std::max(0, maxCellsPerPage - m_cells));
        m_cells += cell.added;
        return cell;
    }

    // The table open at index goes on in a new table right below it.
    void reopenTable(qsizetype table)
    {
        reopenFrom(table);
        m_open[table].grid = TableGrid(maxCellsPerRow);
    }

    // A picture's declared size, within what the page's pictures may still declare.
    attributebounds::PictureSize boundedPictureSize(const xmlNode *image)
    {
        return attributebounds::pictureSize(attributeOf(image, "width"), attributeOf(image, "height"),
                                            isEmbeddedImage(attributeOf(image, "src")), m_pictureAreaLeft);
    }

    qsizetype innermost(const char *name) const
    {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
            if (m_open[i].name == name)
                return i;
        }
        return -1;
    }

    // Closes the open elements from index on and opens them again as they were.
    void reopenFrom(qsizetype index)
    {
        for (qsizetype i = m_open.size() - 1; i >= index; --i)
            m_out += QLatin1String("</") + QLatin1String(m_open[i].name) + u'>';
        for (qsizetype i = index; i < m_open.size(); ++i)
            m_out += m_open[i].startTag;
    }

    // Closes the innermost table written and what is open in it: the rest of it is flattened.
    void closeTable()
    {
        const qsizetype table = innermost("table");
        if (table < 0)
            return;
        while (m_open.size() > table) {
            m_out += QLatin1String("</") + QLatin1String(m_open.last().name) + u'>';
            m_written[m_open.last().written] = Written::Flattened;
            m_open.removeLast();
        }
        m_tables.last() = false;
        writeBreak();
    }

    // The line break that stands for a flattened block, once between two pieces of text.
    void writeBreak()
    {
        m_cellsOnLine = 0;
        if (m_lastWasBreak)
            return;
        confirmSeam(); // a line break goes on in the paragraph
        m_out += QLatin1String("<br>");
        m_lastWasBreak = true;
        m_run = 0;
        markCut();
        markSeam(SeamAfter::LineBreak);
    }

    void writeText(const xmlNode *node)
    {
        const QString text = contentOf(node);
        if (text.isEmpty())
            return;
        if (node->parent && named(node->parent, "style")) // written by the style element, cleaned
            return;
        m_lastWasBreak = false;
        if (!text.trimmed().isEmpty())
            confirmSeam();
        // Unbroken runs go on across text nodes (the markup between them breaks nothing); the
        // finder's boundaries at the start and end of this text are no break opportunities.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        qsizetype from = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary()) {
            writeRun(text, from, at);
            m_run = 0;
            from = at;
        }
        writeRun(text, from, text.size());
    }

    // Writes text[from, to), which holds no break opportunity, putting one in wherever the run
    // grows past maxUnbrokenRun.
    void writeRun(const QString &text, qsizetype from, qsizetype to)
    {
        while (m_run + (to - from) > maxUnbrokenRun) {
            qsizetype take = std::max<qsizetype>(maxUnbrokenRun - m_run, 1);
            if (text[from + take - 1].isHighSurrogate() && from + take < to)
                ++take;
            appendEscaped(m_out, QStringView(text).sliced(from, take), false);
            m_out += QChar(breakOpportunity);
            from += take;
            m_run = 0;
        }
        appendEscaped(m_out, QStringView(text).sliced(from, to - from), false);
        m_run += to - from;
    }

    QString m_out;
    QList<Open> m_open;
    // How each element entered and not yet left was written.
    QList<Written> m_written;
    // For each table entered and not yet left, whether it was written with its tags.
    QList<bool> m_tables;
    // Places in the grids of the tables written (platform/tablegrid.h).
    int m_cells = 0;
    // Pixels the pictures still to be written may declare.
    qint64 m_pictureAreaLeft = maxDeclaredImageArea;
    stylecleaner::SheetBudget m_sheetBudget;
    // Flattened cells written since the last line break.
    int m_cellsOnLine = 0;
    QList<qsizetype> m_cuts;
    QList<Page::Seam> m_seams;
    QStringList m_openTagLists;
    struct PendingSeam {
        qsizetype at;
        SeamAfter after;
        QString openTags;
    };
    std::optional<PendingSeam> m_pendingSeam;
    // Characters written since the last break opportunity.
    qsizetype m_run = 0;
    bool m_lastWasBreak = false;
};

struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct ContextDeleter {
    void operator()(htmlParserCtxt *context) const { htmlFreeParserCtxt(context); }
};

} // namespace

Page cleanPage(QString html)
{
    if (html.isEmpty())
        return {html, {}, {}, {}};
    // The text goes in as UTF-8 marked by its byte-order mark, which the parser reads in place;
    // named as the encoding instead, it would be copied through a converter first.
    QByteArray source = QByteArray("\xEF\xBB\xBF<") + wrapperName + '>';
    source += html.toUtf8();
    source.squeeze();
    // Each copy of a long page goes as soon as the next is made.
    html = QString();
    std::unique_ptr<htmlParserCtxt, ContextDeleter> context(htmlNewParserCtxt());
    if (!context)
        return {};
    std::unique_ptr<xmlDoc, DocDeleter> doc(htmlCtxtReadMemory(context.get(), source.constData(),
                                                               int(std::min<qsizetype>(source.size(), INT_MAX)),
                                                               nullptr, nullptr, parseOptions));
    source = QByteArray();
    context.reset();
    if (!doc)
        return {};
    Writer writer;
    writer.writeAll(doc->children);
    doc.reset();
    return {writer.take(), writer.takeCuts(), writer.takeSeams(), writer.takeOpenTagLists()};
}

QString clean(const QString &html) { return cleanPage(html).html; }

bool isEmbeddedImage(QStringView name)
{
    return name.trimmed().startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive);
}

} // namespace platform::pagecleaner
