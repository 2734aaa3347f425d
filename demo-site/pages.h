#pragma once
// The demo site's pages, made from its templates. Addresses that pages carry absolutely start
// with the base the request arrived at ("http://" and the Host header).
#include "catalog.h"
#include "template.h"

#include <QString>

namespace demosite {

struct Templates {
    Template layout, nav, home, listing, categoryRow, rankingRow, listingPager, pagerLink;
    Template search, searchRow, searchPager;
    Template book, catalogue, chapterCell, chapter, notFound;

    static Templates load();
};

enum class RowKind { Category, Ranking };

struct PageSizes {
    int listing = 10; // small, so that the built-in books fill several listing pages
    int search = 20;
};

class Pages {
public:
    Pages(const Catalog &catalog, const PageSizes &sizes);

    QString home(const QString &base) const;
    // Page `page` (from 1) of a listing; prefix + N + ".html" is its page N.
    QString listing(const QString &base, const QString &heading, const std::vector<int> &order, RowKind kind,
                    const QString &prefix, int page) const;
    // Result page of a search; keywordQuery is the keyword in form encoding.
    QString searchResults(const QString &base, const QString &keywordQuery, const QString &searchType,
                          const std::vector<int> &found, int page) const;
    QString bookPage(const QString &base, const Book &book) const;
    QString cataloguePage(const QString &base, const Book &book) const;
    QString chapterPage(const Book &book, int number) const;
    QString notFound() const;
    // The book as a text file (line breaks CR LF).
    QString bookText(const Book &book) const;

    static QString bookAddress(const QString &base, const Book &book);
    // "/files/article/html/G/ID/": the folder of a book's catalogue and chapters.
    static QString bookFolder(const Book &book);

private:
    QString page(const QString &title, const QString &body) const;
    void renderRow(QString &out, const QString &base, const Book &book, const Template &row) const;

    const Catalog &m_catalog;
    PageSizes m_sizes;
    Templates m_templates;
};

} // namespace demosite
