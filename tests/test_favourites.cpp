// The favourites: shoucang.ini in the program folder and the three commands of the result list
// that show, add and delete them.
#include "Unit1.h"
#include "file_bytes.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "printers.h"
#include "program_folder_override.h"
#include "readonly_folder.h"
#include "store_favourites.h"
#include "window_fixtures.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// The eight fields of book number n.
QStringList book(int n)
{
    const QString s = QString::number(n);
    return {u("http://site/book/") + s + u(".html"),
            u("书名") + s,
            u("http://site/book/") + s + u("/last.html"),
            u("第") + s + u("章 开始"),
            u("作者") + s,
            s + u("000"),
            u("2024-01-0") + s,
            u("连载中")};
}
QString value(int n) { return book(n).join(QLatin1Char('|')); }

using Rows = std::vector<std::pair<QString, QStringList>>; // display number, fields

class Favourites : public SiteTest<NoSite> {
protected:
    QString path() const { return folder.path() + u("/shoucang.ini"); }

    // Writes the file with these keys and values, as raw GBK.
    void store(const std::vector<std::pair<int, QString>> &entries)
    {
        QByteArray bytes = codepage::toAnsi(u("[收藏]\r\n"));
        for (const auto &[key, text] : entries)
            bytes += QByteArray::number(key) + '=' + codepage::toAnsi(text) + "\r\n";
        writeBytes(path(), bytes);
    }
    void storeBytes(const QByteArray &bytes) { writeBytes(path(), bytes); }
    static QByteArray gbk(const QString &text) { return codepage::toAnsi(text); }
    QByteArray fileBytes() const { return readBytes(path()); }
    // The file's keys and values in file order.
    QList<platform::IniFile::Entry> stored() const { return platform::IniFile(path()).readSection(u("收藏")); }
    static QList<platform::IniFile::Entry> numbered(const QStringList &values)
    {
        QList<platform::IniFile::Entry> entries;
        for (qsizetype i = 0; i < values.size(); ++i)
            entries.append({QString::number(i + 1), values[i]});
        return entries;
    }

    // A main window as at each start of the program: the stored favourites are read again.
    std::unique_ptr<TForm1> makeForm() { return makeMainWindow(siteBase()); }
    static Rows rows(const TForm1 &form)
    {
        Rows result;
        for (int i = 0; i < form.ListView1->rowCount(); ++i) {
            result.emplace_back(form.ListView1->caption(i), form.ListView1->fields(i));
        }
        return result;
    }
    static Rows expectedRows(std::initializer_list<int> books)
    {
        Rows result;
        for (int n : books)
            result.emplace_back(QString::number(n), book(n));
        return result;
    }
    static void select(TForm1 &form, const QString &displayNumber)
    {
        for (int i = 0; i < form.ListView1->rowCount(); ++i) {
            if (form.ListView1->caption(i) == displayNumber)
                form.ListView1->selectRow(i);
        }
        ASSERT_NE(form.selectedBookRow(), std::nullopt);
        ASSERT_EQ(form.ListView1->caption(*form.selectedBookRow()), displayNumber);
    }
};

TEST_F(Favourites, FirstStartWithoutFileThenFirstAdd)
{
    auto form = makeForm();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_TRUE(form->N34->isChecked());
    EXPECT_TRUE(form->muqianshouchang.isEmpty());

    // A row as a search would have put it there.
    form->N34->setChecked(false);
    form->ListView1->selectRow(form->addBookRow(u("1"), book(7)));
    form->N32Click();
    EXPECT_EQ(form->muqianshouchang, u("1"));
    EXPECT_EQ(fileBytes(), codepage::toAnsi(u("[收藏]\r\n1=") + value(7) + u("\r\n")));
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(7)}}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(Favourites, LoaderStopsAtMissingKeyAndAddFillsIt)
{
    store({{1, value(1)}, {2, value(2)}, {4, value(4)}, {5, value(5)}});
    auto form = makeForm(); // the window starts with the favourites
    EXPECT_EQ(rows(*form), expectedRows({1, 2}));
    EXPECT_EQ(form->muqianshouchang, u("2"));

    select(*form, u("1"));
    form->N32Click();
    EXPECT_EQ(rows(*form), expectedRows({1, 2})); // the list is not changed by an add
    EXPECT_EQ(store::readFavourite(3), value(1));
    form->N34Click();
    EXPECT_EQ(rows(*form),
              (Rows{{u("1"), book(1)}, {u("2"), book(2)}, {u("3"), book(1)}, {u("4"), book(4)}, {u("5"), book(5)}}));
    EXPECT_EQ(form->muqianshouchang, u("5"));
}

