#include "platform/pagesimplifier.h"

#include <QHash>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace platform::pagesimplifier {

namespace {

// What the text engine's parser knows of an element, as the cleaner asked it.
struct Kind {
    bool isVoid = false;
    bool isInline = false;
};

Kind kindOf(QStringView name)
{
    static thread_local QHash<QString, Kind> known;
    const auto found = known.constFind(name.toString());
    if (found != known.constEnd())
        return *found;
    const QByteArray latin = name.toLatin1();
    const htmlElemDesc *desc = htmlTagLookup(reinterpret_cast<const xmlChar *>(latin.constData()));
    const Kind kind{desc && desc->empty, desc && desc->isinline};
    known.insert(name.toString(), kind);
    return kind;
}

bool isOneOf(QStringView name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [name](const char *n) { return name == QLatin1String(n); });
}

// Blocks the text engine lays out whole, which are flattened when they run long.
bool isContainer(QStringView name) { return isOneOf(name, {"table", "ul", "ol", "dl", "pre", "menu", "dir"}); }

// The parts of tables and lists, which go with them when they are flattened.
bool isStructure(QStringView name)
{
    return isContainer(name)
           || isOneOf(name,
                      {"tbody", "thead", "tfoot", "tr", "td", "th", "caption", "col", "colgroup", "li", "dt", "dd"});
}

// Elements a piece may begin inside: they carry only the formats of their text or of their whole
// paragraph, and open again as they were.
bool reopens(QStringView name)
{
    return isOneOf(name,
                   {"html", "body",   "div", "p",      "center", "blockquote", "font", "span", "b",  "i",    "u",
                    "s",    "strike", "em",  "strong", "big",    "small",      "sub",  "sup",  "tt", "code", "a"});
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// One piece of the cleaned markup: a start tag, an end tag, text, or a style element's content.
struct Token {
    enum Type { Start, End, Text, StyleText } type = Text;
    qsizetype at = 0; // in the markup
    qsizetype size = 0;
    QStringView name; // of a tag
};

class Tokenizer {
public:
    explicit Tokenizer(QStringView html) : m_html(html) { }

    std::optional<Token> next()
    {
        if (m_at >= m_html.size())
            return std::nullopt;
        Token token;
        token.at = m_at;
        if (m_inStyle) {
            m_inStyle = false;
            qsizetype end = m_at;
            while ((end = m_html.indexOf(u"</", end)) >= 0 && !isTagAt(end + 2, u"style"))
                end += 2;
            if (end < 0)
                end = m_html.size();
            token.type = Token::StyleText;
            token.size = end - m_at;
            m_at = end;
            if (token.size > 0)
                return token;
            return next();
        }
        if (m_html[m_at] != u'<') {
            const qsizetype end = m_html.indexOf(u'<', m_at);
            token.size = (end < 0 ? m_html.size() : end) - m_at;
            m_at += token.size;
            return token;
        }
        const bool closing = m_at + 1 < m_html.size() && m_html[m_at + 1] == u'/';
        const qsizetype nameStart = m_at + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < m_html.size() && m_html[nameEnd] != u'>' && m_html[nameEnd] != u' ' && m_html[nameEnd] != u'/')
            ++nameEnd;
        qsizetype end = m_html.indexOf(u'>', nameEnd);
        end = end < 0 ? m_html.size() : end + 1;
        token.type = closing ? Token::End : Token::Start;
        token.size = end - m_at;
        token.name = m_html.sliced(nameStart, nameEnd - nameStart);
        m_at = end;
        if (!closing && token.name == u"style")
            m_inStyle = true;
        return token;
    }

private:
    bool isTagAt(qsizetype at, QStringView name) const
    {
        return at + name.size() <= m_html.size() && m_html.sliced(at, name.size()) == name
               && (at + name.size() == m_html.size() || !m_html[at + name.size()].isLetterOrNumber());
    }

    QStringView m_html;
    qsizetype m_at = 0;
    bool m_inStyle = false;
};

