/*
 * Cuts a CSS text into tokens, one for each call of next(), without copying: a token's views point
 * into the scanned text, which must outlive them. next() chooses the kind from the character at
 * m_at and a little look-ahead, then moves m_at past the token, through a helper for numbers,
 * names and strings; token() cuts out what lies between the start and m_at. Before the end, a call
 * consumes at least one character, so a loop until End finishes. Malformed input comes back as
 * Invalid and does not stop the scan.
 */
#include "platform/csstokens.h"

#include <cmath>

namespace platform::csstokens {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// A UTF-16 unit from 0x80 on counts as a name character, surrogates included, so pairs are never
// split.
bool isNameStart(QChar c) { return isLetter(c) || c == u'_' || c.unicode() >= 0x80; }
bool isNameChar(QChar c) { return isNameStart(c) || isDigit(c) || c == u'-'; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }
// Characters that may stand in a string as they are: no quote, escape, line break or markup, and
// none that ends a declaration or a block (so that no parser can read them otherwise).
bool isPlainInString(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() != 0x7F && !QStringView(u"\\<&\"';{}").contains(c);
}

} // namespace

Token Scanner::next()
{
    if (atEnd())
        return {};
    const qsizetype start = m_at;
    const QChar c = m_css[m_at];
    if (isBlank(c) || startsWith(u"/*")) {
        skipBlanksAndComments();
        return token(Kind::Space, start);
    }
    if (startsWith(u"<!--")) {
        m_at += 4;
        return token(Kind::Cdo, start);
    }
    // Must come before the test for names, which takes "--" as a start and would read this as the
    // name "--" and a ">".
    if (startsWith(u"-->")) {
        m_at += 3;
        return token(Kind::Cdc, start);
    }
    if (isDigit(c) || (c == u'.' && isDigit(at(1)))
        || ((c == u'+' || c == u'-') && (isDigit(at(1)) || (at(1) == u'.' && isDigit(at(2))))))
        return number(start);
    if (isNameStart(c) || (c == u'-' && (isNameStart(at(1)) || at(1) == u'-')))
        return identOrFunction(start);
    // Without a name after it, "@" or "#" falls through to the switch and comes out as Invalid.
    if (c == u'@' && isNameStart(at(1))) {
        ++m_at;
        skipName();
        return token(Kind::AtKeyword, start);
    }
    if (c == u'#' && isNameChar(at(1))) {
        ++m_at;
        skipName();
        return token(Kind::Hash, start);
    }
    if (c == u'"' || c == u'\'')
        return string(start);
    ++m_at;
    switch (c.unicode()) {
    case u',':
        return token(Kind::Comma, start);
    case u'/':
        return token(Kind::Slash, start);
    case u':':
        return token(Kind::Colon, start);
    case u';':
        return token(Kind::Semicolon, start);
    case u'{':
        return token(Kind::OpenBrace, start);
    case u'}':
        return token(Kind::CloseBrace, start);
    case u'*':
    case u'.':
    case u'>':
    case u'+':
    case u'~':
    case u'[':
    case u']':
    case u'=':
    case u'!':
    case u'|':
    case u'^':
    case u'$':
    case u'(':
    case u')':
        return token(Kind::Delim, start);
    default:
        return token(Kind::Invalid, start);
    }
}

Token Scanner::token(Kind kind, qsizetype start) const
{
    Token t;
    t.kind = kind;
    t.text = m_css.sliced(start, m_at - start);
    return t;
}

void Scanner::skipName()
{
    while (!atEnd() && isNameChar(m_css[m_at]))
        ++m_at;
}

void Scanner::skipBlanksAndComments()
{
    while (!atEnd()) {
        if (isBlank(m_css[m_at])) {
            ++m_at;
        } else if (startsWith(u"/*")) {
            const qsizetype end = m_css.indexOf(u"*/", m_at + 2);
            m_at = end < 0 ? m_css.size() : end + 2;
        } else {
            break;
        }
    }
}

Token Scanner::number(qsizetype start)
{
    if (m_css[m_at] == u'+' || m_css[m_at] == u'-')
        ++m_at;
    while (isDigit(at(0)))
        ++m_at;
    // The point belongs to the number only when a digit follows: "12." gives the number 12, then a
    // Delim.
    if (at(0) == u'.' && isDigit(at(1))) {
        ++m_at;
        while (isDigit(at(0)))
            ++m_at;
    }
    // Ends the numeric part and begins the unit: "-1.5em" splits at 4 into -1.5 and "em".
    const qsizetype unitStart = m_at;
    if (at(0) == u'%')
        ++m_at;
    else
        skipName(); // "1e8px" has the unit "e8px", which no property takes
    Token t = token(Kind::Number, start);
    t.unit = m_css.sliced(unitStart, m_at - unitStart);
    bool ok = false;
    t.number = m_css.sliced(start, unitStart - start).toDouble(&ok);
    if (!ok) // too many digits: as large as can be
        t.number = m_css[start] == u'-' ? -HUGE_VAL : HUGE_VAL;
    return t;
}

Token Scanner::identOrFunction(qsizetype start)
{
    ++m_at;
    skipName();
    if (at(0) != u'(')
        return token(Kind::Ident, start);
    const QStringView name = m_css.sliced(start, m_at - start);
    const qsizetype open = m_at;
    // A url() runs to its parenthesis whatever it holds; a function's arguments hold no
    // parenthesis, string or markup.
    const bool url = name.compare(u"url", Qt::CaseInsensitive) == 0;
    bool plain = true;
    // Starts behind the "(" and stops at the first ")", so a nested "(" is met as an argument
    // character and makes the token Invalid.
    for (++m_at; !atEnd() && m_css[m_at] != u')'; ++m_at)
        plain = plain && !url
                && (isNameChar(m_css[m_at]) || isBlank(m_css[m_at]) || m_css[m_at] == u',' || m_css[m_at] == u'.'
                    || m_css[m_at] == u'%' || m_css[m_at] == u'+');
    if (atEnd())
        return token(Kind::Invalid, start);
    ++m_at;
    Token t = token(url ? Kind::Url : plain ? Kind::Function : Kind::Invalid, start);
    t.name = name;
    // Leaves out both parentheses: for "rgb(1, 2)" open is 3 and m_at is 9, which gives the 4
    // characters "1, 2".
    t.arguments = m_css.sliced(open + 1, m_at - open - 2);
    return t;
}

Token Scanner::string(qsizetype start)
{
    const QChar quote = m_css[m_at++];
    bool plain = true;
    // A backslash does not shield a quote: the string ends at the next matching quote, and the
    // backslash makes it Invalid.
    for (; !atEnd() && m_css[m_at] != quote; ++m_at)
        plain = plain && isPlainInString(m_css[m_at]);
    if (atEnd())
        return token(Kind::Invalid, start);
    ++m_at;
    return token(plain ? Kind::String : Kind::Invalid, start);
}

} // namespace platform::csstokens