TEST_F(Favourites, LoaderClearsListsSetsFlagAndTouchesNothingElse)
{
    auto form = makeForm();
    store({{1, value(1)}});
    form->addBookRow(u("9"), book(9));
    form->ListView2->appendRow({u("第一章"), {u("http://site/1.html")}});
    form->N34->setChecked(false);
    form->setPanelText(StatusPanel::FoundCount, u("20篇"));
    form->Label2->setText(u("当前页数:2/5"));
    form->fenyejici = u("5");
    form->N34Click();
    EXPECT_EQ(rows(*form), expectedRows({1}));
    EXPECT_EQ(form->ListView2->rowCount(), 0);
    EXPECT_TRUE(form->N34->isChecked());
    EXPECT_EQ(form->panelText(StatusPanel::FoundCount), u("20篇"));
    EXPECT_EQ(form->Label2->text(), u("当前页数:2/5"));
    EXPECT_EQ(form->fenyejici, u("5"));
}

// The loader reads the file once; what it finds under each key is what a single read gives. Only
// the first section "收藏" counts, as for the Windows profile functions: a later one is not read,
// and a deletion keeps it line for line.
TEST_F(Favourites, LoaderAgreesWithSingleReadsOfTheFirstSection)
{
    const QByteArray later = gbk(u("[收藏]\n3=") + value(3) + u("\n5=") + value(5));
    storeBytes(gbk(u("[收藏]\r\n1=") + value(1) + u("\r\n 2 = ") + value(2) + u(" \r\n1=") + value(9)
                   + u("\r\n[其他]\r\n3=") + value(9) + u("\n"))
               + later);
    for (int key = 1; key <= 2; ++key)
        EXPECT_EQ(store::readFavourite(key), value(key));
    EXPECT_EQ(store::readFavourite(3), QString());
    EXPECT_EQ(store::readFavouritesInOrder(), (QStringList{value(1), value(2)}));
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1, 2}));

    select(*form, u("1"));
    form->N33Click();
    // The favourite kept as it was stored (blanks too), the later copy of key 1 after it.
    EXPECT_EQ(fileBytes(),
              gbk(u("[收藏]\r\n1= ") + value(2) + u(" \r\n1=") + value(9) + u("\r\n[其他]\r\n3=") + value(9) + u("\n"))
                  + later);
    form->N32Click(); // nothing selected: refused
    select(*form, u("2"));
    form->N32Click(); // key 2, in the first section
    EXPECT_EQ(store::readFavouritesInOrder(), (QStringList{value(2), value(2)}));
    EXPECT_TRUE(fileBytes().endsWith(later));
}

struct SplitCase {
    const char *name;
    const char *value;
    std::vector<const char *> parts;
};

class Splitting : public ::testing::TestWithParam<SplitCase> { };

