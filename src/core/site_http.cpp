#include "site_http.h"

#include "platform/codepage.h"
#include "site_address.h"
#include "site_client_errors.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <curl/curl.h>

namespace site {

QByteArray &ResponseBuffer::bytes()
{
    m_text.clear();
    m_decodedBytes = 0;
    return m_bytes;
}

QString ResponseBuffer::text() const
{
    // A character cut by the end of the bytes so far waits for what follows it.
    if (m_decodedBytes < m_bytes.size())
        m_decodedBytes += codepage::appendFromAnsi(m_text, QByteArrayView(m_bytes).sliced(m_decodedBytes), false);
    if (m_decodedBytes == m_bytes.size())
        return m_text;
    QString whole = m_text;
    codepage::appendFromAnsi(whole, QByteArrayView(m_bytes).sliced(m_decodedBytes), true);
    return whole;
}

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Each libcurl object is owned from the call that makes it: a deleter per type, no frees by hand.
struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

bool isHttpScheme(const QByteArray &url)
{
    const QByteArray lower = url.trimmed().left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

// What a connection the site closed while it lay idle gives on the next request.
bool isConnectionLoss(CURLcode result)
{
    return result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING;
}

std::atomic<int> foregroundGets{0};

// libcurl reports a head line longer than it reads (CURL_MAX_HTTP_HEADER) as "Out of memory".
bool isHeaderLineTooLong(CURLcode result, bool headEnded) { return result == CURLE_OUT_OF_MEMORY && !headEnded; }

QString headerLineTooLongText()
{
    return QCoreApplication::translate("site::HttpClient",
                                       "The site's answer was not read: a line of its head is longer than %1 KB, the "
                                       "most that is read.")
        .arg(CURL_MAX_HTTP_HEADER / 1024);
}

// At least a millisecond: libcurl reads 0 as no limit at all.
long timeLeftMs(const QDeadlineTimer &deadline) { return long(std::max<qint64>(deadline.remainingTime(), 1)); }

} // namespace

// One easy handle for the client's life keeps the cookies between GETs; the multi handle that
// drives it keeps the connection. The multi handle lets a GET wait in short steps, with the
// wait pump called between them, instead of blocking until the site has answered.
struct HttpClient::Handle {
    MultiPtr multi; // declared first: it goes last, after the easy handle
    EasyPtr easy;
};

struct HttpClient::Answer {
    long status = 0;
    QByteArray statusLine; // first line of the final answer's head
    QByteArray location;   // value of a Location header, if any
    bool hasLocation = false;
    QByteArray retryAfter; // value of a Retry-After header, if any
    QByteArray body;
    CURLcode result = CURLE_OK;
    QString errorText;
    bool reusedConnection = false;
    bool nothingArrived = false; // not one byte of the answer, head or body
};

namespace {

struct Transfer {
    QByteArray *body;
    QByteArray statusLine;
    QByteArray location;
    bool hasLocation = false;
    QByteArray retryAfter;
    qint64 limit = 0;
    bool tooLarge = false;
    bool headEnded = false; // the final answer's head is complete; lines after it are a trailer
    CURL *easy = nullptr;
};

size_t onBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const size_t bytes = size * count;
    // A site that never stops sending would otherwise fill the memory before any time-out.
    if (size_t(transfer->body->size()) + bytes > size_t(transfer->limit)) {
        transfer->tooLarge = true;
        return 0; // aborts the transfer
    }
    // The whole length the answer gives is taken at once: grown a piece at a time, a body of
    // hundreds of megabytes is copied as it grows, and takes twice its size.
    curl_off_t length = -1;
    if (transfer->body->isEmpty() && transfer->easy
        && curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
        && length <= transfer->limit)
        transfer->body->reserve(qsizetype(length));
    transfer->body->append(data, qsizetype(bytes));
    return bytes;
}

// A 1xx status line: an interim answer, after which the answer's own head follows.
bool isInterimStatus(const QByteArray &statusLine)
{
    const qsizetype space = statusLine.indexOf(' ');
    return space > 0 && space + 1 < statusLine.size() && statusLine[space + 1] == '1';
}

size_t onHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    // libcurl passes a chunked body's trailer here too: only the head makes a redirect.
    if (transfer->headEnded)
        return size * count;
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.isEmpty()) {
        transfer->headEnded = !isInterimStatus(transfer->statusLine);
    } else if (line.startsWith("HTTP/")) {
        // a new answer head (also after a 100 Continue): start over
        transfer->statusLine = line;
        transfer->location.clear();
        transfer->hasLocation = false;
        transfer->retryAfter.clear();
    } else if (line.size() > 12 && qstrnicmp(line.constData(), "retry-after:", 12) == 0) {
        transfer->retryAfter = line.mid(12).trimmed();
    } else if (line.size() > 9 && qstrnicmp(line.constData(), "location:", 9) == 0) {
        transfer->location = line.mid(9).trimmed();
        transfer->hasLocation = true;
    }
    return size * count;
}

} // namespace

