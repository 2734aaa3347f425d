#pragma once
// Everything that touches the novel site: the base address, the one HTTP client, response
// buffers, the form encoding of a keyword, cutting text between markers (jiequ) and the pattern
// scan. No GUI code: the forms call this layer.
#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace site {

namespace address {
struct Parts;
}

// "http://127.0.0.1:8930": the demo site's default address.
QString defaultBaseAddress();

// Validates a site base address: http or https, a host, no path, query or fragment; one trailing
// slash is dropped. Returns the address to use, or nothing with *error set to a clear message.
std::optional<QString> normaliseBaseAddress(const QString &address, QString *error);

// Bytes of pages appended by GETs; its text is the whole content decoded from GBK in one piece.
class ResponseBuffer {
public:
    const QByteArray &bytes() const { return m_bytes; }
    QByteArray &bytes() { return m_bytes; }
    QString text() const;

private:
    QByteArray m_bytes;
};

struct Timeouts {
    long connectMs = 10'000; // connecting
    long stallSeconds = 20;  // a transfer that moves no byte for this long fails
    long totalMs = 60'000;   // one request at most
};

// The site's HTTP client: blocking GETs, cookies kept in memory for the run, redirects followed
// by our own loop when switched on. Only http and https are spoken, also on redirects.
class HttpClient {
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
    // while following is off, or the redirect limit reached.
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

private:
    struct Answer;
    Answer request(const address::Parts &parts);

    struct CurlHandle;
    std::unique_ptr<CurlHandle> m_curl;
    bool m_handleRedirects = false;
    QString m_recordedPath;
    Timeouts m_timeouts;
    qint64 m_maximumBodyBytes = qint64(256) << 20;
};

// Form encoding of a keyword: GBK bytes; letters, digits and !$'()*-.@_ kept, a blank becomes
// "+", every other byte "%XX" (upper-case hex); stops at the first zero byte.
QString formEncode(const QString &text);

// The text between the first occurrence of zuobiao and the first occurrence of youbiao (searched
// from the start), with the edge rules of the program's cut (see site.cpp).
QString jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao);

// Finds the matches of a pattern in a text one after another: PCRE2 with UTF, any newline and
// dot-all; no match may be empty; each search resumes where the previous match ended. A library
// error stops the scan like "no further match".
class PatternScan {
public:
    PatternScan(const QString &pattern, const QString &text);
    ~PatternScan();
    PatternScan(const PatternScan &) = delete;
    PatternScan &operator=(const PatternScan &) = delete;

    // Advances to the next match; false when there is none.
    bool next();
    // Text of group k (from 1) of the current match; empty for a group that did not take part.
    QString group(int k) const;
    // Number of capturing groups in the pattern.
    int groupCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace site