TEST_P(Splitting, CutsValueIntoParts)
{
    QStringList expected;
    for (const char *p : GetParam().parts)
        expected << u(p);
    EXPECT_EQ(store::splitFavourite(u(GetParam().value)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Splitting,
    ::testing::Values(SplitCase{"plain", "a|b|c", {"a", "b", "c"}}, SplitCase{"blanks_kept", " a | b ", {" a ", " b "}},
                      SplitCase{"empty_parts_dropped", "||a|||b|", {"a", "b"}},
                      SplitCase{"line_breaks_separate", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                      SplitCase{"line_breaks_at_part_start_skipped", "a|\r\n\r\nb", {"a", "b"}},
                      SplitCase{"single_quotes_keep_bar", "a|'b|c'|d", {"a", "'b|c'", "d"}},
                      SplitCase{"double_quotes_keep_bar_and_break", "x\"1|\r\n2\"y|z", {"x\"1|\r\n2\"y", "z"}},
                      SplitCase{"other_quote_is_ordinary", "'a\"|b'|c", {"'a\"|b'", "c"}},
                      SplitCase{"unclosed_quote_runs_to_end", "a|b'|c|d", {"a", "b'|c|d"}},
                      SplitCase{"only_separators", "|\r\n|", {}}, SplitCase{"empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// What the loader shows for stored values: eight parts show, anything else does not, except a
// value with exactly seven "|" (an empty field), which shows its eight pieces.
TEST_F(Favourites, LoaderShowsOnlyEightFieldValues)
{
    const struct {
        QString stored;
        std::optional<QStringList> shown;
    } cases[] = {
        {value(1), book(1)},
        {u("a|b|c|d||f|g|h"), QStringList{u("a"), u("b"), u("c"), u("d"), u(""), u("f"), u("g"), u("h")}},
        {u("|b|c|d|e|f|g|h"), QStringList{u(""), u("b"), u("c"), u("d"), u("e"), u("f"), u("g"), u("h")}},
        {u("a|b|c|d|e|f|g|h|"), QStringList{u("a"), u("b"), u("c"), u("d"), u("e"), u("f"), u("g"), u("h")}},
        {u("a|b|c|d|e|f|g|h|i"), std::nullopt},
        {u("a|b|c|d|e|f|g"), std::nullopt},
        {u("a|'b|c|d|e|f|g|h"), QStringList{u("a"), u("'b"), u("c"), u("d"), u("e"), u("f"), u("g"), u("h")}},
        {u("a|'b|c'|d|e|f|g|h|i"), QStringList{u("a"), u("'b|c'"), u("d"), u("e"), u("f"), u("g"), u("h"), u("i")}},
    };
    std::vector<std::pair<int, QString>> entries;
    Rows expected;
    int key = 0;
    for (const auto &c : cases) {
        entries.emplace_back(++key, c.stored);
        if (c.shown)
            expected.emplace_back(QString::number(key), *c.shown);
    }
    store(entries);
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expected);
    EXPECT_EQ(form->muqianshouchang, QString::number(key));
}

TEST_F(Favourites, DeleteOfKey3OutOf5)
{
    store({{1, value(1)}, {2, value(2)}, {3, value(3)}, {4, value(4)}, {5, value(5)}});
    auto form = makeForm();
    select(*form, u("3"));
    form->N33Click();
    EXPECT_EQ(rows(*form), expectedRows({1, 2, 4, 5})); // not renumbered until the next load
    EXPECT_EQ(stored(), numbered({value(1), value(2), value(4), value(5)}));
    EXPECT_EQ(form->muqianshouchang, u("4"));

    select(*form, u("1"));
    form->N32Click();
    EXPECT_EQ(store::readFavourite(5), value(1));
    EXPECT_EQ(form->muqianshouchang, u("5"));
}

TEST_F(Favourites, DeleteWithoutSelectionCompactsAndKeepsUnshownValues)
{
    store({{1, value(1)}, {2, u("only|three|parts")}, {3, value(3)}, {5, value(5)}});
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1, 3}));
    form->ListView1->clearSelection();
    form->ListView1->setCurrentIndex(QModelIndex());
    form->N33Click();
    EXPECT_EQ(rows(*form), expectedRows({1, 3}));
    EXPECT_EQ(stored(), numbered({value(1), value(3), u("only|three|parts"), value(5)}));
    EXPECT_EQ(form->muqianshouchang, u("4"));
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)}, {u("2"), book(3)}, {u("4"), book(5)}}));
}

// A book added while the favourites are shown is not in the list yet; deleting another row keeps
// it, as it keeps duplicates of shown rows.
TEST_F(Favourites, DeleteKeepsFavouritesAddedSinceLoading)
{
    store({{1, value(1)}, {2, value(2)}});
    auto form = makeForm();
    select(*form, u("2"));
    form->N32Click(); // key 3: a second copy of book 2
    EXPECT_EQ(form->muqianshouchang, u("3"));
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(rows(*form), expectedRows({2}));
    EXPECT_EQ(stored(), numbered({value(2), value(2)}));
    EXPECT_EQ(form->muqianshouchang, u("2"));
}

// Entries under keys the loader never reads (not a number without leading zeros from 1, or a
// second copy of a key) stay under their own keys, byte for byte, after the renumbered run, where
// the loader still does not read them.
TEST_F(Favourites, DeleteKeepsEntriesTheLoaderNeverReadsUnderTheirOwnKeys)
{
    const QByteArray note = gbk(u(" note = 备注")) + "\xFF ";
    storeBytes(gbk(u("[收藏]\r\n0=")) + gbk(value(2)) + "\r\n1=" + gbk(value(1)) + "\r\n01=" + gbk(value(9)) + "\r\n2="
               + gbk(value(2)) + "\r\n" + note + "\r\n3=" + gbk(value(3)) + "\r\n2=" + gbk(value(4)) + "\r\n");
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1, 2, 3}));
    select(*form, u("2"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n1=")) + gbk(value(1)) + "\r\n2=" + gbk(value(3)) + "\r\n0=" + gbk(value(2))
                               + "\r\n01=" + gbk(value(9)) + "\r\n" + note + "\r\n2=" + gbk(value(4)) + "\r\n");
    EXPECT_EQ(form->muqianshouchang, u("2"));
    // The hidden copy of the deleted book under "0" does not bring it back.
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)}, {u("2"), book(3)}}));
}