HttpClient::HttpClient() : m_handle(std::make_unique<Handle>()) { }

// At the first GET, not when the client is made: libcurl is loaded when it is first called
// (platform/curl_on_demand.cpp), and the main window makes its client before it is first shown.
void HttpClient::openHandle()
{
    if (m_handle->easy)
        return;
    static CurlGlobal global;
    m_handle->multi.reset(curl_multi_init());
    m_handle->easy.reset(curl_easy_init());
    CURL *c = m_handle->easy.get();
    // The cookie engine, in memory only: cookies live as long as this client.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The request line carries each target as built (CURLOPT_REQUEST_TARGET); the address the
    // library keeps for cookies has the same path, dot segments included.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
}

HttpClient::~HttpClient() = default;

int HttpClient::foregroundGetsRunning() { return foregroundGets.load(); }

// Runs the transfer set up on the easy handle to its end, as curl_easy_perform would, and gives
// its result. Time-outs are the easy handle's own; between short waits the pump keeps the caller
// alive.
int HttpClient::perform()
{
    CURLM *multi = m_handle->multi.get();
    CURL *easy = m_handle->easy.get();
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Out of the multi handle however this ends, also should the pump throw.
    const struct Added {
        CURLM *multi;
        CURL *easy;
        ~Added() { curl_multi_remove_handle(multi, easy); }
    } added{multi, easy};
    QElapsedTimer sincePump;
    sincePump.start();
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        int queued = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        }
        // Waits for the site at most until the pump is due again (libcurl's own time-outs may
        // end the wait sooner).
        int waitMs = pumpIntervalMs;
        if (m_waitPump) {
            if (sincePump.elapsed() >= pumpIntervalMs) {
                m_waitPump->pump();
                sincePump.restart();
            }
            waitMs = int(std::max<qint64>(pumpIntervalMs - sincePump.elapsed(), 1));
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
}

HttpClient::Answer HttpClient::request(const address::Parts &parts, long timeLeftMs, bool freshConnection)
{
    CURL *c = m_handle->easy.get();
    Answer answer;
    Transfer transfer{&answer.body, {}, {}, false, {}, m_maximumBodyBytes, false, false, c};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const SlistPtr headers(curl_slist_append(nullptr, (QByteArray("Accept: ") + accept).constData()));
    curl_easy_setopt(c, CURLOPT_URL, address::forLibrary(parts).constData());
    curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, parts.target.constData());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(m_timeouts.connectMs, timeLeftMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeLeftMs);
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_timeouts.stallSeconds);

    {
        // The handle outlives this request's header list, buffers and transfer record: it must
        // not keep them, also when the pump ends the GET by throwing.
        const struct Forget {
            CURL *c;
            ~Forget()
            {
                curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
                curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
                curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
                curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
            }
        } forget{c};
        answer.result = CURLcode(perform());
    }

    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    long newConnections = 0;
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &newConnections);
    answer.reusedConnection = newConnections == 0;
    answer.nothingArrived = transfer.statusLine.isEmpty() && answer.body.isEmpty();
    answer.statusLine = transfer.statusLine;
    answer.location = transfer.location;
    answer.hasLocation = transfer.hasLocation;
    answer.retryAfter = transfer.retryAfter;
    if (transfer.tooLarge) {
        answer.body.clear();
        answer.errorText = tr("The site's answer is larger than %1 MB and was not read.").arg(m_maximumBodyBytes >> 20);
    } else if (isHeaderLineTooLong(answer.result, transfer.headEnded)) {
        answer.errorText = headerLineTooLongText();
    } else if (answer.result != CURLE_OK) {
        answer.errorText = clientErrorText(answer.result, errorBuffer);
    }
    return answer;
}

