#pragma once
// The pattern scan the site's pages are taken apart with (PCRE2 behind it).
#include <QString>
#include <QStringView>
#include <memory>

namespace site {

// Finds the matches of a pattern in a text one after another: PCRE2 with UTF, any newline and
// dot-all; no match may be empty; each search resumes where the previous match ended. A library
// error stops the scan like "no further match".
class PatternScan {
public:
    PatternScan(const QString &pattern, const QString &text);
    ~PatternScan();
    PatternScan(const PatternScan &) = delete;
    PatternScan &operator=(const PatternScan &) = delete;

    // Advances to the next match; false when there is none.
    bool next();
    // Text of group k (from 1) of the current match; empty for a group that did not take part.
    QString group(int k) const;
    // The same text without a copy of its own: valid until the next call of next() or
    // groupView(). A scan of thousands of rows copies each group straight to where it is kept.
    QStringView groupView(int k) const;
    // Number of capturing groups in the pattern.
    int groupCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace site
