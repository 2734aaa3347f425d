#pragma once
// TForm1, the main window: the result list, the chapter list, the search bar, the status bar and
// the popup menu, and every command of the main window. The controls, flags, fields and handlers
// are public: they are the program's API, and the tests drive them.
//
// Glossary of the pinyin names:
//   fenyejici       total pages of the listing shown, as the page gives it
//   dangqianfenye   "当前分页": current page of the listing shown (a counter kept as text)
//   dangqianyemian  "当前页面": path prefix of the listing's pages ("" for a search's results)
//   wanzhengdizhi   "完整地址": address prefix of the current book's chapter pages
//   muqianshouchang "目前收藏": number of the last favourites entry
//   jiequ           "截取": cuts the text between a left and a right marker
//   getMessage      reads the page counters and the page path prefix from a listing page
//   getweb          fills the result list from the first page of a listing
//   getweb1         fills the result list from another page of a listing or of a search
//   fanye           "翻页": turns the listing's page (first, previous, next, last)
//   tiaozhuan       "跳转": opens a chapter in the reader, moving the selection first when asked
//   SaveToTxt       appends a text to a file in the ANSI code page
//   neirong, zuobiao, youbiao, quanwen: text, left marker, right marker, whole page
#include "busy_state.h"
#include "chapter_rows.h"
#include "library/library_link.h"
#include "reader_host.h"
#include "reader_view.h"
#include "row_list.h"
#include "shown_chapter_record.h"
#include "site.h"
#include "ui_texts.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class TForm1 : public QWidget, public ReaderHost, public ChapterRows, public LibraryHost {
    Q_OBJECT

