#pragma once
// Turns a request target into the demo site's answer.
#include "catalog.h"
#include "pages.h"

#include <QByteArray>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace demosite {

struct Answer {
    int status = 200;
    std::string contentType = "text/html; charset=gbk";
    QByteArray body; // GBK
    std::vector<std::pair<std::string, std::string>> headers;
};

class Router {
public:
    Router(const Catalog &catalog, const Pages &pages) : m_catalog(catalog), m_pages(pages) { }

    // base: "http://" and the host the request named; target: path and query as received.
    Answer answer(const QString &base, const std::string &target) const;

private:
    Answer html(const QString &page) const;
    Answer notFound() const;
    Answer search(const QString &base, const std::string &query) const;
    Answer articleIndex(const QString &base, const std::string &query) const;
    Answer topList(const QString &base, const std::string &query) const;
    Answer categoryPage(const QString &base, int category, int page) const;
    Answer finishedPage(const QString &base, int page) const;
    Answer rankingPage(const QString &base, const QString &key, int page) const;
    Answer bookFiles(const QString &base, const std::string &rest) const;
    Answer txtDownload(const std::string &query) const;

    const Catalog &m_catalog;
    const Pages &m_pages;
};

// Form encoding of a keyword in GBK, as the reader sends it: letters, digits and !$'()*-.@_
// kept, a blank as "+", every other byte "%XX".
QString formEncodeGbk(const QString &text);
// Value of a query parameter with "+" and "%XX" decoded to bytes; nullopt when absent.
std::optional<QByteArray> queryValue(const std::string &query, const std::string &name);

} // namespace demosite
