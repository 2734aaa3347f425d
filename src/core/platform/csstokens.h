#pragma once
// The tokens of CSS as the page cleaner reads them (platform/stylecleaner.h): the tokens of CSS
// itself, less what the cleaner never lets through (escapes, markup, strings that hold either),
// which come as Invalid.
#include <QStringView>

namespace platform::csstokens {

enum class Kind {
    Space,     // blanks and comments
    Ident,     // a name
    AtKeyword, // "@media"
    Number,    // a number with its unit, if any ("12", "50%", "2em", "1e8px" with unit "e8px")
    Hash,      // "#fff"
    String,    // a quoted string of plain characters
    Function,  // "rgb(1, 2, 3)"; a url() is a Url
    Url,
    Comma,
    Slash,
    Colon,
    Semicolon,
    OpenBrace,
    CloseBrace,
    Delim, // another sign that may stand in CSS: * . > + ~ [ ] = ! | ^ $ ( )
    Cdo,   // "<!--" and "-->", which a style sheet may stand between
    Cdc,
    Invalid, // anything else: "<", "&", "\", control characters, a string that holds one
    End,
};

struct Token {
    Kind kind = Kind::End;
    QStringView text;
    QStringView unit;      // of a Number
    double number = 0;     // of a Number
    QStringView name;      // of a Function
    QStringView arguments; // of a Function
};

// Reads the tokens of a text one after another.
class Scanner {
public:
    explicit Scanner(QStringView css) : m_css(css) { }

    bool atEnd() const { return m_at >= m_css.size(); }
    // The next token; End at the end.
    Token next();

private:
    QChar at(qsizetype offset) const { return m_at + offset < m_css.size() ? m_css[m_at + offset] : QChar(); }
    bool startsWith(QStringView text) const { return m_css.sliced(m_at).startsWith(text); }
    Token token(Kind kind, qsizetype start) const;
    void skipName();
    void skipBlanksAndComments();
    Token number(qsizetype start);
    Token identOrFunction(qsizetype start);
    Token string(qsizetype start);

    QStringView m_css;
    qsizetype m_at = 0;
};

} // namespace platform::csstokens