public:
    // siteBase: the validated site base address, without a trailing slash.
    explicit TForm1(const QString &siteBase, QWidget *parent = nullptr);
    ~TForm1() override;

    // The reader window tiaozhuan shows chapters in (connectWindows, windows.h). Without one a
    // chapter is still fetched and written to the page file.
    void connectReader(ReaderView *reader) { m_reader = reader; }
    // The library of stored books (windows.h). With one, the popup menu ends with its two items
    // after a separator; without one, nothing of the library is asked or shown.
    void connectLibrary(BookLibrary *library);

    const QString siteBase;

    // Controls (Unit1.cpp builds them at their bounds).
    QLabel *Image1 = nullptr; // banner
    QLabel *Label3 = nullptr; // banner link
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr; // search box
    QPushButton *Button1 = nullptr;
    QLabel *Label2 = nullptr; // page label
    QGroupBox *GroupBox1 = nullptr;
    RowList *ListView1 = nullptr; // result list: columns BookColumn (row_model.h)
    QLabel *Panel1 = nullptr;     // loading panel of the result list
    QGroupBox *GroupBox3 = nullptr;
    RowList *ListView2 = nullptr; // chapter list: columns ChapterColumn, the address hidden
    QLabel *Panel2 = nullptr;     // loading panel of the chapter list
    QStatusBar *StatusBar1 = nullptr;
    site::HttpClient IdHTTP1;
    QMenu *PopupMenu1 = nullptr;

    // Popup menu items. N1 and N12 are the submenus' own items (checkable: the category and
    // ranking flags); N25, N30, N35 and N36 are separators.
    QMenu *N1Menu = nullptr;
    QMenu *N12Menu = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr, *N5 = nullptr, *N6 = nullptr, *N7 = nullptr,
            *N8 = nullptr, *N9 = nullptr, *N10 = nullptr, *N11 = nullptr, *N12 = nullptr, *N13 = nullptr,
            *N14 = nullptr, *N15 = nullptr, *N16 = nullptr, *N17 = nullptr, *N18 = nullptr, *N19 = nullptr,
            *N20 = nullptr, *N21 = nullptr, *N22 = nullptr, *N23 = nullptr, *N24 = nullptr, *N25 = nullptr,
            *N26 = nullptr, *N27 = nullptr, *N28 = nullptr, *N29 = nullptr, *N30 = nullptr, *N31 = nullptr,
            *N32 = nullptr, *N33 = nullptr, *N34 = nullptr, *N35 = nullptr, *N36 = nullptr, *N37 = nullptr;

    // The library's items at the end of the popup menu, after LibrarySeparator (Unit1_library.cpp),
    // made by connectLibrary.
    QAction *LibrarySeparator = nullptr;
    QAction *AddToLibraryItem = nullptr; // 加入书库
    QAction *LibraryItem = nullptr;      // 我的书库
    QAction *CheckUpdatesItem = nullptr; // 检查更新

    // Text fields, all empty at creation.
    QString fenyejici;       // total pages of the listing shown
    QString dangqianfenye;   // current page of the listing shown
    QString dangqianyemian;  // page path prefix of the listing shown
    QString wanzhengdizhi;   // address prefix of the current book's chapter pages
    QString muqianshouchang; // number of the last favourites entry

    // Status bar panels, StatusPanel::FoundCaption .. StatusPanel::ToolState (ui_texts.h).
    QString panelText(StatusPanel panel) const;
    void setPanelText(StatusPanel panel, const QString &text);

    // Book rows of the result list. addBookRow returns the new row's index.
    int addBookRow(const QString &displayNumber, const QStringList &fields);
    static ListRow bookRow(const QString &displayNumber, const QStringList &fields);
    // A row for every match of an eight-group scan, numbered on from the rows already there.
    void addBookRows(site::PatternScan &scan);
    std::optional<int> selectedBookRow() const { return ListView1->selectedRow(); }
    std::optional<int> selectedChapterRow() const { return ListView2->selectedRow(); }

    // Handlers (Unit1.cpp unless noted).
    void FormCreate();
    void FormShow();         // the shortcut check (Unit1_shortcuts.cpp)
    void prepareShellLink(); // the link the shortcuts point at (Unit1_shortcuts.cpp)
    void Edit1Enter();
    void Edit1Exit();
    void Edit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void Button1Click(); // the search
    void Label3Click();
    void ListView1MouseDown(Qt::MouseButton button, const QPoint &globalPos);
    void ListView1DblClick(); // chapter list (Unit1_bookpages.cpp)
    void ListView2DblClick(); // opens the selected chapter (Unit1_reader.cpp)

    // Listings (Unit1_listings.cpp).
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N6Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void N13Click();
    void N14Click();
    void N15Click();
    void N16Click();
    void N17Click();
    void N18Click();
    void N19Click();
    void N20Click();
    void N21Click();
    void N22Click();
    void N23Click();
    void N24Click();
    // Paging (Unit1_listings.cpp).
    void N26Click();
    void N27Click();
    void N28Click();
    void N29Click();
    // Book pages (Unit1_bookpages.cpp).
    void N31Click(); // introduction
    void N37Click(); // TXT download
    // The library (Unit1_library.cpp).
    void addToLibraryClick(); // 加入书库
    void libraryClick();      // 我的书库
    // Favourites (Unit1_favourites.cpp).
    void N32Click(); // add
    void N33Click(); // delete
    void N34Click(); // show

    // Methods.
    QString jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao) const;
    void getMessage(const QString &quanwen);                              // Unit1.cpp
    void getweb(const QString &all);                                      // Unit1_listings.cpp
    void getweb1(const QString &all);                                     // Unit1_listings.cpp
    void fanye(int index);                                                // Unit1_listings.cpp
    // Unit1_reader.cpp. SaveToTxt's false comes with what went wrong in failure, when given.
    bool SaveToTxt(const QString &SaveFileName, const QString &SaveDate, QString *failure = nullptr);
    void tiaozhuan(int index);

    // What the reader window asks (Unit1_reader.cpp).
    void openChapter(ChapterMove move) override;
    bool hasNextChapter() const override;
    void readerClosed() override;
    void placeShown(int place) override;
    // What the reader asks of the chapter list (ChapterRows; Unit1_readingposition.cpp).
    int chapterCount() const override;
    QString chapterTitle(int row) const override;
    std::optional<int> selectedChapter() const override;
    std::optional<int> markedChapter() const override;
    void openChapterRow(int row) override;

    // What the library asks (Unit1_library.cpp).
    void readStoredBook(const QStringList &fields) override;
    void showLibraryProgress(const std::optional<LibraryProgress> &progress) override;
    void showUpdateNews() override;
    // While the favourites are shown, each with news from the update check in bold, its tooltip
    // saying what is new (Unit1_updates.cpp).
    void markFavouriteNews();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Closing the main window ends the program, whether or not the reader window is open.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildPopupMenu();

    // One popup item: its member, caption and handler.
    struct MenuItem {
        QAction *TForm1::*item;
        QString caption;
        void (TForm1::*handler)();
    };
    // A listing command: its popup item, and the listing it asks for (a category listing or a
    // ranking, at this path and query under the site base).
    struct ListingItem {
        QAction *TForm1::*item;
        QString caption;
        void (TForm1::*handler)();
        bool category;
        QString pathAndQuery;
    };
    static const std::vector<ListingItem> &listingItems(); // Unit1_listings.cpp
    void runListing(QAction *TForm1::*item);
    void listingCommand(bool category, const QString &pathAndQuery);
    // The selected book's page for the introduction and the download; without a selected row
    // the refusal is shown and nothing is requested.
    std::optional<QString> selectedBookPage();
    QList<QLabel *> m_panels;
    // The busy state of a command that fills the result list (Panel1 over it, counted in panel
    // FoundCount) or the chapter list (Panel2, ChapterCount).
    BusyState resultListBusyState();
    BusyState chapterListBusyState();
    BusyWidgets busyWidgets();
    ReaderView *m_reader = nullptr;

    // Where the user stopped in each book (Unit1_readingposition.cpp). Marks row of a chapter
    // list as the chapter last shown and takes the mark off the row that had it; centre also
    // scrolls the row to the middle of the list.
    void markReadingPosition(QAbstractItemView *list, int row, bool centre);
    // Marks the selected chapter now, and remembers it for the book whose chapters the list holds
    // once its page has been painted.
    void rememberShownChapter(int place);
    // The place to show the selected chapter at: where the user was in it when it is the
    // chapter remembered for the book, else its top.
    int rememberedPlaceOfSelectedChapter();
    // The chapter last shown, as handed to m_shownChapterRecord; its place follows the reader.
    std::optional<store::ReadingPosition> m_shownPosition;
    QString m_chapterListBook;             // wanzhengdizhi of the rows the chapter list holds
    QPersistentModelIndex m_markedChapter; // the row marked as where the user stopped
    QPersistentModelIndex m_readerChapter; // the row of the chapter the reader shows
    ShownChapterRecord m_shownChapterRecord;

    // The library (Unit1_library.cpp). The chapter list of a book in the library comes from it;
    // showStoredChapterList fills the list and returns the row of the chapter last shown (-1:
    // none listed).
    BookLibrary *m_library = nullptr;
    QString m_title; // the caption without the download's progress after it
    std::optional<qint64> m_chapterListLibraryBook; // the library's book whose rows the list holds
    int showStoredChapterList(library::StoredChapterList stored);
    // The stored text of a chapter of the list when its book is in the library; a chapter of such
    // a book fetched from the site is handed to the library (pageText: the whole page).
    std::optional<QString> storedChapterText(const QString &address);
    void keepFetchedChapter(const QString &address, const QString &pageText);
};

// The one main window of the run (set while it exists).
extern TForm1 *Form1;
