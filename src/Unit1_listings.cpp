// The category and ranking listings and the paging through a listing or a search's results.
#include "Unit1.h"

#include "markers.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Every row of the page that the pattern matches becomes a book row, numbered from "1".
void fillResultList(TForm1 &form, const QString &pattern, const QString &page)
{
    site::PatternScan scan(pattern, page);
    form.addBookRows(scan);
}

// Must be followed by leaveListBusyState, or by leaveBusyAfterFailure when something throws;
// otherwise the panel stays up and the lists and the button stay disabled.
void enterListBusyState(TForm1 &form)
{
    form.Panel1->show();
    form.setPanelText(5, QStringLiteral("正在搜索中......"));
    // Lets the panel and the status text be painted now; the sleep below blocks this thread, and
    // the page is then scanned without another pump here.
    QCoreApplication::processEvents();
    // Listings pause briefly before the lists are emptied.
    QThread::msleep(100);
    form.ListView1->setEnabled(false);
    form.ListView2->setEnabled(false);
    form.Button1->setEnabled(false);
    form.ListView1->clear();
    form.ListView2->clear();
}

// Call it only after the rows are in: the count for panel 1 is read from the list, which
// enterListBusyState emptied, so an earlier call would show 0.
void leaveListBusyState(TForm1 &form)
{
    form.Panel1->hide();
    form.ListView1->setEnabled(true);
    form.ListView2->setEnabled(true);
    form.Button1->setEnabled(true);
    form.setPanelText(1, QString::number(form.ListView1->rowCount()) + QStringLiteral("篇"));
    form.setPanelText(5, QStringLiteral("搜索完成"));
}

// The counters are kept as text and wrap around like the 32-bit integers they stand for.
QString movedCounter(const QString &counter, int step)
{
    // The sum is made in unsigned arithmetic because overflow of a signed int is undefined. A step
    // of -1 becomes 4294967295, so "1" moves to 0; 2147483647 plus 1 comes back from the cast
    // below as -2147483648.
    const auto moved = static_cast<quint32>(platform::strToInt(counter)) + static_cast<quint32>(step);
    return QString::number(static_cast<qint32>(moved));
}

} // namespace

// The two check marks are opposites and double as state: getweb reads N1 to choose the row
// pattern, and getweb1 reads both on later page turns. They must therefore be set before getweb
// runs. The page is fetched before the lists are touched, so if the request throws, the old rows
// remain.
void TForm1::listingCommand(bool category, const QString &pathAndQuery)
{
    N1->setChecked(category);
    N12->setChecked(!category);
    site::ResponseBuffer buffer;
    IdHTTP1.get(siteBase + pathAndQuery, buffer);
    getweb(buffer.text());
}

void TForm1::N2Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=1&page=1")); }
void TForm1::N3Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=2&page=1")); }
void TForm1::N4Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=3&page=1")); }
void TForm1::N5Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=4&page=1")); }
void TForm1::N6Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=5&page=1")); }
void TForm1::N7Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=6&page=1")); }
void TForm1::N8Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=7&page=1")); }
void TForm1::N9Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=8&page=1")); }
// The site has no command for class 9.
void TForm1::N10Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?class=10&page=1")); }
// This address carries neither a class nor a page number, yet its rows are read with the category
// pattern like those of the commands above.
void TForm1::N11Click() { listingCommand(true, QStringLiteral("/modules/article/index.php?fullflag=1")); }

void TForm1::N13Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=allvisit&page=1")); }
void TForm1::N14Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=allvote&page=1")); }
void TForm1::N15Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=monthvisit&page=1")); }
void TForm1::N16Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=monthvote&page=1")); }
void TForm1::N17Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=weekvisit&page=1")); }
void TForm1::N18Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=weekvote&page=1")); }
void TForm1::N19Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=postdate&page=1")); }
void TForm1::N20Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=lastupdate&page=1")); }
void TForm1::N21Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=authorupdate&page=1")); }
void TForm1::N22Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=masterupdate&page=1")); }
void TForm1::N23Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=goodnum&page=1")); }
void TForm1::N24Click() { listingCommand(false, QStringLiteral("/modules/article/toplist.php?sort=size&page=1")); }

// Shows the first page of a category or ranking listing. Unlike getweb1, it also hands the page to
// getMessage, and does so inside the try block so that an exception there ends the busy state too.
void TForm1::getweb(const QString &all)
{
    enterListBusyState(*this);
    try {
        getMessage(all);
        fillResultList(*this, N1->isChecked() ? markers::categoryPattern() : markers::rankingPattern(), all);
        leaveListBusyState(*this);
    } catch (...) {
        leaveBusyAfterFailure(Panel1);
        throw;
    }
}

void TForm1::N26Click() { fanye(0); }
void TForm1::N27Click() { fanye(1); }
void TForm1::N28Click() { fanye(2); }
void TForm1::N29Click() { fanye(3); }

// Index 0 goes to the first page, 1 back, 2 forward and 3 to the last, whose number is the page
// total in fenyejici. The counter is moved first and checked afterwards.
void TForm1::fanye(int index)
{
    site::ResponseBuffer buffer;
    switch (index) {
    case 0:
        dangqianfenye = QStringLiteral("1");
        break;
    case 1:
        dangqianfenye = movedCounter(dangqianfenye, -1);
        break;
    case 2:
        dangqianfenye = movedCounter(dangqianfenye, 1);
        break;
    case 3:
        dangqianfenye = fenyejici;
        break;
    }

    const int counter = platform::strToInt(dangqianfenye);
    const int total = platform::strToInt(fenyejici);
    // Only pages from 1 to the total are requested: with a total of 5, counters 0 and 6 fetch
    // nothing and the list stays as it is.
    if (counter <= total && platform::strToInt(dangqianfenye) > 0) {
        QString address;
        // A listing page is a stored prefix, the number and ".html", so page 3 ends in "3.html".
        // With an empty prefix the address is a search for the text now in Edit1.
        if (!dangqianyemian.isEmpty())
            address = siteBase + dangqianyemian + dangqianfenye + QStringLiteral(".html");
        else
            address = siteBase + QStringLiteral("/modules/article/search.php?searchkey=") +
                      site::formEncode(Edit1->text()) +
                      QStringLiteral("&searchtype=articlename&page=") + dangqianfenye;
        IdHTTP1.get(address, buffer);
        getweb1(buffer.text());
    }

    Label2->setText(QStringLiteral("当前页数:") + dangqianfenye + QLatin1Char('/') + fenyejici);
}

// Fills the list from a page reached by turning pages. The check marks tell what is being paged:
// N1 a category, N12 a ranking, neither a search. The wrong pattern would not fit the page's rows,
// since the three differ even in single blanks.
void TForm1::getweb1(const QString &all)
{
    enterListBusyState(*this);
    try {
        // The rows about to be shown are not the stored favourites. N33Click deletes only while
        // N34 is checked, and it rewrites the store from the rows in the list.
        N34->setChecked(false);
        QString pattern;
        if (N1->isChecked())
            pattern = markers::categoryPattern();
        if (N12->isChecked())
            pattern = markers::rankingPattern();
        if (!N1->isChecked() && !N12->isChecked())
            pattern = markers::searchPattern();
        fillResultList(*this, pattern, all);
        leaveListBusyState(*this);
    } catch (...) {
        // Ends the busy state before the exception goes on to the caller; fanye then skips its
        // label update.
        leaveBusyAfterFailure(Panel1);
        throw;
    }
}