// The start offsets of the containers to flatten: those whose text or markup runs past the
// bounds (an inner one lies inside an outer one, which then goes too).
QList<qsizetype> containersToFlatten(QStringView html)
{
    struct Open {
        QStringView name;
        qsizetype at;
        qsizetype text;
    };
    QList<Open> open;
    QList<qsizetype> flatten;
    qsizetype text = 0;
    Tokenizer tokens(html);
    while (const std::optional<Token> token = tokens.next()) {
        switch (token->type) {
        case Token::Text:
            text += token->size;
            break;
        case Token::StyleText:
            break;
        case Token::Start:
            if (!kindOf(token->name).isVoid)
                open.push_back({token->name, token->at, text});
            break;
        case Token::End:
            // The cleaner's markup is well nested: the element closed is the last one open.
            if (!open.isEmpty()) {
                const Open last = open.takeLast();
                if (isContainer(last.name)
                    && (text - last.text > longestContainerText || token->at - last.at > longestContainerMarkup))
                    flatten.push_back(last.at);
            }
            break;
        }
    }
    std::sort(flatten.begin(), flatten.end());
    return flatten;
}

class Writer {
public:
    Writer(QStringView html, QList<qsizetype> flatten) : m_html(html), m_flatten(std::move(flatten))
    {
        m_out.reserve(html.size() + html.size() / 64);
    }

    Page write()
    {
        Tokenizer tokens(m_html);
        while (const std::optional<Token> token = tokens.next()) {
            switch (token->type) {
            case Token::Text:
                writeText(m_html.sliced(token->at, token->size));
                break;
            case Token::StyleText: {
                const QStringView css = m_html.sliced(token->at, token->size);
                m_out += css;
                m_styleSheets += css;
                break;
            }
            case Token::Start:
                writeStart(*token);
                break;
            case Token::End:
                writeEnd(*token);
                break;
            }
        }
        Page page;
        // Seams before the first piece's end are of no use.
        const auto first =
            std::lower_bound(m_seams.cbegin(), m_seams.cend(), m_firstPieceEnd,
                             [](const pagecleaner::Page::Seam &seam, qsizetype at) { return seam.at < at; });
        page.seams = QList<pagecleaner::Page::Seam>(first, m_seams.cend());
        page.openTagLists = std::move(m_openTagLists);
        page.styleSheets = std::move(m_styleSheets);
        page.firstPieceEnd = m_firstPieceEnd;
        page.html = std::move(m_out);
        return page;
    }

private:
    struct Open {
        QString name;
        qsizetype tagAt; // its start tag in m_out
        qsizetype tagSize;
        bool written;
        bool flattens; // a container being flattened
    };
    enum class After { LineBreak, Table };
    struct PendingSeam {
        qsizetype at;
        After after;
        QString openTags;
    };

    bool flattening() const { return m_flattening > 0; }

    // The start tags open here, when every element open reopens as it was.
    std::optional<QString> reopeningTags() const
    {
        QString tags;
        for (const Open &open : m_open) {
            if (!open.written)
                continue;
            if (!reopens(open.name))
                return std::nullopt;
            tags += QStringView(m_out).sliced(open.tagAt, open.tagSize);
        }
        return tags;
    }

    void markSeam(After after)
    {
        m_pending.reset();
        if (std::optional<QString> tags = reopeningTags())
            m_pending = PendingSeam{m_out.size(), after, std::move(*tags)};
    }

    void addSeam(qsizetype at, QString openTags)
    {
        if (!m_seams.isEmpty() && m_seams.last().at >= at)
            return;
        if (m_openTagLists.isEmpty() || m_openTagLists.last() != openTags)
            m_openTagLists.push_back(std::move(openTags));
        m_seams.push_back({at, m_openTagLists.size() - 1});
        m_lastSeam = at;
    }

    // The pending seam holds when what comes next goes on in the paragraph: text that shows, an
    // inline element, or after a table another table.
    enum class Next { Text, Inline, Table, Other };
    void confirmSeam(Next next)
    {
        if (!m_pending)
            return;
        PendingSeam seam = *std::exchange(m_pending, std::nullopt);
        if (next == Next::Other || (next == Next::Table && seam.after != After::Table))
            return;
        addSeam(seam.at, std::move(seam.openTags));
    }

    void writeBreak()
    {
        if (m_lastWasBreak)
            return;
        confirmSeam(Next::Inline);
        m_out += QLatin1String("<br>");
        m_lastWasBreak = true;
        markSeam(After::LineBreak);
    }