void HttpClient::get(const QString &address, ResponseBuffer &buffer)
{
    // The handle is in use until this GET ends: a GET started from the wait pump cannot share it.
    if (m_getRunning)
        throw platform::Error(tr("A request to the site is still running; another cannot start."));
    m_getRunning = true;
    if (!m_background)
        foregroundGets.fetch_add(1);
    const struct Finished {
        bool &running;
        bool counted;
        ~Finished()
        {
            running = false;
            if (counted)
                foregroundGets.fetch_sub(1);
        }
    } finished{m_getRunning, !m_background};
    openHandle();
    if (m_waitPump)
        m_waitPump->getBegins();
    // Addresses are sent exactly as built, without further escaping (see site_address.h).
    QByteArray url = address::toWire(address);
    int redirects = 0;
    // One deadline for the GET with all its redirects and any retry.
    QDeadlineTimer deadline(m_timeouts.totalMs);
    for (;;) {
        // No address from a page or a redirect sends a user name or password (see site_address.h).
        url = address::withoutUserInfo(url);
        const address::Parts parts = address::split(url);
        m_recordedPath = codepage::fromAnsi(parts.target);
        if (url.trimmed().isEmpty())
            throw platform::Error(tr("No address to request: the page did not give one."));
        if (!isHttpScheme(url))
            throw platform::Error(tr("Unsupported address (only http and https are used): ") + address::shown(url));
        if (const auto reason = address::unsendable(url))
            throw platform::Error(
                tr("The address \"%1\" cannot be requested: it holds %2, which cannot stand in a request line.")
                    .arg(address::shown(url), *reason));
        Answer answer = request(parts, timeLeftMs(deadline), false);
        // The site may have closed a kept connection while it lay idle; the request then dies
        // unanswered. Once, on a new connection: it may not have reached the site at all.
        if (answer.result != CURLE_OK && answer.reusedConnection && answer.nothingArrived
            && isConnectionLoss(answer.result))
            answer = request(parts, timeLeftMs(deadline), true);

        const bool isRedirect = answer.status > 0
                                && ((answer.status >= 300 && answer.status < 400 && answer.status != 304)
                                    || (answer.hasLocation && answer.status != 201));
        if (answer.result != CURLE_OK) {
            // A connection that broke while a 2xx body was arriving keeps what arrived.
            if (answer.status >= 200 && answer.status < 300 && !isRedirect)
                buffer.appendMoved(std::move(answer.body));
            throw platform::Error(answer.errorText);
        }
        if (isRedirect) {
            if (!m_handleRedirects)
                throw platform::Error(
                    tr("The site answered with a redirect (%1) to \"%2\", and following redirects is off.")
                        .arg(QString::fromUtf8(answer.statusLine), address::shown(answer.location)));
            // Without a Location there is nowhere to go: the site's root is not a guess to make.
            if (!answer.hasLocation)
                throw platform::Error(
                    tr("The site answered \"%1\" with a redirect (%2) that gives no address to go to.")
                        .arg(address::shown(url), QString::fromUtf8(answer.statusLine)));
            ++redirects;
            if (redirects >= redirectMaximum)
                throw platform::Error(
                    tr("Too many redirects: the site redirected %1 times in a row, the last time to \"%2\".")
                        .arg(redirects)
                        .arg(address::shown(answer.location)));
            url = address::resolve(url, answer.location);
            if (deadline.hasExpired())
                throw platform::Error(tr("The site did not finish the request within %1 seconds: it "
                                         "redirected %2 times, the last time to \"%3\".")
                                          .arg(double(m_timeouts.totalMs) / 1000.0)
                                          .arg(redirects)
                                          .arg(address::shown(url)));
            continue;
        }
        if (answer.status >= 200 && answer.status < 300) {
            buffer.appendMoved(std::move(answer.body));
            return;
        }
        QString statusLine = QString::fromUtf8(answer.statusLine);
        if (statusLine.isEmpty())
            statusLine = tr("HTTP status %1").arg(answer.status);
        throw StatusError(statusLine, answer.status, answer.retryAfter);
    }
}

} // namespace site