// A second copy of a key is read once the run no longer reaches that key first: an empty entry
// before it keeps it hidden, and the next add takes that entry's place.
TEST_F(Favourites, DeleteKeepsASecondCopyOfTheNextKeyHidden)
{
    store({{1, value(1)}, {2, value(2)}, {2, value(2)}});
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1, 2}));
    select(*form, u("2"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n1=")) + gbk(value(1)) + "\r\n2=\r\n2=" + gbk(value(2)) + "\r\n");
    form->N34Click();
    EXPECT_EQ(rows(*form), expectedRows({1}));
    EXPECT_EQ(form->muqianshouchang, u("1"));

    select(*form, u("1"));
    form->N32Click();
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)}, {u("2"), book(1)}}));
    EXPECT_EQ(fileBytes(),
              gbk(u("[收藏]\r\n1=")) + gbk(value(1)) + "\r\n2=" + gbk(value(1)) + "\r\n2=" + gbk(value(2)) + "\r\n");
}

// Favourites are written back as the bytes they were stored as: a character outside GBK (a
// four-byte GB18030 code) and a byte that is no character survive, in a shown row, in a value
// that shows no row and in a value behind a gap.
TEST_F(Favourites, DeleteWritesKeptFavouritesBackByteForByte)
{
    const QByteArray outsideGbk("\x95\x32\x82\x36"); // U+20000
    const QByteArray noCharacter("\xFF");
    QStringList shown = book(3);
    shown[1] += QString::fromUcs4(U"\U00020000");
    const QByteArray shownBytes = gbk(value(3)).replace(gbk(book(3)[1]), gbk(book(3)[1]) + outsideGbk);
    const QByteArray unshownBytes = "only|" + outsideGbk + "|parts" + noCharacter;
    const QByteArray behindGapBytes =
        gbk(value(5)).replace(gbk(book(5)[4]), gbk(book(5)[4]) + noCharacter + outsideGbk);
    storeBytes(gbk(u("[收藏]\r\n1=")) + gbk(value(1)) + "\r\n2=" + unshownBytes + "\r\n3=" + shownBytes
               + "\r\n5=" + behindGapBytes + "\r\n");
    auto form = makeForm();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)}, {u("3"), shown}}));
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(fileBytes(),
              gbk(u("[收藏]\r\n1=")) + shownBytes + "\r\n2=" + unshownBytes + "\r\n3=" + behindGapBytes + "\r\n");
    EXPECT_EQ(form->muqianshouchang, u("3"));
}

