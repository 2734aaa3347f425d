#pragma once
// The text of a page as a reader reads it, taken from its markup as the markup comes in, without
// building the page: the web view shows a very large page as its text alone. The markup is read a
// character at a time as HTML is read (tags, character references, comments, the raw text of
// scripts), with libxml2's tables of elements and entities, and nothing but text comes out: lines
// end at line breaks, at blocks and rows (the elements libxml2's HTML parser, which cleans the
// pages shown as markup, does not hold inline), and in preformatted text at its line ends; cells
// follow one another after a blank; blanks collapse as HTML collapses them; scripts, style sheets
// and titles give nothing. A line that runs on past longestLine characters goes on in another
// line, cut at a break opportunity. (libxml2's own push parser stalls on quoted attribute values
// after some 300 KB and reads the rest only at the end, in one long step.)
//
// Where the text begins, the page's look is noted: its background (a body's bgcolor), and the
// colour, weight and slant of the text there, which the reader's own settings give its pages.
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace platform {

class PageText {
public:
    static constexpr qsizetype longestLine = 1000;

    struct Look {
        QString background; // as the page gives it ("#FFF8DC"), empty when it gives none
        QString colour;     // likewise
        bool bold = false;
        bool italic = false;
    };

    PageText();
    ~PageText();
    PageText(const PageText &) = delete;
    PageText &operator=(const PageText &) = delete;

    // Reads the next part of the page's markup; last: nothing follows it.
    void read(QStringView markup, bool last);
    // The lines read to their end and not yet taken, in order (all of them once the last part
    // has been read).
    QStringList takeLines();
    // The look where the text begins, once it has begun; until then what is known so far.
    const Look &look() const;
    bool textHasBegun() const;

private:
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

} // namespace platform
