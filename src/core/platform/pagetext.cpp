#include "platform/pagetext.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <libxml/HTMLparser.h>

#include <algorithm>

namespace platform {

namespace {

// Longest tag name, attribute text of a tag, and entity name looked at; anything longer is
// read on without being looked at.
constexpr qsizetype longestName = 32;
constexpr qsizetype longestAttributes = 1024;
constexpr qsizetype longestEntity = 32;

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// What libxml2's HTML parser, which cleans the pages the view shows as markup, knows of an
// element: whether it stands inside a line (inline) rather than making a block of its own.
bool isInline(const QString &name)
{
    const QByteArray latin = name.toLatin1();
    const htmlElemDesc *desc = htmlTagLookup(reinterpret_cast<const xmlChar *>(latin.constData()));
    return desc && desc->isinline;
}

// The value of attribute name in a tag's attribute text, as HTML reads it (quoted or not).
QString attributeValue(QStringView attributes, QStringView name)
{
    qsizetype i = 0;
    const qsizetype n = attributes.size();
    while (i < n) {
        while (i < n && (isBlank(attributes[i].unicode()) || attributes[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !isBlank(attributes[i].unicode()) && attributes[i] != u'=' && attributes[i] != u'/')
            ++i;
        const QStringView found = attributes.sliced(nameStart, i - nameStart);
        while (i < n && isBlank(attributes[i].unicode()))
            ++i;
        QStringView value;
        if (i < n && attributes[i] == u'=') {
            ++i;
            while (i < n && isBlank(attributes[i].unicode()))
                ++i;
            if (i < n && (attributes[i] == u'"' || attributes[i] == u'\'')) {
                const QChar quote = attributes[i++];
                const qsizetype end = attributes.indexOf(quote, i);
                value = attributes.sliced(i, (end < 0 ? n : end) - i);
                i = end < 0 ? n : end + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !isBlank(attributes[i].unicode()))
                    ++i;
                value = attributes.sliced(valueStart, i - valueStart);
            }
        }
        if (found.compare(name, Qt::CaseInsensitive) == 0)
            return value.toString();
        if (found.isEmpty() && i < n)
            ++i;
    }
    return {};
}

// The place to cut a line that has run past longestLine: after its last blank in its second half,
// else at its last break opportunity, else at longestLine (not inside a surrogate pair).
qsizetype cutPlace(const QString &line)
{
    const qsizetype limit = PageText::longestLine;
    const qsizetype blank = line.lastIndexOf(u' ', limit - 1);
    if (blank >= limit / 2)
        return blank + 1;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, QStringView(line).first(limit + 1));
    finder.setPosition(limit);
    const qsizetype opportunity = finder.toPreviousBoundary();
    if (opportunity >= limit / 2)
        return opportunity;
    return line[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

} // namespace

// Reads the markup a character at a time, as HTML is read: text and character references, start
// and end tags (their names, and the attributes of the few that give the look), comments and
// declarations (skipped), and the raw text of scripts and style sheets (skipped) and of titles.
struct PageText::Reader {
    enum class State {
        Text,
        Entity,
        TagOpen,    // after "<"
        TagName,    // a start or end tag's name
        Attributes, // in a start tag, after its name
        Quoted,     // in a quoted attribute value
        MarkupOpen, // after "<!"
        Comment,    // in "<!-- ... -->"
        Bogus,      // in "<!...>" or "<?...>", up to ">"
        RawText,    // the text of a script, style sheet or title, up to its end tag
    };
    State state = State::Text;
    State returnState = State::Text; // where an entity goes back to
    QString name;                    // of a tag, or of an entity
    bool endTag = false;
    QString attributes;
    char16_t quote = 0;
    int dashes = 0; // of a comment's end, or of "<!--"
    QString rawEnd; // "</script" and the like, while in raw text
    qsizetype rawMatched = 0;

    QStringList lines;
    QString line;
    bool pendingBlank = false;
    int preformatted = 0;
    Look look;
    bool begun = false;
    // The elements open that may give the text its look, until the text begins.
    struct Format {
        QString name;
        QString colour;
    };
    QList<Format> formats;

    void read(QStringView markup)
    {
        for (const QChar c : markup)
            take(c.unicode());
    }

    void finish()
    {
        if (state == State::Entity)
            flushEntity();
        endLine(false);
    }

    void take(char16_t c)
    {
        switch (state) {
        case State::Text:
            if (c == u'<') {
                state = State::TagOpen;
            } else if (c == u'&') {
                returnState = State::Text;
                name.clear();
                state = State::Entity;
            } else {
                text(c);
            }
            break;
        case State::Entity:
            if (c == u';') {
                resolveEntity(true);
            } else if ((isAsciiLetter(c) || (c >= u'0' && c <= u'9') || (c == u'#' && name.isEmpty())
                        || ((c == u'x' || c == u'X') && name == u"#"))
                       && name.size() < longestEntity) {
                name += QChar(c);
            } else {
                resolveEntity(false);
                take(c);
            }
            break;
        case State::TagOpen:
            if (isAsciiLetter(c) || c == u'/') {
                endTag = c == u'/';
                name.clear();
                attributes.clear();
                if (!endTag)
                    name += QChar(c).toLower();
                state = State::TagName;
            } else if (c == u'!') {
                dashes = 0;
                state = State::MarkupOpen;
            } else if (c == u'?') {
                state = State::Bogus;
            } else {
                text(u'<');
                state = State::Text;
                take(c);
            }
            break;
        case State::TagName:
            if (c == u'>') {
                endOfTag();
            } else if (isBlank(c) || c == u'/') {
                state = State::Attributes;
            } else if (name.size() < longestName) {
                name += QChar(c).toLower();
            }
            break;
        case State::Attributes:
            if (c == u'>') {
                endOfTag();
                break;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
                state = State::Quoted;
            }
            if (attributes.size() < longestAttributes)
                attributes += QChar(c);
            break;
        case State::Quoted:
            if (c == quote)
                state = State::Attributes;
            if (attributes.size() < longestAttributes)
                attributes += QChar(c);
            break;
        case State::MarkupOpen:
            if (c == u'-' && dashes < 2) {
                if (++dashes == 2) {
                    dashes = 0;
                    state = State::Comment;
                }
            } else {
                state = c == u'>' ? State::Text : State::Bogus;
            }
            break;
        case State::Comment:
            if (c == u'-') {
                ++dashes;
            } else {
                if (c == u'>' && dashes >= 2)
                    state = State::Text;
                dashes = 0;
            }
            break;
        case State::Bogus:
            if (c == u'>')
                state = State::Text;
            break;
        case State::RawText:
            rawText(c);
            break;
        }
    }

    // --- Text ------------------------------------------------------------------------------------

    void endLine(bool always)
    {
        if (line.isEmpty() && !always)
            return;
        lines.push_back(std::move(line));
        line = QString();
        pendingBlank = false;
    }

    void begin()
    {
        begun = true;
        for (const Format &format : std::as_const(formats)) {
            if (!format.colour.isEmpty())
                look.colour = format.colour;
            if (format.name == u"b" || format.name == u"strong")
                look.bold = true;
            if (format.name == u"i" || format.name == u"em")
                look.italic = true;
        }
        formats.clear();
    }

    void append(char16_t c)
    {
        if (!begun)
            begin();
        line += QChar(c);
        if (line.size() > longestLine + 16) {
            const qsizetype cut = cutPlace(line);
            lines.push_back(line.first(cut));
            line.remove(0, cut);
        }
    }

    void text(char16_t c)
    {
        if (preformatted > 0) {
            if (c == u'\n')
                endLine(true);
            else if (c != u'\r')
                append(c);
            return;
        }
        if (isBlank(c)) {
            pendingBlank = !line.isEmpty();
            return;
        }
        if (pendingBlank) {
            line += u' ';
            pendingBlank = false;
        }
        append(c);
    }

    // A character reference; complete when it ended with ";". What does not name a character
    // stays as it was written.
    void resolveEntity(bool complete)
    {
        state = returnState;
        char32_t value = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            const uint number = QStringView(name).sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && number > 0 && number <= 0x10FFFF && !QChar::isSurrogate(number))
                value = number;
        } else if (!name.isEmpty()) {
            const QByteArray latin = name.toLatin1();
            if (const htmlEntityDesc *entity = htmlEntityLookup(reinterpret_cast<const xmlChar *>(latin.constData())))
                value = entity->value;
        }
        if (value == 0) {
            text(u'&');
            for (const QChar c : std::as_const(name))
                text(c.unicode());
            if (complete)
                text(u';');
            return;
        }
        if (QChar::requiresSurrogates(value)) {
            text(QChar::highSurrogate(value));
            text(QChar::lowSurrogate(value));
        } else {
            text(char16_t(value));
        }
    }