// A value in quotes is shown without them; a deletion must match its row against the value as
// shown, so the favourite is kept once, in its quotes, and not written a second time.
TEST_F(Favourites, DeleteMatchesAQuotedFavouriteOnce)
{
    const QByteArray quoted = "\"'a|b|c|d|e|f|g|h'\"";
    storeBytes(gbk(u("[收藏]\r\n1=")) + quoted + "\r\n2=" + gbk(value(2)) + "\r\n");
    auto form = makeForm();
    EXPECT_EQ(rows(*form),
              (Rows{{u("1"), {u("'a"), u("b"), u("c"), u("d"), u("e"), u("f"), u("g"), u("h'")}}, {u("2"), book(2)}}));
    select(*form, u("2"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n1=")) + quoted + "\r\n");
    EXPECT_EQ(form->muqianshouchang, u("1"));
}

// No row is selected after a deletion, so a second one deletes nothing unasked.
TEST_F(Favourites, NoRowIsSelectedAfterADeletion)
{
    store({{1, value(1)}, {2, value(2)}, {3, value(3)}});
    auto form = makeForm();
    select(*form, u("1"));
    form->N33->trigger();
    EXPECT_EQ(form->selectedBookRow(), std::nullopt);
    EXPECT_TRUE(form->ListView1->selectionModel()->selectedIndexes().isEmpty());
    form->N33->trigger();
    EXPECT_EQ(rows(*form), expectedRows({2, 3}));
    EXPECT_EQ(stored(), numbered({value(2), value(3)}));
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(Favourites, DeleteRefusedWithoutFavouritesFlag)
{
    store({{1, value(1)}, {2, value(2)}});
    const QByteArray before = fileBytes();
    auto form = makeForm();
    form->N34->setChecked(false); // a search or listing filled the list
    select(*form, u("1"));
    form->N33->trigger();
    EXPECT_EQ(messages.messages, QStringList{u("请转到我的收藏在进行删除")});
    EXPECT_EQ(rows(*form), expectedRows({1, 2}));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(Favourites, AddWithoutSelectionRefused)
{
    store({{1, value(1)}});
    const QByteArray before = fileBytes();
    auto form = makeForm();
    form->ListView1->setCurrentIndex(QModelIndex());
    form->ListView1->clearSelection();
    form->N32->trigger();
    EXPECT_EQ(messages.messages, QStringList{u("请至少选择一个项目")});
    EXPECT_EQ(form->muqianshouchang, u("1"));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(Favourites, DeletingTheLastLeavesNoFile)
{
    store({{1, value(1)}});
    auto form = makeForm();
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(form->muqianshouchang, u("0"));

    form->ListView1->selectRow(form->addBookRow(u("1"), book(4)));
    form->N32Click();
    EXPECT_EQ(stored(), numbered({value(4)}));
}

// A later section "收藏" is never read: when a deletion empties the first one, its header stays,
// and the hidden favourite stays hidden after a restart.
TEST_F(Favourites, DeletingTheLastKeepsALaterSectionHidden)
{
    const QByteArray later = gbk(u("[收藏]\r\n1=") + value(2) + u("\r\n"));
    storeBytes(gbk(u("[收藏]\r\n1=") + value(1) + u("\r\n")) + later);
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1}));
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n")) + later);

    form = makeForm();
    EXPECT_EQ(form->ListView1->rowCount(), 0);
    EXPECT_EQ(form->muqianshouchang, QString());
    form->ListView1->selectRow(form->addBookRow(u("1"), book(4)));
    form->N32Click(); // the first add writes key 1 into the first section
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n1=") + value(4) + u("\r\n")) + later);
}

// Line breaks inside a field would end the entry (and could add keys): they are written as blanks.
TEST_F(Favourites, LineBreaksInFieldsWrittenAsBlanks)
{
    auto form = makeForm();
    QStringList fields = book(1);
    fields[3] = u("第一章\r\n开始");
    fields[4] = u("作者\n2=injected");
    fields[7] = u("完\r");
    form->ListView1->selectRow(form->addBookRow(u("1"), fields));
    form->N32Click();
    QStringList written = book(1);
    written[3] = u("第一章 开始");
    written[4] = u("作者 2=injected");
    written[7] = u("完");
    EXPECT_EQ(stored(), numbered({written.join(QLatin1Char('|'))}));
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), written}}));
}

TEST_F(Favourites, FailedWritesShowErrorAndLoseNothing)
{
    store({{1, value(1)}, {2, value(2)}});
    const QByteArray before = fileBytes();
    auto form = makeForm();
    select(*form, u("1"));
    {
        ReadOnlyFolder readOnly(folder.path());
        form->N32->trigger();
        EXPECT_EQ(form->muqianshouchang, u("2"));
        form->N33->trigger();
        EXPECT_EQ(form->muqianshouchang, u("2"));
    }
    const QString error = u("Unable to write to ") + path();
    EXPECT_EQ(messages.messages, (QStringList{error, error}));
    EXPECT_EQ(fileBytes(), before);
    form->N34Click();
    EXPECT_EQ(rows(*form), expectedRows({1, 2}));
}

// A favourite longer than a read takes is not shown (cut, its last field is gone); a deletion keeps
// it whole.
TEST_F(Favourites, DeleteKeepsOverlongValueWhole)
{
    QStringList longBook = book(2);
    longBook[2] = u("http://site/") + QString(3000, QLatin1Char('x')) + u(".html");
    const QString overlong = longBook.join(QLatin1Char('|'));
    store({{1, value(1)}, {2, overlong}});
    auto form = makeForm();
    EXPECT_EQ(rows(*form), expectedRows({1}));
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), codepage::toAnsi(u("[收藏]\r\n1=") + overlong + u("\r\n")));
}

