#include "reading/sentences.h"

#include <algorithm>
#include <cstddef>

namespace reading {

namespace {

bool endsSentence(char16_t c)
{
    switch (c) {
    case u'。':
    case u'！':
    case u'？':
    case u'…':
    case u'!':
    case u'?':
        return true;
    default:
        return false;
    }
}

// Closing quotes and brackets stay with the sentence they close.
bool closes(char16_t c)
{
    switch (c) {
    case u'”':
    case u'’':
    case u'」':
    case u'』':
    case u'）':
    case u'》':
    case u'〉':
    case u'】':
    case u'〕':
    case u'］':
    case u')':
    case u']':
    case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// Line and paragraph ends as the document holds them, a frame's edges and an object (a picture).
bool breaksLine(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x2028: // line separator (<br>)
    case 0x2029: // paragraph separator
    case 0xFDD0: // beginning of a frame (a table cell)
    case 0xFDD1: // end of a frame
    case 0xFFFC: // object replacement (a picture)
        return true;
    default:
        return false;
    }
}

// Where a long piece may be cut: after a comma, a semicolon, a colon or a blank.
bool mayCutAfter(char16_t c)
{
    switch (c) {
    case u'，':
    case u'；':
    case u'：':
    case u'、':
    case u',':
    case u';':
    case u':':
        return true;
    default:
        return QChar::isSpace(c);
    }
}

bool saysSomething(QStringView text, int start, int end)
{
    for (int i = start; i < end; ++i) {
        const QChar c = text[i];
        if (c.isLetterOrNumber() || c.isHighSurrogate())
            return true;
    }
    return false;
}

// Adds the piece [start, end) without its blanks, cut where it is too long.
void addPiece(QStringView text, int start, int end, std::vector<Sentence> &out)
{
    while (start < end && QChar::isSpace(text[start].unicode()))
        ++start;
    while (end > start && QChar::isSpace(text[end - 1].unicode()))
        --end;
    while (end - start > longSentence) {
        int cut = start + longSentence;
        for (int i = cut - 1; i > start + longSentence / 2; --i) {
            if (mayCutAfter(text[i].unicode())) {
                cut = i + 1;
                break;
            }
        }
        if (text[cut - 1].isHighSurrogate())
            --cut; // never between the halves of one character
        addPiece(text, start, cut, out);
        start = cut;
        while (start < end && QChar::isSpace(text[start].unicode()))
            ++start;
    }
    if (start < end && saysSomething(text, start, end))
        out.push_back({start, end});
}

} // namespace

std::vector<Sentence> splitSentences(QStringView text, int from)
{
    const int size = int(text.size());
    from = std::clamp(from, 0, size);
    // No sentence runs over a line break: start at the line that holds from.
    int start = from;
    while (start > 0 && !breaksLine(text[start - 1].unicode()))
        --start;
    std::vector<Sentence> sentences;
    int i = start;
    while (i < size) {
        const char16_t c = text[i].unicode();
        if (breaksLine(c)) {
            addPiece(text, start, i, sentences);
            start = ++i;
        } else if (endsSentence(c)) {
            while (i < size && endsSentence(text[i].unicode()))
                ++i;
            while (i < size && closes(text[i].unicode()))
                ++i;
            addPiece(text, start, i, sentences);
            start = i;
        } else {
            ++i;
        }
    }
    addPiece(text, start, size, sentences);
    // From the sentence that holds from, or the first after it.
    std::size_t first = 0;
    while (first < sentences.size() && sentences[first].end <= from)
        ++first;
    sentences.erase(sentences.begin(), sentences.begin() + std::ptrdiff_t(first));
    return sentences;
}

QString sentenceText(QStringView text, const Sentence &sentence)
{
    QString said;
    said.reserve(sentence.end - sentence.start);
    for (int i = sentence.start; i < sentence.end && i < text.size(); ++i) {
        if (!breaksLine(text[i].unicode()))
            said.append(text[i]);
    }
    return said;
}

} // namespace reading
