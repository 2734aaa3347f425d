#pragma once
// A site on 127.0.0.1 that only writes prepared bytes: each page is fetched once from the demo
// site, and every GET of it then costs the server a lookup and one send. The command rows measure
// the program against GETs of such a site, so that neither side pays for the demo site building
// its pages (a catalogue of 20,000 chapters takes it 15 to 25 ms; its bytes from here, 0.7 ms).
//
// Connections are kept (HTTP/1.1 keep-alive) and served on one thread, several at a time.
#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <thread>

namespace bench {

class FixedBytesSite {
public:
    // Listens on a free port; exits with a message when it cannot.
    FixedBytesSite();
    ~FixedBytesSite();
    FixedBytesSite(const FixedBytesSite &) = delete;
    FixedBytesSite &operator=(const FixedBytesSite &) = delete;

    QString base() const; // "http://127.0.0.1:PORT"

    // Fetches site + pathAndQuery once (the program's own client) and serves its body at
    // pathAndQuery from now on, with every occurrence of the site's base address in it replaced by
    // this site's (a book page names its catalogue by its full address). Every page is added
    // before the first GET of this site. Exits with a message when the fetch fails.
    void mirror(const QString &site, const QString &pathAndQuery);

    // Serves body at target (the request line's target, as sent).
    void add(const QByteArray &target, const QByteArray &body);

private:
    void serve();

    int m_listenFd = -1;
    int m_wakeFd = -1; // an eventfd: written to end the serving thread
    int m_port = 0;
    std::mutex m_mutex;                         // guards m_answers
    std::map<QByteArray, QByteArray> m_answers; // target -> the whole answer, head and body
    QByteArray m_notFound;
    std::thread m_thread;
};

} // namespace bench
