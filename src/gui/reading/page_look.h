#pragma once
// The reader's own look of the page, beyond the stored colours, zoom and bold: night mode, the
// type (font family, line spacing, paragraph spacing) and a largest line length with the text
// column centred. Kept in new keys of Config.ini's section "系统设置"; none changes the page
// file. With every one off (the keys missing), the page looks exactly as the page file says.
#include <QPalette>
#include <QString>

class QTextDocument;

namespace platform {
class WebView;
}

namespace reading {

struct PageLook {
    bool night = false;          // "夜间模式": "open" or "close"
    QString family;              // "阅读字体": a font family; empty: the view's own
    double lineSpacing = 1.0;    // "行距": 1.0 to 3.0, times the font's line height
    int paragraphSpacing = 0;    // "段距": pixels added under each paragraph, 0 to 200
    int lineCharacters = 0;      // "最大行长": largest line length in characters; 0: no limit
    bool placeIndicator = false; // "位置提示": "open" shows the "n / N" and percent indicator

    static constexpr double smallestLineSpacing = 1.0;
    static constexpr double largestLineSpacing = 3.0;
    static constexpr int largestParagraphSpacing = 200;
    static constexpr int smallestLineCharacters = 10;
    static constexpr int largestLineCharacters = 500;

    // Whether the document's own formats are changed (line spacing, paragraph spacing, night).
    bool changesFormats() const { return night || lineSpacing != 1.0 || paragraphSpacing != 0; }
    bool operator==(const PageLook &) const = default;
};

// The look stored in Config.ini; values out of range are brought into it, text that is no number
// is the default.
PageLook readPageLook();
// Writes the keys whose value differs from what is stored (a look never changed writes nothing).
// Throws platform::Error as every settings write does.
void storePageLook(const PageLook &look);
void storeNightMode(bool night);

// The palette of the reader's controls at night.
QPalette nightPalette();

// Gives the document shown the look's formats: the line spacing and paragraph spacing on every
// paragraph, and at night light grey text (links light blue) on near black, whatever colours the
// page gives. The document is marked, so that a page made again (a long page laid in whole)
// is seen to need it.
void applyFormats(QTextDocument *page, const PageLook &look);
// Whether applyFormats has been given this document (with a look that changes formats).
bool hasFormats(const QTextDocument *page);

// The font family and the centred column of the view, for the page it shows.
void applyToView(platform::WebView *view, const PageLook &look, const QString &naturalFamily);

} // namespace reading
