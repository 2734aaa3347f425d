#pragma once
// The site's HTTP client (libcurl behind it) and the buffer its GETs fill.
#include "platform/error.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <memory>
#include <utility>

namespace site {

namespace address {
struct Parts;
} // namespace address

// Bytes of pages appended by GETs; its text is the whole content decoded from GBK in one piece.
// Each byte is decoded once: text() decodes only what was appended since it was last called.
class ResponseBuffer {
public:
    const QByteArray &bytes() const { return m_bytes; }
    // The bytes to change at will: the text is decoded afresh after this.
    QByteArray &bytes();
    void append(QByteArrayView more) { m_bytes.append(more); }
    // Taken over whole into an empty buffer: an answer of hundreds of megabytes is not copied.
    void appendMoved(QByteArray &&more)
    {
        if (m_bytes.isEmpty())
            m_bytes = std::move(more);
        else
            m_bytes.append(more);
    }
    QString text() const;

private:
    QByteArray m_bytes;
    mutable QString m_text; // m_bytes decoded up to m_decodedBytes
    mutable qsizetype m_decodedBytes = 0;
};

// What a GET calls while it waits for the site: the caller keeps its windows alive there.
class WaitPump {
public:
    virtual ~WaitPump() = default;
    // Once as each GET begins, before its first request: what the pump saw before is not this
    // GET's.
    virtual void getBegins() { }
    // About every HttpClient::pumpIntervalMs while the GET waits. It must not start another GET
    // on the same client: such a GET is refused. It may end the GET by throwing: the transfer is
    // dropped (its connection closed) and get() throws that exception on.
    virtual void pump() = 0;
};

// What a GET throws when the site answers with an error status: the status line as its message,
// and what a polite client needs to wait before it asks again.
class StatusError : public platform::Error {
public:
    StatusError(const QString &statusLine, long status, QByteArray retryAfter)
        : platform::Error(statusLine), m_status(status), m_retryAfter(std::move(retryAfter))
    {
    }
    long status() const { return m_status; }
    // The Retry-After header's value as the site sent it; empty when it sent none.
    const QByteArray &retryAfter() const { return m_retryAfter; }

private:
    long m_status;
    QByteArray m_retryAfter;
};

struct Timeouts {
    long connectMs = 10'000; // connecting
    long stallSeconds = 20;  // a transfer that moves no byte for this long fails
    long totalMs = 60'000;   // one GET, with all its redirects, at most
};

// The site's HTTP client: GETs that return once the answer is in (the wait pump, if any, runs
// meanwhile), cookies kept in memory for the run, redirects followed by our own loop when
// switched on. Only http and https are spoken, also on redirects.
class HttpClient {
    Q_DECLARE_TR_FUNCTIONS(site::HttpClient) // its messages in the user's language

public:
    static constexpr const char *accept = "text/html, */*";
    static constexpr const char *userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    static constexpr int redirectMaximum = 15;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // GETs the address and appends the body of the final answer to the buffer. The request line
    // carries the address's path and query as built (GBK bytes, nothing escaped, dot segments
    // kept). Throws platform::Error: an address holding a blank or a control character, the
    // client's text on a connection failure, the status line on an error status, a redirect
    // while following is off, the redirect limit reached, or the time limit (Timeouts::totalMs)
    // reached by the GET with all its redirects; an error status throws a StatusError. A request
    // that fails on a kept connection before any byte of its answer arrives is sent once more on
    // a new connection.
    void get(const QString &address, ResponseBuffer &buffer);

    void setHandleRedirects(bool on) { m_handleRedirects = on; }
    bool handleRedirects() const { return m_handleRedirects; }

    // Path and query of the last address requested ("/..."), recorded before connecting: the
    // request line's target, read back from GBK.
    QString recordedRequestPath() const { return m_recordedPath; }

    void setTimeouts(const Timeouts &timeouts) { m_timeouts = timeouts; }
    const Timeouts &timeouts() const { return m_timeouts; }

    // Larger answers fail: far above any page, far below what would exhaust the memory.
    void setMaximumBodyBytes(qint64 bytes) { m_maximumBodyBytes = bytes; }

    // The pump the GETs call while they wait (none: they block until the site has answered).
    // It is not owned and must outlive the client's GETs.
    static constexpr int pumpIntervalMs = 40;
    void setWaitPump(WaitPump *pump) { m_waitPump = pump; }

    // A client of background work (the library's downloads) marks itself: the GETs of the other
    // clients, the commands', are counted while they run, so that background work can hold back
    // its next request until they are done.
    void setBackground(bool background) { m_background = background; }
    static int foregroundGetsRunning();

private:
    struct Answer;
    void openHandle();
    Answer request(const address::Parts &parts, long timeLeftMs, bool freshConnection);
    int perform();

    // The libcurl handle (connection, cookie engine), defined where curl.h is included.
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    bool m_handleRedirects = false;
    QString m_recordedPath;
    Timeouts m_timeouts;
    qint64 m_maximumBodyBytes = qint64(256) << 20;
    WaitPump *m_waitPump = nullptr;
    bool m_getRunning = false;
    bool m_background = false;
};

} // namespace site
