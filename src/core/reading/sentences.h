#pragma once
// The sentences of a page as it is laid out, for reading it aloud: cut from the document's own
// characters (QTextDocument::toRawText(), one character per document position), so markup is
// never read and every sentence knows where it stands on the page.
//
// A sentence ends after a run of 。！？… (also ! and ?), with the closing quotes and brackets
// that follow the run, and at every line break and paragraph end. Blanks around it are not part
// of it; a piece with no letter or digit (a line of dashes, "……" alone) is not a sentence.
#include <QString>
#include <QStringView>
#include <vector>

namespace reading {

struct Sentence {
    int start = 0; // document position of its first character
    int end = 0;   // document position just past its last character

    friend bool operator==(const Sentence &, const Sentence &) = default;
};

// The sentences of text, in order, from the one that holds position from (the whole of it) to
// the end. A piece longer than longSentence characters is cut after a comma or a blank, so that
// a pause never waits long for its end.
std::vector<Sentence> splitSentences(QStringView text, int from = 0);

// What a sentence says: its characters with line breaks and objects (pictures) left out.
QString sentenceText(QStringView text, const Sentence &sentence);

inline constexpr int longSentence = 300;

} // namespace reading