// Favourites that cannot be read are not shown, and a deletion does not remove the file.
TEST_F(Favourites, UnreadableFileIsNeverRemoved)
{
    store({{1, value(1)}});
    const QByteArray before = fileBytes();
    std::unique_ptr<TForm1> form;
    {
        UnreadableFile locked(path());
        form = makeForm();
        EXPECT_EQ(form->ListView1->rowCount(), 0);
        form->N33->trigger();
    }
    EXPECT_EQ(messages.messages, QStringList{u("Unable to write to ") + path()});
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(Favourites, ThrowsPlatformErrorWhenCalledDirectly)
{
    auto form = makeForm();
    form->ListView1->selectRow(form->addBookRow(u("1"), book(1)));
    const ProgramFolderOverride missing(folder.path() + u("/missing"));
    EXPECT_THROW(form->N32Click(), platform::Error);
    EXPECT_TRUE(form->muqianshouchang.isEmpty());
}

// An add never replaces a stored favourite: keys past the count that hold one are passed over.
TEST_F(Favourites, AddNeverReplacesAStoredFavourite)
{
    store({{1, value(1)}, {2, value(2)}, {4, value(4)}, {5, value(5)}, {7, QString()}});
    auto form = makeForm();
    EXPECT_EQ(form->muqianshouchang, u("2"));
    select(*form, u("1"));
    form->N32Click();
    EXPECT_EQ(form->muqianshouchang, u("3")); // the gap is filled
    select(*form, u("2"));
    form->N32Click();
    EXPECT_EQ(form->muqianshouchang, u("6")); // past 4 and 5
    form->N32Click();
    EXPECT_EQ(form->muqianshouchang, u("7")); // an empty value holds no favourite
    EXPECT_EQ(stored(), (QList<platform::IniFile::Entry>{{u("1"), value(1)},
                                                         {u("2"), value(2)},
                                                         {u("4"), value(4)},
                                                         {u("5"), value(5)},
                                                         {u("7"), value(2)},
                                                         {u("3"), value(1)},
                                                         {u("6"), value(2)}}));
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)},
                                 {u("2"), book(2)},
                                 {u("3"), book(1)},
                                 {u("4"), book(4)},
                                 {u("5"), book(5)},
                                 {u("6"), book(2)},
                                 {u("7"), book(2)}}));
}

// The loader and the deletion cut a long favourite at the same place, never within a character:
// a favourite whose four-byte character straddles the 2,047th is matched by its row and written
// once.
TEST_F(Favourites, DeleteCutsALongFavouriteAsTheLoaderDoes)
{
    QStringList fields = book(2);
    const QString head = fields.mid(0, 7).join(QLatin1Char('|')) + QLatin1Char('|');
    const QString padding(2046 - head.size(), QLatin1Char('x'));
    // U+20000 as its four GB18030 bytes (GBK proper lacks it), from the 2,047th character on.
    const QByteArray longValue = gbk(head + padding) + "\x95\x32\x82\x36" + gbk(u("尾"));
    const QByteArray file = gbk(u("[收藏]\r\n1=")) + gbk(value(1)) + "\r\n2=" + longValue + "\r\n";
    storeBytes(file);
    auto form = makeForm();
    ASSERT_EQ(form->ListView1->rowCount(), 2); // shown cut before the character
    EXPECT_EQ(form->ListView1->fields(1).last(), padding);
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), gbk(u("[收藏]\r\n1=")) + longValue + "\r\n");
}

namespace {

QByteArray utf16File(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE") + QByteArray(encoder(text));
}

} // namespace

// A file that begins with a UTF-16LE byte-order mark holds its favourites in UTF-16, characters
// outside GBK included; adds and deletions keep it so.
TEST_F(Favourites, AUtf16FileIsShownAddedToAndDeletedFrom)
{
    QStringList wide = book(8);
    wide[1] = u("书名") + QString::fromUcs4(U"\U0001F600") + u("한");
    const QString wideValue = wide.join(QLatin1Char('|'));
    storeBytes(utf16File(u("[收藏]\r\n1=") + value(1) + u("\r\n2=") + wideValue + u("\r\n")));
    auto form = makeForm();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), book(1)}, {u("2"), wide}}));

    select(*form, u("2"));
    form->N32Click();
    EXPECT_EQ(form->muqianshouchang, u("3"));
    EXPECT_EQ(fileBytes(),
              utf16File(u("[收藏]\r\n1=") + value(1) + u("\r\n2=") + wideValue + u("\r\n3=") + wideValue + u("\r\n")));
    select(*form, u("1"));
    form->N33Click();
    EXPECT_EQ(fileBytes(), utf16File(u("[收藏]\r\n1=") + wideValue + u("\r\n2=") + wideValue + u("\r\n")));
    form->N34Click();
    EXPECT_EQ(rows(*form), (Rows{{u("1"), wide}, {u("2"), wide}}));
}

} // namespace
