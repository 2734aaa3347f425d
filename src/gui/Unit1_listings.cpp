// The category and ranking listings and the paging through a listing or a search's results.
#include "Unit1.h"

#include "markers.h"
#include "paging.h"
#include "shown_text.h"

namespace {

// Every row of the page that the pattern matches becomes a book row, numbered from "1".
void fillResultList(TForm1 &form, const QString &pattern, const QString &page)
{
    site::PatternScan scan(pattern, page);
    form.addBookRows(scan);
}

// A listing's page replaces both lists once the busy state is entered.
void clearLists(TForm1 &form)
{
    // The chapters in ListView2 belong to a book of ListView1, so both go together; left standing,
    // they would seem to belong to a book of the new page.
    form.ListView1->clear();
    form.ListView2->clear();
}

} // namespace

// Built at the first call and shared from then on. The entries hold pointers to members, not the
// actions themselves, so the table is tied to no particular form. The flag after the handler tells
// a category (true) from a ranking (false) and later decides which pattern reads the page; the
// address part is what follows siteBase.
const std::vector<TForm1::ListingItem> &TForm1::listingItems()
{
    // Menu order. The category listings sit in "书籍分类", the rankings in "排 行 榜".
    static const std::vector<ListingItem> items = {
        {&TForm1::N2, QStringLiteral("玄幻|魔法"), &TForm1::N2Click, true,
         QStringLiteral("/modules/article/index.php?class=1&page=1")},
        {&TForm1::N3, QStringLiteral("武侠|修真"), &TForm1::N3Click, true,
         QStringLiteral("/modules/article/index.php?class=2&page=1")},
        {&TForm1::N4, QStringLiteral("现代|都市"), &TForm1::N4Click, true,
         QStringLiteral("/modules/article/index.php?class=3&page=1")},
        {&TForm1::N5, QStringLiteral("历史|军事"), &TForm1::N5Click, true,
         QStringLiteral("/modules/article/index.php?class=4&page=1")},
        {&TForm1::N6, QStringLiteral("浪漫|言情"), &TForm1::N6Click, true,
         QStringLiteral("/modules/article/index.php?class=5&page=1")},
        {&TForm1::N7, QStringLiteral("网游|竞技"), &TForm1::N7Click, true,
         QStringLiteral("/modules/article/index.php?class=6&page=1")},
        {&TForm1::N8, QStringLiteral("科幻|灵异"), &TForm1::N8Click, true,
         QStringLiteral("/modules/article/index.php?class=7&page=1")},
        {&TForm1::N9, QStringLiteral("美文|同人"), &TForm1::N9Click, true,
         QStringLiteral("/modules/article/index.php?class=8&page=1")},
        // The site has no command for class 9.
        {&TForm1::N10, QStringLiteral("其他|类型"), &TForm1::N10Click, true,
         QStringLiteral("/modules/article/index.php?class=10&page=1")},
        {&TForm1::N11, QStringLiteral("完成|作品"), &TForm1::N11Click, true,
         QStringLiteral("/modules/article/index.php?fullflag=1")},
        {&TForm1::N13, QStringLiteral("总排行榜"), &TForm1::N13Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1")},
        {&TForm1::N14, QStringLiteral("总推荐榜"), &TForm1::N14Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=allvote&page=1")},
        {&TForm1::N15, QStringLiteral("月排行榜"), &TForm1::N15Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=monthvisit&page=1")},
        {&TForm1::N16, QStringLiteral("月推荐榜"), &TForm1::N16Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=monthvote&page=1")},
        {&TForm1::N17, QStringLiteral("周排行榜"), &TForm1::N17Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=weekvisit&page=1")},
        {&TForm1::N18, QStringLiteral("周推荐榜"), &TForm1::N18Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=weekvote&page=1")},
        {&TForm1::N19, QStringLiteral("最新入库"), &TForm1::N19Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=postdate&page=1")},
        {&TForm1::N20, QStringLiteral("最近更新"), &TForm1::N20Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=lastupdate&page=1")},
        {&TForm1::N21, QStringLiteral("原创更新"), &TForm1::N21Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=authorupdate&page=1")},
        {&TForm1::N22, QStringLiteral("转载更新"), &TForm1::N22Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=masterupdate&page=1")},
        {&TForm1::N23, QStringLiteral("总收藏榜"), &TForm1::N23Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=goodnum&page=1")},
        {&TForm1::N24, QStringLiteral("字数排行"), &TForm1::N24Click, false,
         QStringLiteral("/modules/article/toplist.php?sort=size&page=1")},
    };
    return items;
}

// Finds the entry by comparing member pointers, so neither the order of the table nor the number
// in an action's name matters. For N13 it passes false and the allvisit address on to
// listingCommand; an action without an entry does nothing.
void TForm1::runListing(QAction *TForm1::*item)
{
    for (const ListingItem &listing : listingItems()) {
        if (listing.item == item) {
            listingCommand(listing.category, listing.pathAndQuery);
            return;
        }
    }
}

// The two marks carry the kind of listing to the later steps: getweb and getweb1 choose their
// pattern by them, so they have to be set before getweb runs.
void TForm1::listingCommand(bool category, const QString &pathAndQuery)
{
    N1->setChecked(category);
    N12->setChecked(!category);
    site::ResponseBuffer buffer;
    // Fetched before getweb clears the lists, so the old rows stay up until the answer is in.
    IdHTTP1.get(siteBase + pathAndQuery, buffer);
    getweb(buffer.text());
}

// Each handler only names its own action and leaves the address to the table, so a listing's
// address is changed in one place.
void TForm1::N2Click() { runListing(&TForm1::N2); }
void TForm1::N3Click() { runListing(&TForm1::N3); }
void TForm1::N4Click() { runListing(&TForm1::N4); }
void TForm1::N5Click() { runListing(&TForm1::N5); }
void TForm1::N6Click() { runListing(&TForm1::N6); }
void TForm1::N7Click() { runListing(&TForm1::N7); }
void TForm1::N8Click() { runListing(&TForm1::N8); }
void TForm1::N9Click() { runListing(&TForm1::N9); }
void TForm1::N10Click() { runListing(&TForm1::N10); }
void TForm1::N11Click() { runListing(&TForm1::N11); }
void TForm1::N13Click() { runListing(&TForm1::N13); }
void TForm1::N14Click() { runListing(&TForm1::N14); }
void TForm1::N15Click() { runListing(&TForm1::N15); }
void TForm1::N16Click() { runListing(&TForm1::N16); }
void TForm1::N17Click() { runListing(&TForm1::N17); }
void TForm1::N18Click() { runListing(&TForm1::N18); }
void TForm1::N19Click() { runListing(&TForm1::N19); }
void TForm1::N20Click() { runListing(&TForm1::N20); }
void TForm1::N21Click() { runListing(&TForm1::N21); }
void TForm1::N22Click() { runListing(&TForm1::N22); }
void TForm1::N23Click() { runListing(&TForm1::N23); }
void TForm1::N24Click() { runListing(&TForm1::N24); }

// Takes a listing's first page as listingCommand fetched it. The text is used twice, by getMessage
// and by the row scan; pages reached later by fanye go through getweb1, which does not call
// getMessage.
void TForm1::getweb(const QString &all)
{
    BusyState busy = resultListBusyState();
    busy.enter(BusyEntering::Listing);
    clearLists(*this);
    getMessage(all);
    // One test is enough: listingCommand sets N12 to the opposite of N1, so an unchecked N1 means
    // a ranking.
    fillResultList(*this, N1->isChecked() ? markers::categoryPattern() : markers::rankingPattern(), all);
    busy.leave(BusyLeaving::Listing);
}

// The move travels as an int that fanye casts back, so only values of paging::PageMove may be
// passed.
void TForm1::N26Click() { fanye(int(paging::PageMove::First)); }
void TForm1::N27Click() { fanye(int(paging::PageMove::Previous)); }
void TForm1::N28Click() { fanye(int(paging::PageMove::Next)); }
void TForm1::N29Click() { fanye(int(paging::PageMove::Last)); }

// Moves the page counter first, then decides by the moved value whether a page is loaded at all.
// Counter and total are kept as text, so they go into address and label without conversion.
void TForm1::fanye(int index)
{
    site::ResponseBuffer buffer;
    dangqianfenye = paging::movedPageCounter(paging::PageMove(index), dangqianfenye, fenyejici);
    if (paging::pageIsFetched(dangqianfenye, fenyejici)) {
        QString address;
        // A stored address part leads to pages named by their number: with the counter at 3 the
        // address ends in "3.html". When it is empty the pages are a search's results, asked for
        // again with the text in Edit1, and the same counter ends the query as "page=3".
        if (!dangqianyemian.isEmpty())
            address = siteBase + dangqianyemian + dangqianfenye + QStringLiteral(".html");
        else
            address = siteBase + QStringLiteral("/modules/article/search.php?searchkey=")
                      + site::formEncode(Edit1->text()) + QStringLiteral("&searchtype=articlename&page=")
                      + dangqianfenye;
        IdHTTP1.get(address, buffer);
        getweb1(buffer.text());
    }

    // Outside the branch above, so the label follows the counter even when no page was fetched.
    Label2->setText(ui::shownText(QStringLiteral("当前页数:") + dangqianfenye + QLatin1Char('/') + fenyejici));
}

// Shows a page reached by fanye. Unlike getweb it can be given search results too, so it chooses
// among three patterns.
void TForm1::getweb1(const QString &all)
{
    BusyState busy = resultListBusyState();
    busy.enter(BusyEntering::Listing);
    clearLists(*this);
    // The rows to come are not favourites. N33Click works only while N34 is checked and hands the
    // rows of ListView1 to the rewriting of the stored favourites, so a mark left on would let a
    // listing's rows in there.
    N34->setChecked(false);
    QString pattern;
    if (N1->isChecked())
        pattern = markers::categoryPattern();
    if (N12->isChecked())
        pattern = markers::rankingPattern();
    // Neither mark set means that the rows came from a search. The three cases exclude each other
    // as long as the marks are set as in listingCommand; with both on, the ranking pattern would
    // win as the later assignment.
    if (!N1->isChecked() && !N12->isChecked())
        pattern = markers::searchPattern();
    fillResultList(*this, pattern, all);
    busy.leave(BusyLeaving::Listing);
}
