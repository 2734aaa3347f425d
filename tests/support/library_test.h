#pragma once
// What the tests of the library's downloads share: a fixture with the library in the test's
// program folder, a chapter cut from the site as tiaozhuan cuts it, the fields of a book as a
// search reads them, a wait for a condition, and BookSite, a book site of the test's own that
// counts when requests come and misbehaves on purpose.
#include "book_page.h"
#include "file_bytes.h"
#include "library/library.h"
#include "markers.h"
#include "platform/codepage.h"
#include "program_folder_test.h"
#include "site.h"
#include "site_pages.h"
#include "test_server.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace librarytest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using library::Library;
using library::StoredBook;


// The chapter text of the page at address as tiaozhuan cuts it from a fresh GET.
inline QString cutFromSite(const QString &address)
{
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(address, buffer);
    return site::jiequ(buffer.text(), markers::contentLeft(), markers::contentRight());
}

// The eight fields of the book at address, as a search that lands on its page reads them.
inline QStringList fieldsOf(const QString &address)
{
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(address, buffer);
    return bookpage::singleBookFields(buffer.text(), address);
}

// Waits for a condition in short steps, up to a limit.
template<class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit = 60s)
{
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LibraryDownloads : public ProgramFolderTest {
protected:
    QString dbPath() const { return inFolder(QStringLiteral("shuku.db")); }

    void setPause(int seconds)
    {
        writeBytes(inFolder(QStringLiteral("Config.ini")),
                   codepage::toAnsi(QStringLiteral("[系统设置]\r\n书库请求间隔=%1\r\n").arg(seconds)));
    }

    Library &openLibrary()
    {
        library = std::make_unique<Library>(dbPath());
        QString refusal;
        EXPECT_TRUE(library->open(true, &refusal)) << refusal.toStdString();
        return *library;
    }

    StoredBook bookState(qint64 book) { return library->store()->book(book).value_or(StoredBook()); }

    bool waitIdle(std::chrono::milliseconds limit = 120s) { return library->downloader()->waitUntilIdle(limit); }

    // Declared after a site, closes the library before the site stops: a site that stops waits
    // for the connections kept open to it.
    auto closeLibraryFirst()
    {
        return qScopeGuard([this] { library.reset(); });
    }

    std::unique_ptr<Library> library;
};


// One book of chapterCount chapters. Each chapter page can be made to fail a number of times,
// in a chosen way; every request is recorded with the moment it came, and the most requests the
// site ever had at once.
class BookSite {
public:
    enum class Fault { None, NoMarkers, ServerError, CutConnection, TooManyRequests, Slow };
    struct Request {
        std::string target;
        Clock::time_point at;
    };

    // Chapters of about textChars characters (at least the few of chapterText).
    explicit BookSite(int chapterCount, int textChars = 0) : m_chapters(chapterCount), m_textChars(textChars)
    {
        // No connection kept open: the server would wait for the library's when it stops.
        m_server.server().set_keep_alive_max_count(1);
        m_server.server().Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            const int inFlight = ++m_inFlight;
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back({request.target, Clock::now()});
                m_mostAtOnce = std::max(m_mostAtOnce, inFlight);
            }
            answer(request.target, response);
            --m_inFlight;
        });
        m_server.start();
    }

    QString base() const { return m_server.base(); }
    QString bookPage() const { return base() + QStringLiteral("/book/1.html"); }
    QStringList fields() const
    {
        return {bookPage(),         QStringLiteral("测试之书"), QString(), QString(), QStringLiteral("作者"),
                QStringLiteral("1"), QStringLiteral("2024"),   QStringLiteral("连载")};
    }
    QString chapterText(int number) const
    {
        const QString text = QStringLiteral("第%1章的正文。<br />").arg(number);
        return text.repeated(std::max(1, m_textChars / int(text.size())));
    }
    // Chapters from number on are answered only once release() has been called.
    void holdFrom(int number)
    {
        const std::lock_guard lock(m_mutex);
        m_holdFrom = number;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_holdFrom = 0;
        }
        m_released.notify_all();
    }
    // A request waits to be answered (held).
    bool holding() const { return m_held > 0; }

    // The chapter fails this many times with fault before it is served.
    void fail(int chapter, Fault fault, int times = 1'000'000, const std::string &retryAfter = {})
    {
        const std::lock_guard lock(m_mutex);
        m_faults[QStringLiteral("/files/1/%1.html").arg(chapter).toStdString()] = {fault, times, retryAfter};
    }
    void failEveryChapter(Fault fault)
    {
        for (int i = 1; i <= m_chapters; ++i)
            fail(i, fault);
    }
    void heal()
    {
        const std::lock_guard lock(m_mutex);
        m_faults.clear();
    }

    std::vector<Request> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int mostAtOnce() const
    {
        const std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }

