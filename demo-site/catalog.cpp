/*
 * Holds the demo site's books in one vector and answers lookups, listings and searches from it.
 * The constructor reads the written books, appends the generated ones and then sorts every
 * listing, in that order, because listings and the id map store positions in the vector. Nothing
 * changes the books afterwards, so those positions stay good. Generated books keep no chapter
 * text: titles and paragraphs are worked out on each request from the book's id and the chapter
 * number, and come out the same every time.
 */
#include "catalog.h"

#include <algorithm>
#include <stdexcept>

namespace demosite {

const std::vector<Category> &categories()
{
    static const std::vector<Category> list{
        {1, QStringLiteral("玄幻魔法")}, {2, QStringLiteral("武侠修真")}, {3, QStringLiteral("现代都市")},
        {4, QStringLiteral("历史军事")}, {5, QStringLiteral("浪漫言情")}, {6, QStringLiteral("网游竞技")},
        {7, QStringLiteral("科幻灵异")}, {8, QStringLiteral("美文同人")}, {10, QStringLiteral("其他类型")},
    };
    return list;
}

QString categoryName(int id)
{
    // parse() relies on the empty result to reject a book whose class is not in the list.
    for (const Category &category : categories())
        if (category.id == id)
            return category.name;
    return {};
}

const std::vector<RankingKind> &rankingKinds()
{
    // index() makes one listing per key. A key it does not name itself must also get a value in
    // setFigures(), or the sort's figures.at() throws.
    static const std::vector<RankingKind> list{
        {QStringLiteral("allvisit"), QStringLiteral("总排行榜")},
        {QStringLiteral("allvote"), QStringLiteral("总推荐榜")},
        {QStringLiteral("monthvisit"), QStringLiteral("月排行榜")},
        {QStringLiteral("monthvote"), QStringLiteral("月推荐榜")},
        {QStringLiteral("weekvisit"), QStringLiteral("周排行榜")},
        {QStringLiteral("weekvote"), QStringLiteral("周推荐榜")},
        {QStringLiteral("postdate"), QStringLiteral("最新入库")},
        {QStringLiteral("lastupdate"), QStringLiteral("最近更新")},
        {QStringLiteral("authorupdate"), QStringLiteral("原创更新")},
        {QStringLiteral("masterupdate"), QStringLiteral("转载更新")},
        {QStringLiteral("goodnum"), QStringLiteral("总收藏榜")},
        {QStringLiteral("size"), QStringLiteral("字数排行")},
    };
    return list;
}

QString Book::status() const { return finished ? QStringLiteral("已完成") : QStringLiteral("连载中"); }

namespace {

// Figures must be the same on every run, so they come from a fixed mix of the id and the key.
quint64 mix(quint64 x)
{
    // Unsigned arithmetic wraps on overflow, which the mixing depends on.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

void setFigures(Book &book)
{
    const quint64 id = quint64(book.id);
    // The salt gives each figure of a book its own value. As 131 is larger than every salt used,
    // no two pairs of id and salt feed mix() the same number. The result runs from 0 to range - 1,
    // so allvisit lies between 20000 and 519999.
    const auto figure = [id](quint64 salt, qint64 range) { return qint64(mix(id * 131 + salt) % quint64(range)); };
    book.figures[QStringLiteral("allvisit")] = 20000 + figure(1, 500000);
    book.figures[QStringLiteral("allvote")] = 500 + figure(2, 20000);
    book.figures[QStringLiteral("monthvisit")] = 1000 + figure(3, 50000);
    book.figures[QStringLiteral("monthvote")] = 50 + figure(4, 2000);
    book.figures[QStringLiteral("weekvisit")] = 200 + figure(5, 12000);
    book.figures[QStringLiteral("weekvote")] = 10 + figure(6, 500);
    book.figures[QStringLiteral("goodnum")] = 100 + figure(7, 9000);
}

// Lines of public-domain Tang poems that generated chapters are made of.
const QString &generatorPool()
{
    static const QString pool = QStringLiteral(
        "床前明月光，疑是地上霜。举头望明月，低头思故乡。白日依山尽，黄河入海流。欲穷千里目，更上一层楼。"
        "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。空山不见人，但闻人语响。返景入深林，复照青苔上。"
        "千山鸟飞绝，万径人踪灭。孤舟蓑笠翁，独钓寒江雪。红豆生南国，春来发几枝。愿君多采撷，此物最相思。"
        "朝辞白帝彩云间，千里江陵一日还。两岸猿声啼不住，轻舟已过万重山。月落乌啼霜满天，江枫渔火对愁眠。"
        "姑苏城外寒山寺，夜半钟声到客船。离离原上草，一岁一枯荣。野火烧不尽，春风吹又生。");
    return pool;
}

constexpr int generatedParagraphChars = 100;
// A full paragraph thus counts 100 * 2 + 36 = 236 bytes.
constexpr int paragraphMarkupBytes = 36; // four "&nbsp;" before, two "<br />" after

} // namespace

Catalog::Catalog(const QString &dataText, const SyntheticSize &synthetic)
    : m_chapterBytes(std::max(synthetic.chapterBytes, 1))
{
    parse(dataText);
    generate(synthetic);
    index();
}

void Catalog::parse(const QString &dataText)
{
    const QStringList lines = dataText.split(u'\n');
    Book *book = nullptr;
    int lineNumber = 0;
    const auto fail = [&lineNumber](const char *what) {
        throw std::runtime_error("books data, line " + std::to_string(lineNumber) + ": " + what);
    };
    for (QString line : lines) {
        // Counted before blank lines and remarks are skipped, so that error messages give the
        // file's own line numbers.
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        // This comes before the chapter text is handled, so a paragraph cannot begin with # in the
        // first column either.
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(QStringLiteral("@book "))) {
            bool ok = false;
            const int id = line.mid(6).trimmed().toInt(&ok);
            if (!ok || id <= 0 || m_byId.count(id))
                fail("bad or repeated book id");
            // Growing the vector may move the books, so the pointer is taken afresh after each
            // addition.
            m_books.emplace_back();
            book = &m_books.back();
            book->id = id;
            m_byId[id] = int(m_books.size()) - 1;
            continue;
        }
        if (!book)
            fail("text before the first @book");
        if (line.startsWith(QStringLiteral("@chapter "))) {
            Chapter chapter;
            // The data file writes a line break in a title as a backslash and an n; here it
            // becomes a real one.
            chapter.title = line.mid(9).trimmed().replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            book->chapters.push_back(chapter);
            continue;
        }
        // After a book's first chapter every other line is text, even one like "title: x", so the
        // book's fields must stand before its chapters.
        if (!book->chapters.empty()) {
            book->chapters.back().paragraphs << line.trimmed();
            continue;
        }
        // Only the first colon divides: "title: A: B" gives the value "A: B".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            fail("expected \"key: value\"");
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        // A repeated intro adds a paragraph, while any other repeated key replaces the earlier
        // value. A class that is not a number becomes 0, which the check after the loop rejects.
        if (key == QStringLiteral("title"))
            book->title = value;
        else if (key == QStringLiteral("author"))
            book->author = value;
        else if (key == QStringLiteral("class"))
            book->category = value.toInt();
        else if (key == QStringLiteral("status"))
            book->finished = value == QStringLiteral("已完成");
        else if (key == QStringLiteral("posted"))
            book->posted = value;
        else if (key == QStringLiteral("updated"))
            book->updated = value;
        else if (key == QStringLiteral("intro"))
            book->intro << value;
        else
            fail("unknown key");
    }
    // Fields may come in any order, so completeness can be judged only once the whole file is
    // read.
    for (Book &each : m_books) {
        if (each.title.isEmpty() || each.author.isEmpty() || categoryName(each.category).isEmpty()
            || each.chapters.empty())
            throw std::runtime_error("books data: book " + std::to_string(each.id) + " is incomplete");
        for (const Chapter &chapter : each.chapters)
            for (const QString &paragraph : chapter.paragraphs)
                each.words += paragraph.size();
        setFigures(each);
    }
}

void Catalog::generate(const SyntheticSize &synthetic)
{
    if (synthetic.books <= 0 || synthetic.chapters <= 0)
        return;
    // Generated books follow the written ones with ids of their own range.
    const int firstId = 1001;
    // Two GBK bytes to a character: 3000 bytes count as 1500. The word count is an estimate that
    // leaves out paragraph markup, so no text has to be built for it.
    const qint64 charsPerChapter = std::max<qint64>(1, m_chapterBytes / 2);
    m_books.reserve(m_books.size() + size_t(synthetic.books));
    for (int i = 0; i < synthetic.books; ++i) {
        Book book;
        book.id = firstId + i;
        book.title = QStringLiteral("合成长卷%1").arg(i + 1);
        book.author = QStringLiteral("合成作者%1").arg(i % 50 + 1);
        // Takes the categories in turn, so with nine of them book 10 is back in the first.
        book.category = categories()[size_t(i) % categories().size()].id;
        book.finished = i % 3 == 0;
        // Days stop at 28 so that the date exists in every month: i = 30 gives 2023-07-03.
        book.posted =
            QStringLiteral("2023-%1-%2").arg(i % 12 + 1, 2, 10, QChar(u'0')).arg(i % 28 + 1, 2, 10, QChar(u'0'));
        book.updated =
            QStringLiteral("2024-%1-%2").arg(i % 12 + 1, 2, 10, QChar(u'0')).arg(i % 28 + 1, 2, 10, QChar(u'0'));
        book.intro
            << QStringLiteral("这是为测量阅读器速度而生成的第%1部书，共%2章。").arg(i + 1).arg(synthetic.chapters);
        // A count above 0 is what marks a book as generated for the chapter methods, as its
        // chapters vector stays empty.
        book.generatedChapters = synthetic.chapters;
        book.words = charsPerChapter * synthetic.chapters;
        setFigures(book);
        // Must come before the push_back, while the size is still the new book's position.
        m_byId[book.id] = int(m_books.size());
        m_books.push_back(std::move(book));
    }
}

void Catalog::index()
{
    std::vector<int> all(m_books.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    const auto sorted = [&](auto before) {
        std::vector<int> order = all;
        // Stable, so books that compare equal keep their order in m_books, written ones ahead of
        // generated ones.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return before(m_books[a], m_books[b]); });
        return order;
    };
    // Dates compare correctly as text because they are yyyy-MM-dd; the newest comes first.
    const auto byUpdate = [](const Book &a, const Book &b) { return a.updated > b.updated; };

    // Makes an empty list for each category, so that one without books is not taken for an unknown
    // one.
    for (const Category &category : categories())
        m_byCategory[category.id];
    // Walking the books newest first leaves the category and finished listings in that order too.
    for (int i : sorted(byUpdate)) {
        m_byCategory[m_books[i].category].push_back(i);
        if (m_books[i].finished)
            m_finished.push_back(i);
    }
    for (const RankingKind &kind : rankingKinds()) {
        const QString key = kind.key;
        if (key == QStringLiteral("postdate"))
            m_rankings[key] = sorted([](const Book &a, const Book &b) { return a.posted > b.posted; });
        else if (key == QStringLiteral("lastupdate") || key == QStringLiteral("authorupdate"))
            m_rankings[key] = sorted(byUpdate);
        else if (key == QStringLiteral("masterupdate"))
            m_rankings[key] = sorted([](const Book &a, const Book &b) {
                // Books updated on the same day go by highest id first, unlike in the lastupdate
                // listing.
                return a.updated != b.updated ? a.updated > b.updated : a.id > b.id;
            });
        else if (key == QStringLiteral("size"))
            m_rankings[key] = sorted([](const Book &a, const Book &b) { return a.words > b.words; });
        else
            m_rankings[key] =
                sorted([key](const Book &a, const Book &b) { return a.figures.at(key) > b.figures.at(key); });
    }
}

const Book *Catalog::find(int id) const
{
    const auto it = m_byId.find(id);
    // The pointer leads into m_books and must not outlive the catalog.
    return it == m_byId.end() ? nullptr : &m_books[size_t(it->second)];
}

int Catalog::chapterCount(const Book &book) const
{
    return book.generatedChapters > 0 ? book.generatedChapters : int(book.chapters.size());
}

QString Catalog::chapterTitle(const Book &book, int number) const
{
    if (book.generatedChapters > 0) {
        static const QString names[] = {QStringLiteral("夜雨"), QStringLiteral("远山"), QStringLiteral("归舟"),
                                        QStringLiteral("孤灯"), QStringLiteral("长亭")};
        return QStringLiteral("第%1章 %2").arg(number).arg(names[number % 5]);
    }
    // The number is not checked: callers must keep it between 1 and chapterCount().
    return book.chapters[size_t(number - 1)].title;
}

QStringList Catalog::chapterParagraphs(const Book &book, int number) const
{
    if (book.generatedChapters == 0)
        return book.chapters[size_t(number - 1)].paragraphs;
    const QString &pool = generatorPool();
    QStringList paragraphs;
    qint64 bytes = 0;
    // The starting point in the pool depends on book and chapter alone, so a chapter reads the
    // same on every request.
    qsizetype at = qsizetype(mix(quint64(book.id) * 100003 + quint64(number)) % quint64(pool.size()));
    while (bytes < m_chapterBytes) {
        const qint64 room = (m_chapterBytes - bytes - paragraphMarkupBytes) / 2;
        // Room shrinks with each paragraph and can fall below zero near the end; the lower bound
        // of 1 keeps the loop advancing. With 3000 bytes, twelve full paragraphs make 2832,
        // leaving (3000 - 2832 - 36) / 2 = 66 characters for the last, which brings the total to
        // exactly 3000.
        const qsizetype length = qsizetype(std::clamp<qint64>(room, 1, generatedParagraphChars));
        QString paragraph;
        paragraph.reserve(length);
        while (paragraph.size() < length) {
            // Copies no further than the pool's end; the next step then wraps to its start, so a
            // paragraph can run across the join.
            const qsizetype take = std::min(length - paragraph.size(), pool.size() - at);
            paragraph += QStringView(pool).mid(at, take);
            at = (at + take) % pool.size();
        }
        bytes += paragraph.size() * 2 + paragraphMarkupBytes;
        paragraphs << paragraph;
    }
    return paragraphs;
}

const std::vector<int> *Catalog::categoryListing(int category) const
{
    const auto it = m_byCategory.find(category);
    return it == m_byCategory.end() ? nullptr : &it->second;
}

const std::vector<int> *Catalog::ranking(const QString &key) const
{
    const auto it = m_rankings.find(key);
    return it == m_rankings.end() ? nullptr : &it->second;
}

std::vector<int> Catalog::search(const QString &keyword, bool byAuthor) const
{
    std::vector<int> found;
    // Looks through all books, so results come in m_books order and not by date or rank.
    for (size_t i = 0; i < m_books.size(); ++i) {
        const QString &text = byAuthor ? m_books[i].author : m_books[i].title;
        if (keyword.isEmpty() || text.contains(keyword, Qt::CaseInsensitive))
            found.push_back(int(i));
    }
    return found;
}

} // namespace demosite
