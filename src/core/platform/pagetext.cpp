#include "platform/pagetext.h"

#include <QTextBoundaryFinder>

#include <libxml/HTMLparser.h>

#include <cstring>

namespace platform {

namespace {

constexpr int parseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                             | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD;

bool named(const xmlChar *name, const char *what) { return std::strcmp(reinterpret_cast<const char *>(name), what) == 0; }

bool isOneOf(const xmlChar *name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (named(name, n))
            return true;
    return false;
}

// Elements whose text shows nothing: it runs, styles, or names the page.
bool givesNoText(const xmlChar *name) { return isOneOf(name, {"script", "style", "title"}); }

bool isPreformatted(const xmlChar *name) { return isOneOf(name, {"pre", "listing", "xmp", "plaintext"}); }

// Elements that end the line they stand in: every element the parser does not know as inline.
bool endsLine(const xmlChar *name)
{
    const htmlElemDesc *desc = htmlTagLookup(name);
    return !desc || !desc->isinline;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

QString attribute(const xmlChar **attributes, const char *name)
{
    for (const xmlChar **a = attributes; a && a[0]; a += 2)
        if (named(a[0], name))
            return a[1] ? QString::fromUtf8(reinterpret_cast<const char *>(a[1])) : QString();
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

struct PageText::Reader {
    std::unique_ptr<htmlParserCtxt, void (*)(htmlParserCtxtPtr)> parser{nullptr, htmlFreeParserCtxt};
    QStringList lines;
    QString line;
    bool pendingBlank = false;
    int hidden = 0;        // elements open that show no text
    int preformatted = 0;  // preformatted elements open
    Look look;
    bool begun = false;
    // The elements open that give the text its look, innermost last.
    struct Format {
        QByteArray name;
        QString colour;
    };
    QList<Format> formats;
    QString pendingHighSurrogate;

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
            if (format.name == "b" || format.name == "strong")
                look.bold = true;
            if (format.name == "i" || format.name == "em")
                look.italic = true;
        }
    }

    void append(QChar c)
    {
        if (!begun)
            begin();
        line += c;
        if (line.size() > longestLine + 16) {
            const qsizetype cut = cutPlace(line);
            lines.push_back(line.first(cut));
            line.remove(0, cut);
        }
    }

    void start(const xmlChar *name, const xmlChar **attributes)
    {
        if (givesNoText(name)) {
            ++hidden;
            return;
        }
        if (named(name, "body")) {
            const QString background = attribute(attributes, "bgcolor");
            if (!begun && !background.isEmpty())
                look.background = background;
        }
        formats.push_back({QByteArray(reinterpret_cast<const char *>(name)),
                           named(name, "font") ? attribute(attributes, "color") : QString()});
        if (named(name, "br")) {
            endLine(true);
            return;
        }
        if ((named(name, "td") || named(name, "th")) && !line.isEmpty()) {
            pendingBlank = true;
            return;
        }
        if (endsLine(name))
            endLine(false);
        if (isPreformatted(name))
            ++preformatted;
    }

    void end(const xmlChar *name)
    {
        if (givesNoText(name)) {
            hidden = std::max(0, hidden - 1);
            return;
        }
        for (qsizetype i = formats.size() - 1; i >= 0; --i) {
            if (formats[i].name == reinterpret_cast<const char *>(name)) {
                formats.remove(i, formats.size() - i);
                break;
            }
        }
        if (isPreformatted(name))
            preformatted = std::max(0, preformatted - 1);
        if (!named(name, "td") && !named(name, "th") && endsLine(name))
            endLine(false);
    }

    void text(const xmlChar *bytes, int size)
    {
        if (hidden > 0)
            return;
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes), size);
        for (const QChar c : text) {
            if (preformatted > 0) {
                if (c == u'\n')
                    endLine(true);
                else if (c != u'\r')
                    append(c);
                continue;
            }
            if (isBlank(c.unicode())) {
                pendingBlank = !line.isEmpty();
                continue;
            }
            if (pendingBlank) {
                line += u' ';
                pendingBlank = false;
            }
            append(c);
        }
    }

    static Reader *of(void *context) { return static_cast<Reader *>(context); }
};

PageText::PageText() : m_reader(std::make_unique<Reader>())
{
    htmlSAXHandler handlers;
    std::memset(&handlers, 0, sizeof handlers);
    handlers.startElement = [](void *context, const xmlChar *name, const xmlChar **attributes) {
        Reader::of(context)->start(name, attributes);
    };
    handlers.endElement = [](void *context, const xmlChar *name) { Reader::of(context)->end(name); };
    handlers.characters = [](void *context, const xmlChar *bytes, int size) {
        Reader::of(context)->text(bytes, size);
    };
    handlers.ignorableWhitespace = handlers.characters;
    // A script's or style sheet's text comes as such a block: nothing of it shows.
    handlers.cdataBlock = [](void *, const xmlChar *, int) {};
    m_reader->parser.reset(
        htmlCreatePushParserCtxt(&handlers, m_reader.get(), nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (m_reader->parser)
        htmlCtxtUseOptions(m_reader->parser.get(), parseOptions);
}

PageText::~PageText() = default;

void PageText::read(QStringView markup, bool last)
{
    Reader &reader = *m_reader;
    if (!reader.parser)
        return;
    // A surrogate pair cut by the end of a part goes with the next part.
    QString held = std::exchange(reader.pendingHighSurrogate, QString());
    if (!last && !markup.isEmpty() && markup.back().isHighSurrogate()) {
        reader.pendingHighSurrogate = markup.back();
        markup.chop(1);
    }
    const QByteArray bytes = held.isEmpty() ? markup.toUtf8() : (held + markup.toString()).toUtf8();
    htmlParseChunk(reader.parser.get(), bytes.constData(), int(bytes.size()), last ? 1 : 0);
    if (last) {
        reader.endLine(false);
        reader.parser.reset();
    }
}

QStringList PageText::takeLines() { return std::exchange(m_reader->lines, QStringList()); }

const PageText::Look &PageText::look() const { return m_reader->look; }

bool PageText::textHasBegun() const { return m_reader->begun; }

} // namespace platform