private:
    struct Failing {
        Fault fault = Fault::None;
        int times = 0;
        std::string retryAfter;
    };

    static void gbk(httplib::Response &response, const QString &page)
    {
        const QByteArray bytes = codepage::toAnsi(page);
        response.set_content(bytes.constData(), size_t(bytes.size()), "text/html; charset=gbk");
    }

    void answer(const std::string &target, httplib::Response &response)
    {
        if (target == "/book/1.html") {
            gbk(response, sitepages::bookPage({.title = QStringLiteral("测试之书"),
                                               .catalogue = base() + QStringLiteral("/files/1/index.html")}));
            return;
        }
        if (target == "/files/1/index.html") {
            QList<std::pair<QString, QString>> chapters;
            for (int i = 1; i <= m_chapters; ++i)
                chapters.append({QStringLiteral("%1.html").arg(i), QStringLiteral("第%1章").arg(i)});
            gbk(response, sitepages::cataloguePage(chapters));
            return;
        }
        Failing failing;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_faults.find(target);
            if (it != m_faults.end() && it->second.times > 0) {
                --it->second.times;
                failing = it->second;
            }
        }
        const int number = QString::fromStdString(target).section(u'/', -1).section(u'.', 0, 0).toInt();
        {
            std::unique_lock lock(m_mutex);
            if (m_holdFrom > 0 && number >= m_holdFrom) {
                ++m_held;
                m_released.wait_for(lock, 60s, [this] { return m_holdFrom == 0; });
                --m_held;
            }
        }
        const QString page = sitepages::chapterPage(chapterText(number));
        switch (failing.fault) {
        case Fault::None:
            gbk(response, page);
            break;
        case Fault::NoMarkers:
            gbk(response, QStringLiteral("<html><body>维护中</body></html>"));
            break;
        case Fault::ServerError:
            response.status = 500;
            gbk(response, QStringLiteral("error"));
            break;
        case Fault::TooManyRequests:
            response.status = 429;
            if (!failing.retryAfter.empty())
                response.set_header("Retry-After", failing.retryAfter);
            break;
        case Fault::Slow:
            std::this_thread::sleep_for(1500ms);
            gbk(response, page);
            break;
        case Fault::CutConnection: {
            // Half the page, then the connection ends before the length promised.
            const QByteArray bytes = codepage::toAnsi(page);
            const auto half = std::make_shared<QByteArray>(bytes.left(bytes.size() / 2));
            response.set_content_provider(size_t(bytes.size()), "text/html; charset=gbk",
                                          [half](size_t offset, size_t, httplib::DataSink &sink) {
                                              if (offset >= size_t(half->size()))
                                                  return false;
                                              sink.write(half->constData() + offset, size_t(half->size()) - offset);
                                              return true;
                                          });
            break;
        }
        }
    }

    const int m_chapters;
    const int m_textChars;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_held{0};
    std::condition_variable m_released;
    int m_holdFrom = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    int m_mostAtOnce = 0;
    std::map<std::string, Failing> m_faults;
    // Last: it stops, and with it the handlers that read the members above, before they go.
    TestServer m_server;
};

} // namespace librarytest
