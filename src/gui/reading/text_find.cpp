#include "reading/text_find.h"

namespace reading {

namespace {

constexpr char16_t fullWidthFirst = 0xFF01; // "！", full-width "!"
constexpr char16_t fullWidthLast = 0xFF5E;  // "～", full-width "~"
constexpr char16_t fullWidthOffset = 0xFF01 - 0x21;
constexpr char16_t ideographicSpace = 0x3000;

char16_t folded(char16_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + ('a' - 'A')) : c;
    if (c >= fullWidthFirst && c <= fullWidthLast)
        c = char16_t(c - fullWidthOffset);
    else if (c == ideographicSpace || c == QChar::Nbsp)
        return u' ';
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + ('a' - 'A')) : c;
    // Other Latin letters (accented ones among them) by their simple case folding; a character
    // whose folding is not one unit stays as it is.
    if (c < 0x0250 || (c >= 0x1E00 && c < 0x1F00)) {
        return QChar::toCaseFolded(c);
    }
    return c;
}

} // namespace

QString foldedForFind(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = folded(text[i].unicode());
    return result;
}

QList<int> findAll(QStringView foldedHaystack, QStringView foldedNeedle)
{
    QList<int> starts;
    if (foldedNeedle.isEmpty())
        return starts;
    qsizetype from = 0;
    while ((from = foldedHaystack.indexOf(foldedNeedle, from)) >= 0) {
        starts.append(int(from));
        from += foldedNeedle.size();
    }
    return starts;
}

} // namespace reading