    void writeStart(const Token &token)
    {
        const QStringView name = token.name;
        const Kind kind = kindOf(name);
        const bool startsFlattening =
            isContainer(name) && m_nextFlatten < m_flatten.size() && m_flatten[m_nextFlatten] == token.at;
        if (startsFlattening)
            ++m_nextFlatten;
        if (flattening() || startsFlattening) {
            if (isStructure(name)) {
                if ((name == u"td" || name == u"th") && !m_lastWasBreak)
                    m_out += u' ';
                if (!kind.isVoid)
                    m_open.push_back({name.toString(), 0, 0, false, isContainer(name)});
                if (isContainer(name))
                    ++m_flattening;
                if (name == u"pre")
                    ++m_flattenedPre;
                return;
            }
        }
        if (name == u"br")
            confirmSeam(Next::Inline);
        else if (name == u"table")
            confirmSeam(Next::Table);
        else
            confirmSeam(kind.isInline ? Next::Inline : Next::Other);
        const qsizetype tagAt = m_out.size();
        m_out += m_html.sliced(token.at, token.size);
        if (name == u"style")
            m_styleSheets += m_html.sliced(token.at, token.size);
        m_lastWasBreak = name == u"br";
        if (name == u"br")
            markSeam(After::LineBreak);
        if ((name == u"body" || name == u"head" || name == u"html") && token.at < latestPageTag)
            m_firstPieceEnd = m_out.size();
        if (!kind.isVoid) {
            m_open.push_back({name.toString(), tagAt, token.size, true, false});
            if (name == u"pre")
                ++m_pre;
        }
    }

    void writeEnd(const Token &token)
    {
        if (m_open.isEmpty())
            return;
        const Open open = m_open.takeLast();
        if (!open.written) {
            if (open.flattens)
                --m_flattening;
            if (open.name == u"pre")
                --m_flattenedPre;
            // A row, an item or a whole table or list ends a line.
            if (open.name != u"td" && open.name != u"th" && open.name != u"col" && open.name != u"colgroup")
                writeBreak();
            return;
        }
        m_pending.reset();
        m_out += m_html.sliced(token.at, token.size);
        if (open.name == u"style")
            m_styleSheets += m_html.sliced(token.at, token.size);
        m_lastWasBreak = false;
        if (open.name == u"pre")
            --m_pre;
        if (open.name == u"table")
            markSeam(After::Table);
    }

    void writeText(QStringView text)
    {
        const bool blank = std::all_of(text.begin(), text.end(), isBlank);
        if (!blank) {
            confirmSeam(Next::Text);
            m_lastWasBreak = false;
        }
        if (m_flattenedPre > 0) {
            // The lines of a flattened preformatted block stay lines.
            for (const QStringView line : text.tokenize(u'\n')) {
                if (line.data() != text.data())
                    writeBreak();
                writeRun(line);
                if (!line.trimmed().isEmpty())
                    m_lastWasBreak = false;
            }
            return;
        }
        writeRun(text);
    }

    // Writes text, with a seam between two of its characters wherever the paragraph has run long
    // without one (not in preformatted text, whose lines the engine lays out whole).
    void writeRun(QStringView text)
    {
        qsizetype from = 0;
        bool inEntity = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // A seam would go before c: not inside a character reference.
            const bool insideEntity = inEntity;
            if (c == u'&')
                inEntity = true;
            else if (c == u';')
                inEntity = false;
            const qsizetype at = m_out.size() + (i - from);
            if (at - m_lastSeam < longestRunWithoutSeam || m_pre > 0 || insideEntity || i == 0 || isBlank(c)
                || isBlank(text[i - 1]) || c.isLowSurrogate())
                continue;
            std::optional<QString> tags = reopeningTags();
            if (!tags) {
                m_lastSeam = at; // not here: look again a run further on
                continue;
            }
            m_out += text.sliced(from, i - from);
            from = i;
            m_pending.reset();
            addSeam(m_out.size(), std::move(*tags));
        }
        m_out += text.sliced(from);
    }

    QStringView m_html;
    QList<qsizetype> m_flatten;
    qsizetype m_nextFlatten = 0;
    QString m_out;
    QList<Open> m_open;
    int m_flattening = 0;
    int m_flattenedPre = 0;
    int m_pre = 0;
    std::optional<PendingSeam> m_pending;
    QList<pagecleaner::Page::Seam> m_seams;
    QStringList m_openTagLists;
    QString m_styleSheets;
    qsizetype m_lastSeam = 0;
    qsizetype m_firstPieceEnd = 0;
    bool m_lastWasBreak = false;
};

} // namespace

Page simplify(pagecleaner::Page cleaned)
{
    QString html = std::move(cleaned.html);
    cleaned = {};
    Page page = Writer(html, containersToFlatten(html)).write();
    return page;
}

} // namespace platform::pagesimplifier
