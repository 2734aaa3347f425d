#pragma once
// The demo site's books: the written ones from the data file and, for benchmarks, generated
// ones; with the orders of the category, completed-works and ranking listings.
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace demosite {

struct Category {
    int id;
    QString name;
};
// The site's categories (there is no class 9).
const std::vector<Category> &categories();
// Name of a category, empty for an unknown one.
QString categoryName(int id);

// The twelve ranking sort keys and their headings.
struct RankingKind {
    QString key;
    QString name;
};
const std::vector<RankingKind> &rankingKinds();

// Titles and texts are HTML as the pages carry them ("&amp;", line breaks and all).
struct Chapter {
    QString title;
    QStringList paragraphs;
};

struct Book {
    int id = 0;
    QString title;
    QString author;
    int category = 0;
    bool finished = false;
    QString posted;  // yyyy-MM-dd
    QString updated; // yyyy-MM-dd
    QStringList intro;
    std::vector<Chapter> chapters; // written chapters; empty for a generated book
    int generatedChapters = 0;
    qint64 words = 0;
    std::map<QString, qint64> figures; // visit, vote and bookmark counts by sort key

    QString status() const;
};

struct SyntheticSize {
    int books = 0;
    int chapters = 0;
    int chapterBytes = 3000; // GBK bytes of a generated chapter's text
};

class Catalog {
public:
    // Reads the data file's text (see data/books.txt) and adds the generated books. Throws
    // std::runtime_error for a malformed file.
    Catalog(const QString &dataText, const SyntheticSize &synthetic);

    const std::vector<Book> &books() const { return m_books; }
    const Book *find(int id) const;

    int chapterCount(const Book &book) const;
    // Chapters count from 1.
    QString chapterTitle(const Book &book, int number) const;
    QStringList chapterParagraphs(const Book &book, int number) const;

    // Listings as indexes into books(); nullptr for an unknown category or sort key.
    const std::vector<int> *categoryListing(int category) const;
    const std::vector<int> &finishedListing() const { return m_finished; }
    const std::vector<int> *ranking(const QString &key) const;

    // Books whose title (or author) contains the keyword, ignoring case; all for an empty one.
    std::vector<int> search(const QString &keyword, bool byAuthor) const;

private:
    void parse(const QString &dataText);
    void generate(const SyntheticSize &synthetic);
    void index();

    std::vector<Book> m_books;
    std::map<int, int> m_byId;
    std::map<int, std::vector<int>> m_byCategory;
    std::vector<int> m_finished;
    std::map<QString, std::vector<int>> m_rankings;
    int m_chapterBytes = 3000;
};

} // namespace demosite
