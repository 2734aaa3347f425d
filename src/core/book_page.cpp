/*
 * Builds one result row from a book's own page by cutting text between marker pairs. The order
 * must match the eight groups of markers::searchPattern, since both kinds of row share the same
 * columns.
 */
#include "book_page.h"

#include "markers.h"
#include "site.h"

namespace bookpage {

QStringList singleBookFields(const QString &page, const QString &address)
{
    return {address,
            site::jiequ(page, markers::titleLeft(), markers::titleRight()),
            address,
            site::jiequ(page, markers::latestChapterLeft(), markers::latestChapterRight()),
            site::jiequ(page, markers::authorLeft(), markers::authorRight()),
            site::jiequ(page, markers::wordCountLeft(), markers::wordCountRight()),
            site::jiequ(page, markers::lastUpdateLeft(), markers::lastUpdateRight()),
            markers::unknownStatus()};
}

} // namespace bookpage
