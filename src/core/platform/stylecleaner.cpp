#include "platform/stylecleaner.h"

#include "platform/csstokens.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::stylecleaner {

namespace {

using csstokens::Kind;
using csstokens::Scanner;
using csstokens::Token;

// --- Values -----------------------------------------------------------------------------------

// How a property's value is bounded.
enum class Bound {
    Dropped,    // the text engine does not read it, or only for widgets: the declaration goes
    Plain,      // colours, names, keywords; a length in it within maxOffsetLength
    Box,        // margins, paddings, borders: 0 to maxBoxLength
    Offset,     // text-indent and positions: within maxOffsetLength
    Size,       // widths and heights
    Spacing,    // letter-spacing, word-spacing
    LineHeight, // line-height
    FontSize,   // font-size
    Font,       // the font shorthand: a size, a line height after "/", a weight
};

struct Property {
    const char *name;
    Bound bound;
};

// The properties kept, by name (the text engine's names; any other goes).
constexpr Property properties[] = {
    {"background", Bound::Plain},
    {"background-attachment", Bound::Plain},
    {"background-clip", Bound::Plain},
    {"background-color", Bound::Plain},
    {"background-image", Bound::Plain},
    {"background-origin", Bound::Plain},
    {"background-position", Bound::Plain},
    {"background-repeat", Bound::Plain},
    {"border", Bound::Box},
    {"border-bottom", Bound::Box},
    {"border-bottom-color", Bound::Plain},
    {"border-bottom-left-radius", Bound::Box},
    {"border-bottom-right-radius", Bound::Box},
    {"border-bottom-style", Bound::Plain},
    {"border-bottom-width", Bound::Box},
    {"border-collapse", Bound::Plain},
    {"border-color", Bound::Plain},
    {"border-left", Bound::Box},
    {"border-left-color", Bound::Plain},
    {"border-left-style", Bound::Plain},
    {"border-left-width", Bound::Box},
    {"border-radius", Bound::Box},
    {"border-right", Bound::Box},
    {"border-right-color", Bound::Plain},
    {"border-right-style", Bound::Plain},
    {"border-right-width", Bound::Box},
    {"border-style", Bound::Plain},
    {"border-top", Bound::Box},
    {"border-top-color", Bound::Plain},
    {"border-top-left-radius", Bound::Box},
    {"border-top-right-radius", Bound::Box},
    {"border-top-style", Bound::Plain},
    {"border-top-width", Bound::Box},
    {"border-width", Bound::Box},
    {"bottom", Bound::Offset},
    {"color", Bound::Plain},
    {"float", Bound::Plain},
    {"font", Bound::Font},
    {"font-family", Bound::Plain},
    {"font-kerning", Bound::Plain},
    {"font-size", Bound::FontSize},
    {"font-style", Bound::Plain},
    {"font-variant", Bound::Plain},
    {"font-weight", Bound::Plain},
    {"height", Bound::Size},
    {"left", Bound::Offset},
    {"letter-spacing", Bound::Spacing},
    {"line-height", Bound::LineHeight},
    {"list-style", Bound::Plain},
    {"list-style-type", Bound::Plain},
    {"margin", Bound::Box},
    {"margin-bottom", Bound::Box},
    {"margin-left", Bound::Box},
    {"margin-right", Bound::Box},
    {"margin-top", Bound::Box},
    {"max-height", Bound::Size},
    {"max-width", Bound::Size},
    {"min-height", Bound::Size},
    {"min-width", Bound::Size},
    {"outline", Bound::Box},
    {"outline-color", Bound::Plain},
    {"outline-offset", Bound::Box},
    {"outline-style", Bound::Plain},
    {"outline-width", Bound::Box},
    {"padding", Bound::Box},
    {"padding-bottom", Bound::Box},
    {"padding-left", Bound::Box},
    {"padding-right", Bound::Box},
    {"padding-top", Bound::Box},
    {"page-break-after", Bound::Plain},
    {"page-break-before", Bound::Plain},
    {"position", Bound::Plain},
    {"right", Bound::Offset},
    {"text-align", Bound::Plain},
    {"text-decoration", Bound::Plain},
    {"text-decoration-color", Bound::Plain},
    {"text-indent", Bound::Offset},
    {"text-transform", Bound::Plain},
    {"text-underline-style", Bound::Plain},
    {"top", Bound::Offset},
    {"vertical-align", Bound::Plain},
    {"white-space", Bound::Plain},
    {"width", Bound::Size},
    {"word-spacing", Bound::Spacing},
};

Bound boundOf(QStringView name)
{
    const auto *end = std::end(properties);
    const auto *found = std::lower_bound(std::begin(properties), end, name, [](const Property &p, QStringView n) {
        return QLatin1StringView(p.name).compare(n, Qt::CaseInsensitive) < 0;
    });
    return found != end && QLatin1StringView(found->name).compare(name, Qt::CaseInsensitive) == 0 ? found->bound
                                                                                                  : Bound::Dropped;
}

// Pixels in one of unit; none for a unit no property takes. A bare number counts as pixels.
std::optional<double> pixelsPer(QStringView unit)
{
    static const struct {
        const char *unit;
        double pixels;
    } units[] = {{"", 1},           {"%", 1},          {"px", 1},        {"em", 16}, {"rem", 16},
                 {"ex", 8},         {"ch", 8},         {"pt", 4.0 / 3},  {"pc", 16}, {"in", 96},
                 {"cm", 96 / 2.54}, {"mm", 96 / 25.4}, {"q", 96 / 101.6}};
    for (const auto &u : units) {
        if (unit.compare(QLatin1StringView(u.unit), Qt::CaseInsensitive) == 0)
            return u.pixels;
    }
    return std::nullopt;
}

struct Range {
    double low;
    double high;
};

// The range of a number of the unit given in a value bounded so, in that unit's pixels (for a
// factor or a percentage of a line height or font size: the number itself).
Range rangeOf(Bound bound, QStringView unit, bool afterSlash)
{
    const bool percent = unit == u"%";
    const bool bare = unit.isEmpty();
    if (bound == Bound::Font)
        bound = afterSlash ? Bound::LineHeight : bare ? Bound::Plain : Bound::FontSize;
    switch (bound) {
    case Bound::Box:
        return {0, maxBoxLength};
    case Bound::Size:
        return {0, percent ? maxSizePercentage : maxSizeLength};
    case Bound::Spacing:
        return {-maxSpacing, maxSpacing};
    case Bound::LineHeight:
        if (bare)
            return {0, maxLineHeightFactor};
        return {0, percent ? maxLineHeightFactor * 100 : maxLineHeightLength};
    case Bound::FontSize:
        return {0, percent ? maxFontSizePercentage : maxFontSizeLength};
    default:
        return {-maxOffsetLength, maxOffsetLength};
    }
}

// A number as written, or clamped to its range (in the same unit); none when its unit is none
// that any property takes.
std::optional<QString> boundedNumber(const Token &number, Bound bound, bool afterSlash)
{
    const std::optional<double> pixels = pixelsPer(number.unit);
    if (!pixels)
        return std::nullopt;
    const Range range = rangeOf(bound, number.unit, afterSlash);
    const bool scaled = !(number.unit == u"%" || number.unit.isEmpty());
    const double factor = scaled ? *pixels : 1;
    const double value = number.number * factor;
    if (value >= range.low && value <= range.high)
        return number.text.toString();
    // Rounded towards the range, so that the number written lies in it.
    const double clamped = std::clamp(value, range.low, range.high) / factor;
    const double rounded =
        (value > range.high ? std::floor(clamped * 1000) / 1000 : std::ceil(clamped * 1000) / 1000) + 0.0; // no -0
    QString text = QString::number(rounded, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text + number.unit.toString();
}

// Whether the text engine would read a name or a string as a number: it reads a length from
// any value, with QString::toDouble, after taking off a unit ("infpx" and "'1e8px'" are
// lengths to it).
bool readsAsNumber(QStringView term)
{
    if (term.startsWith(u'"') || term.startsWith(u'\''))
        term = term.sliced(1).chopped(1);
    for (const char *unit : {"px", "em", "ex", "pt", "%"}) {
        if (term.endsWith(QLatin1StringView(unit), Qt::CaseInsensitive)) {
            term.chop(qsizetype(std::strlen(unit)));
            break;
        }
    }
    bool ok = false;
    (void)term.toDouble(&ok);
    return ok;
}

bool isColourFunction(QStringView name)
{
    for (const char *colour : {"rgb", "rgba", "hsl", "hsla", "hsv", "hsva"}) {
        if (name.compare(QLatin1StringView(colour), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A declaration's value (its tokens up to the ";"), cleaned for its property; none when it is
// to go.
std::optional<QString> cleanValue(const QList<Token> &tokens, Bound bound)
{
    QString value;
    bool blank = false;
    bool afterSlash = false;
    bool important = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (important) // only blanks after !important
            return t.kind == Kind::Space ? std::optional<QString>(value) : std::nullopt;
        QString term;
        switch (t.kind) {
        case Kind::Space:
            blank = !value.isEmpty();
            continue;
        case Kind::Url: // loads something: it goes, and the value goes on without it
            continue;
        case Kind::Ident:
        case Kind::Hash:
        case Kind::String:
            if (bound != Bound::Plain && readsAsNumber(t.text))
                return std::nullopt;
            term = t.text.toString();
            break;
        case Kind::Number: {
            const std::optional<QString> number = boundedNumber(t, bound, afterSlash);
            if (!number)
                return std::nullopt;
            term = *number;
            break;
        }
        case Kind::Function:
            if (!isColourFunction(t.name))
                return std::nullopt;
            term = t.text.toString();
            break;
        case Kind::Comma:
        case Kind::Slash:
            afterSlash = t.kind == Kind::Slash;
            value += t.text;
            blank = false;
            continue;
        case Kind::Delim: {
            qsizetype k = i + 1;
            while (k < tokens.size() && tokens[k].kind == Kind::Space)
                ++k;
            if (t.text != u"!" || k == tokens.size() || tokens[k].kind != Kind::Ident
                || tokens[k].text.compare(u"important", Qt::CaseInsensitive) != 0 || value.isEmpty())
                return std::nullopt;
            value += QLatin1StringView(" !important");
            important = true;
            i = k;
            continue;
        }
        default:
            return std::nullopt;
        }
        if (blank)
            value += u' ';
        value += term;
        blank = false;
    }
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// The declarations from scanner on up to "}" (or the end), cleaned; each kept takes one of
// *budget when it is given, and none is kept past it.
QString cleanDeclarationsFrom(Scanner &scanner, int *budget)
{
    QString out;
    Token t = scanner.next();
    while (t.kind != Kind::End && t.kind != Kind::CloseBrace) {
        if (t.kind == Kind::Space || t.kind == Kind::Semicolon) {
            t = scanner.next();
            continue;
        }
        // name, blanks, ":", then the value up to ";" or "}"
        const Token name = t;
        t = scanner.next();
        while (t.kind == Kind::Space)
            t = scanner.next();
        const bool wellFormed = name.kind == Kind::Ident && t.kind == Kind::Colon;
        QList<Token> value;
        bool valid = wellFormed;
        if (wellFormed)
            t = scanner.next();
        for (; t.kind != Kind::End && t.kind != Kind::Semicolon && t.kind != Kind::CloseBrace; t = scanner.next()) {
            if (t.kind == Kind::OpenBrace) // a block where a value stands: this declaration goes
                valid = false;
            value.append(t);
        }
        if (!valid)
            continue;
        const Bound bound = boundOf(name.text);
        if (bound == Bound::Dropped)
            continue;
        const std::optional<QString> cleaned = cleanValue(value, bound);
        if (!cleaned)
            continue;
        if (budget) {
            if (*budget <= 0)
                continue;
            --*budget;
        }
        if (!out.isEmpty())
            out += u';';
        out += name.text.toString().toLower() + u':' + *cleaned;
    }
    return out;
}

// --- Style sheets -----------------------------------------------------------------------------

// Skips a block whose "{" was just read, up to its "}".
void skipBlock(Scanner &scanner)
{
    int depth = 1;
    for (Token t = scanner.next(); t.kind != Kind::End; t = scanner.next()) {
        if (t.kind == Kind::OpenBrace)
            ++depth;
        else if (t.kind == Kind::CloseBrace && --depth == 0)
            return;
    }
}

// Selectors of a rule, a selector list in the text engine's CSS: names, classes, ids,
// attributes, pseudo-classes and combinators.
constexpr int maxSelectors = 32;
constexpr qsizetype maxSelectorLength = 512;

// The selectors read up to the "{" (which is read too), cleaned; none when the rule is to go (its
// block, if it has one, then skipped).
std::optional<QString> readSelectors(Scanner &scanner, Token t)
{
    QString selectors;
    bool valid = true;
    bool blank = false;
    int count = 1;
    for (; t.kind != Kind::End && t.kind != Kind::OpenBrace; t = scanner.next()) {
        switch (t.kind) {
        case Kind::Space:
            blank = !selectors.isEmpty();
            continue;
        case Kind::Comma:
            ++count;
            Q_FALLTHROUGH();
        case Kind::Ident:
        case Kind::Hash:
        case Kind::String:
        case Kind::Colon:
            break;
        case Kind::Delim:
            valid = valid && t.text != u"!" && t.text != u"(" && t.text != u")";
            break;
        case Kind::Semicolon:
        case Kind::CloseBrace: // a rule without its block: what was read goes
            return std::nullopt;
        default:
            valid = false;
            break;
        }
        if (blank)
            selectors += u' ';
        selectors += t.text;
        blank = false;
    }
    if (t.kind != Kind::OpenBrace)
        return std::nullopt;
    if (!valid || selectors.isEmpty() || count > maxSelectors || selectors.size() > maxSelectorLength) {
        skipBlock(scanner);
        return std::nullopt;
    }
    return selectors;
}

// The rules from scanner on, up to "}" when inside (an @media block) or the end, cleaned.
QString cleanRules(Scanner &scanner, SheetBudget &budget, bool inside)
{
    QString out;
    for (Token t = scanner.next(); t.kind != Kind::End; t = scanner.next()) {
        if (t.kind == Kind::Space || t.kind == Kind::Cdo || t.kind == Kind::Cdc || t.kind == Kind::Semicolon)
            continue;
        if (t.kind == Kind::CloseBrace) {
            if (inside)
                break;
            continue;
        }
        if (t.kind == Kind::AtKeyword) {
            // @media with a list of media keeps its rules; any other at-rule goes to its ";" or
            // with its block.
            const bool media = !inside && t.text.compare(u"@media", Qt::CaseInsensitive) == 0;
            QString mediaList;
            bool plain = true;
            for (t = scanner.next(); t.kind != Kind::End && t.kind != Kind::Semicolon && t.kind != Kind::OpenBrace;
                 t = scanner.next()) {
                plain = plain && (t.kind == Kind::Ident || t.kind == Kind::Comma || t.kind == Kind::Space);
                mediaList += t.kind == Kind::Space ? QStringView(u" ") : t.text;
            }
            if (t.kind != Kind::OpenBrace)
                continue;
            if (!media || !plain || mediaList.trimmed().isEmpty()) {
                skipBlock(scanner);
                continue;
            }
            const QString rules = cleanRules(scanner, budget, true);
            if (!rules.isEmpty())
                out += QLatin1StringView("@media ") + mediaList.trimmed() + u'{' + rules + u'}';
            continue;
        }
        const std::optional<QString> selectors = readSelectors(scanner, t);
        if (!selectors)
            continue;
        if (budget.rules <= 0) {
            skipBlock(scanner);
            continue;
        }
        const QString declarations = cleanDeclarationsFrom(scanner, &budget.declarations);
        if (declarations.isEmpty())
            continue;
        --budget.rules;
        out += *selectors + u'{' + declarations + u'}';
    }
    return out;
}

} // namespace

QString cleanDeclarations(QStringView css)
{
    // A "}" ends the declarations there (what follows it goes): the text engine reads a style
    // attribute as the block of a rule.
    Scanner scanner(css);
    return cleanDeclarationsFrom(scanner, nullptr);
}

QString cleanStyleSheet(QStringView css, SheetBudget &budget)
{
    Scanner scanner(css);
    return cleanRules(scanner, budget, false);
}

} // namespace platform::stylecleaner
