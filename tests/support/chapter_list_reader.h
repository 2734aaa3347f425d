#pragma once
// A reader over a book of numbered chapters served by a TestServer at /c/ROW.html, each request
// logged: the main window shown with the book's row selected and its chapters listed, the reader
// window beside it. For the tests that open chapters from the list and press keys in the reader.
#include "Unit1.h"
#include "Unit2.h"
#include "site_pages.h"
#include "target_log.h"
#include "test_server.h"
#include "window_fixtures.h"
#include "window_helpers.h"

#include <QApplication>
#include <QStringEncoder>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>

class ChapterListReaderTest : public WithReader<SiteTest<TestServer>> {
protected:
    // Serves count chapters, text(row) on a chapter page each, starts the site, opens the windows
    // and lists the chapters under title(row). Called from SetUp() after WithReader::SetUp().
    void openBookOfChapters(int count, const std::function<QString(int)> &title,
                            const std::function<QString(int)> &text)
    {
        for (int row = 0; row < count; ++row) {
            const QByteArray page = QStringEncoder("GBK").encode(sitepages::chapterPage(text(row)));
            site.server().Get(
                QStringLiteral("/c/%1\\.html").arg(row).toStdString(),
                [this, body = page.toStdString()](const httplib::Request &request, httplib::Response &response) {
                    log.record(request);
                    response.set_content(body, "text/html");
                });
        }
        site.start();
        openWindows();
        form1->show();
        form1->addBookRow(QStringLiteral("1"), {site.base() + QStringLiteral("/book.html"), QStringLiteral("书名甲"),
                                                QString(), QString(), QString(), QString(), QString(), QString()});
        selectRow(form1->ListView1, 0);
        for (int row = 0; row < count; ++row)
            form1->ListView2->appendRow({title(row), {site.base() + QStringLiteral("/c/%1.html").arg(row)}});
    }

    void openChapter(int row)
    {
        selectRow(form1->ListView2, row);
        form1->ListView2DblClick();
        settle();
    }

    bool activateReader()
    {
        form2->activateWindow();
        return QTest::qWaitForWindowActive(form2.get());
    }

    // The key to the widget with the focus, as the keyboard delivers it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        settle();
    }

    TargetLog log;
};