    void flushEntity() { resolveEntity(false); }

    // --- Tags ------------------------------------------------------------------------------------

    void endOfTag()
    {
        state = State::Text;
        if (name.isEmpty())
            return;
        if (endTag) {
            end(name);
            return;
        }
        start(name, attributes);
        if (name == u"script" || name == u"style" || name == u"title") {
            rawEnd = QStringLiteral("</") + name;
            rawMatched = 0;
            state = State::RawText;
        }
    }

    // Raw text ends at "</name" followed by a blank, "/" or ">"; nothing of it shows.
    void rawText(char16_t c)
    {
        if (rawMatched == rawEnd.size()) {
            if (isBlank(c) || c == u'/' || c == u'>') {
                endTag = true;
                name = rawEnd.mid(2);
                attributes.clear();
                state = State::TagName;
                take(c);
                return;
            }
            rawMatched = 0;
        }
        if (QChar(c).toLower() == rawEnd[rawMatched])
            ++rawMatched;
        else
            rawMatched = QChar(c).toLower() == rawEnd[0] ? 1 : 0;
    }

    void start(const QString &tag, const QString &tagAttributes)
    {
        if (!begun) {
            if (tag == u"body") {
                const QString background = attributeValue(tagAttributes, u"bgcolor");
                if (!background.isEmpty())
                    look.background = background;
            }
            formats.push_back({tag, tag == u"font" ? attributeValue(tagAttributes, u"color") : QString()});
        }
        if (tag == u"br") {
            endLine(true);
            return;
        }
        if (tag == u"td" || tag == u"th") {
            pendingBlank = !line.isEmpty();
            return;
        }
        if (!isInline(tag))
            endLine(false);
        if (tag == u"pre" || tag == u"listing" || tag == u"xmp" || tag == u"plaintext")
            ++preformatted;
    }

    void end(const QString &tag)
    {
        if (!begun) {
            for (qsizetype i = formats.size() - 1; i >= 0; --i) {
                if (formats[i].name == tag) {
                    formats.remove(i, formats.size() - i);
                    break;
                }
            }
        }
        if (tag == u"pre" || tag == u"listing" || tag == u"xmp" || tag == u"plaintext")
            preformatted = std::max(0, preformatted - 1);
        if (tag != u"td" && tag != u"th" && tag != u"br" && !isInline(tag))
            endLine(false);
    }
};

PageText::PageText() : m_reader(std::make_unique<Reader>()) { }

PageText::~PageText() = default;

void PageText::read(QStringView markup, bool last)
{
    m_reader->read(markup);
    if (last)
        m_reader->finish();
}

QStringList PageText::takeLines() { return std::exchange(m_reader->lines, QStringList()); }

const PageText::Look &PageText::look() const { return m_reader->look; }

bool PageText::textHasBegun() const { return m_reader->begun; }

} // namespace platform
