#pragma once
// `tolvane-reader --check-site [KEYWORD]`: asks the site for the pages the commands read (a search
// or the first category listing, one book page, its catalogue, one chapter page) through the
// program's own client and request rules, and says of every marker and pattern the commands cut
// those pages with whether it is there, where, and what the page holds around it. No window: it
// runs before any is made and needs no display.
#include <QString>
#include <cstdio>
#include <optional>

namespace sitecheck {

// What the check ends with, as the program's exit status.
enum Status {
    AllFound = 0,
    SomethingMissing = 1, // a marker or pattern is missing, or a page the commands ask for failed
    SiteUnreachable = 2,  // no answer from the site
};

// Runs the check against the site and writes the report (plain UTF-8 text) to out. Without a
// keyword the first category listing is read instead of a search.
Status checkSite(const QString &siteBase, const std::optional<QString> &keyword, std::FILE *out);

// The command line's hook: when argv holds "--check-site [KEYWORD]" or "--check-site=KEYWORD",
// runs the check (with a QCoreApplication, no display) and gives the exit status; otherwise nothing.
std::optional<int> runIfAsked(int argc, char **argv, const QString &siteBase);

} // namespace sitecheck
