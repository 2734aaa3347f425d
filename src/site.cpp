#include "site.h"

#include "platform/codepage.h"
#include "site_address.h"

#include <QHash>
#include <QUrl>
#include <cstring>
#include <curl/curl.h>

// Both widths of the library: 16 for text as it is, 8 for text that is not valid UTF-16.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace site {

QString defaultBaseAddress() { return QStringLiteral("http://127.0.0.1:8930"); }

std::optional<QString> normaliseBaseAddress(const QString &address, QString *error)
{
    auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("The site address \"%1\" cannot be used: %2").arg(address, why);
        return std::nullopt;
    };
    QString text = address.trimmed();
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        return refuse(QStringLiteral("it is not a valid address."));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(QStringLiteral("it must begin with http:// or https://."));
    if (url.host().isEmpty())
        return refuse(QStringLiteral("it names no host."));
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("it must be the site's address without a path, query or fragment."));
    if (!url.userInfo().isEmpty())
        return refuse(QStringLiteral("it must not carry a user name or password."));
    return text;
}

QString ResponseBuffer::text() const { return codepage::fromAnsi(m_bytes); }

// ---------------------------------------------------------------------------------------------
// HTTP client

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

bool isHttpScheme(const QByteArray &url)
{
    const QByteArray lower = url.trimmed().left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

} // namespace

struct HttpClient::CurlHandle {
    CURL *curl = nullptr;
    ~CurlHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

struct HttpClient::Answer {
    long status = 0;
    QByteArray statusLine; // first line of the final answer's head
    QByteArray location;   // value of a Location header, if any
    bool hasLocation = false;
    QByteArray body;
    CURLcode result = CURLE_OK;
    QString errorText;
};

namespace {

struct Transfer {
    QByteArray *body;
    QByteArray statusLine;
    QByteArray location;
    bool hasLocation = false;
    qint64 limit = 0;
    bool tooLarge = false;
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
    transfer->body->append(data, qsizetype(bytes));
    return bytes;
}

size_t onHeader(char *data, size_t size, size_t count, void *userdata)
{
    auto *transfer = static_cast<Transfer *>(userdata);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // a new answer head (also after a 100 Continue): start over
        transfer->statusLine = line;
        transfer->location.clear();
        transfer->hasLocation = false;
    } else if (line.size() > 9 && qstrnicmp(line.constData(), "location:", 9) == 0) {
        transfer->location = line.mid(9).trimmed();
        transfer->hasLocation = true;
    }
    return size * count;
}

} // namespace

HttpClient::HttpClient() : m_curl(std::make_unique<CurlHandle>())
{
    static CurlGlobal global;
    m_curl->curl = curl_easy_init();
    CURL *c = m_curl->curl;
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

HttpClient::Answer HttpClient::request(const address::Parts &parts)
{
    CURL *c = m_curl->curl;
    Answer answer;
    Transfer transfer{&answer.body, {}, {}, false, m_maximumBodyBytes, false};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist *headers = curl_slist_append(nullptr, (QByteArray("Accept: ") + accept).constData());
    curl_easy_setopt(c, CURLOPT_URL, address::forLibrary(parts).constData());
    curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, parts.target.constData());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, m_timeouts.connectMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, m_timeouts.totalMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_timeouts.stallSeconds);

    answer.result = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(headers);

    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.statusLine = transfer.statusLine;
    answer.location = transfer.location;
    answer.hasLocation = transfer.hasLocation;
    if (transfer.tooLarge) {
        answer.body.clear();
        answer.errorText = QStringLiteral("The site's answer is larger than %1 MB and was not read.")
                               .arg(m_maximumBodyBytes >> 20);
    } else if (answer.result != CURLE_OK) {
        QString text = QString::fromUtf8(curl_easy_strerror(answer.result));
        const QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (!detail.isEmpty() && detail != text)
            text += QStringLiteral(": ") + detail;
        answer.errorText = text;
    }
    return answer;
}

void HttpClient::get(const QString &address, ResponseBuffer &buffer)
{
    // Addresses are sent exactly as built, without further escaping (see site_address.h).
    QByteArray url = address::toWire(address);
    int redirects = 0;
    for (;;) {
        const address::Parts parts = address::split(url);
        m_recordedPath = codepage::fromAnsi(parts.target);
        if (url.trimmed().isEmpty())
            throw platform::Error(QStringLiteral("No address to request: the page did not give one."));
        if (!isHttpScheme(url))
            throw platform::Error(QStringLiteral("Unsupported address (only http and https are used): ")
                                  + address::shown(url));
        if (const auto reason = address::unsendable(url))
            throw platform::Error(QStringLiteral("The address \"%1\" cannot be requested: it holds %2, which cannot stand in a request line.")
                                      .arg(address::shown(url), *reason));
        Answer answer = request(parts);

        const bool isRedirect = answer.status > 0
                                && ((answer.status >= 300 && answer.status < 400 && answer.status != 304)
                                    || (answer.hasLocation && answer.status != 201));
        if (answer.result != CURLE_OK) {
            // A connection that broke while a 2xx body was arriving keeps what arrived.
            if (answer.status >= 200 && answer.status < 300 && !isRedirect)
                buffer.bytes().append(answer.body);
            throw platform::Error(answer.errorText);
        }
        if (isRedirect) {
            if (!m_handleRedirects)
                throw platform::Error(QStringLiteral("The site answered with a redirect (%1) to \"%2\", and following redirects is off.")
                                          .arg(QString::fromUtf8(answer.statusLine), address::shown(answer.location)));
            // Without a Location there is nowhere to go: the site's root is not a guess to make.
            if (!answer.hasLocation)
                throw platform::Error(QStringLiteral("The site answered \"%1\" with a redirect (%2) that gives no address to go to.")
                                          .arg(address::shown(url), QString::fromUtf8(answer.statusLine)));
            ++redirects;
            if (redirects >= redirectMaximum)
                throw platform::Error(QStringLiteral("Too many redirects: the site redirected %1 times in a row, the last time to \"%2\".")
                                          .arg(redirects)
                                          .arg(address::shown(answer.location)));
            url = address::resolve(url, answer.location);
            continue;
        }
        if (answer.status >= 200 && answer.status < 300) {
            buffer.bytes().append(answer.body);
            return;
        }
        QString statusLine = QString::fromUtf8(answer.statusLine);
        if (statusLine.isEmpty())
            statusLine = QStringLiteral("HTTP status %1").arg(answer.status);
        throw platform::Error(statusLine);
    }
}

// ---------------------------------------------------------------------------------------------
// Form encoding and jiequ

QString formEncode(const QString &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = codepage::toAnsi(text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        const bool kept = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
                          || std::strchr("!$'()*-.@_", b) != nullptr;
        if (kept) {
            out += QLatin1Char(char(b));
        } else if (b == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

QString jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao)
{
    // Positions count from 1; 0 means "does not occur" (an empty marker never occurs).
    const qsizetype p = zuobiao.isEmpty() ? 0 : neirong.indexOf(zuobiao) + 1;
    const qsizetype s = p + zuobiao.size();
    const qsizetype q = youbiao.isEmpty() ? 0 : neirong.indexOf(youbiao) + 1;
    const qsizetype length = q - s;
    if (length <= 0)
        return {};
    const qsizetype start = s < 1 ? 1 : s;
    if (start > neirong.size())
        return {};
    return neirong.mid(start - 1, length);
}

// ---------------------------------------------------------------------------------------------
// Pattern scan
//
// Page text is scanned in its own UTF-16 with PCRE2's 16-bit library: no conversion of the page,
// and a group is a plain copy out of the text. A text with a lone surrogate is not valid UTF-16
// for the library; such a text is scanned as UTF-8 made by QString::toUtf8, which writes "?" for
// a lone surrogate, with the 8-bit library.

namespace {

template <typename Code>
struct CodeDeleter;
template <>
struct CodeDeleter<pcre2_code_8> {
    void operator()(pcre2_code_8 *c) const { pcre2_code_free_8(c); }
};
template <>
struct CodeDeleter<pcre2_code_16> {
    void operator()(pcre2_code_16 *c) const { pcre2_code_free_16(c); }
};
template <typename Code>
using CodePtr = std::unique_ptr<Code, CodeDeleter<Code>>;

bool hasJitCode8(const pcre2_code_8 *code)
{
    size_t size = 0;
    return pcre2_pattern_info_8(code, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
}

bool hasJitCode16(const pcre2_code_16 *code)
{
    size_t size = 0;
    return pcre2_pattern_info_16(code, PCRE2_INFO_JITSIZE, &size) == 0 && size > 0;
}

// One pattern compiled with UTF, any newline and dot-all, and nothing else; JIT where the library
// has it. Both widths compile the pattern's UTF-8 form (a lone surrogate in it is a "?"), so they
// see the same characters. The 8-bit code is made only when a text needs it.
class CompiledPattern {
public:
    explicit CompiledPattern(const QString &pattern) : m_utf8(pattern.toUtf8())
    {
        const QString characters = QString::fromUtf8(m_utf8);
        pcre2_compile_context_16 *context = pcre2_compile_context_create_16(nullptr);
        pcre2_set_newline_16(context, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        m_wide.reset(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(characters.utf16()), PCRE2_SIZE(characters.size()),
                                      PCRE2_UTF | PCRE2_DOTALL, &error, &errorOffset, context));
        pcre2_compile_context_free_16(context);
        if (m_wide) {
            pcre2_jit_compile_16(m_wide.get(), PCRE2_JIT_COMPLETE);
            m_wideJit = hasJitCode16(m_wide.get());
            pcre2_pattern_info_16(m_wide.get(), PCRE2_INFO_CAPTURECOUNT, &m_groups);
        }
    }

    bool refused() const { return !m_wide; }
    int groups() const { return int(m_groups); }
    pcre2_code_16 *wide() const { return m_wide.get(); }
    bool wideJit() const { return m_wideJit; }

    pcre2_code_8 *narrow()
    {
        if (!m_narrowTried) {
            m_narrowTried = true;
            pcre2_compile_context_8 *context = pcre2_compile_context_create_8(nullptr);
            pcre2_set_newline_8(context, PCRE2_NEWLINE_ANY);
            int error = 0;
            PCRE2_SIZE errorOffset = 0;
            m_narrow.reset(pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(m_utf8.constData()), PCRE2_SIZE(m_utf8.size()),
                                           PCRE2_UTF | PCRE2_DOTALL, &error, &errorOffset, context));
            pcre2_compile_context_free_8(context);
            if (m_narrow) {
                pcre2_jit_compile_8(m_narrow.get(), PCRE2_JIT_COMPLETE);
                m_narrowJit = hasJitCode8(m_narrow.get());
            }
        }
        return m_narrow.get();
    }
    bool narrowJit() const { return m_narrowJit; }

private:
    QByteArray m_utf8;
    CodePtr<pcre2_code_16> m_wide;
    CodePtr<pcre2_code_8> m_narrow;
    bool m_wideJit = false;
    bool m_narrowJit = false;
    bool m_narrowTried = false;
    uint32_t m_groups = 0;
};

// The program scans with a handful of fixed patterns, each many times: each is compiled (and
// JIT-compiled, which costs as much as a small scan) once per thread.
std::shared_ptr<CompiledPattern> compiled(const QString &pattern)
{
    constexpr qsizetype cacheLimit = 32;
    thread_local QHash<QString, std::shared_ptr<CompiledPattern>> cache;
    if (const auto it = cache.constFind(pattern); it != cache.cend())
        return it.value();
    auto code = std::make_shared<CompiledPattern>(pattern);
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache.insert(pattern, code);
    return code;
}

// Whether the text is valid UTF-16. A first pass only looks for any surrogate at all (pages
// seldom hold one); the pairing is checked only when there is one.
bool isValidUtf16(const QString &text)
{
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool surrogate = false;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi16(short(0xF800));
    const __m128i surrogates = _mm_set1_epi16(short(0xD800));
    __m128i found = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_and_si128(v, mask), surrogates));
    }
    surrogate = _mm_movemask_epi8(found) != 0;
#endif
    for (; i < size; ++i)
        surrogate |= (units[i] & 0xF800) == 0xD800;
    return !surrogate || text.isValidUtf16();
}

// PCRE2's JIT code uses the AVX registers and leaves their upper halves dirty. Until they are
// cleared, every SSE instruction run afterwards (Qt's, the compiler's) pays a transition penalty:
// copying a short group cost several times the match itself.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void clearUpperVectorState() { _mm256_zeroupper(); }

void afterJitMatch()
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        clearUpperVectorState();
}
#else
void afterJitMatch() {}
#endif

// Decodes a piece of the UTF-8 subject. It is valid UTF-8 (made by QString::toUtf8), so the
// length in UTF-16 is counted exactly first and no error handling is needed: a scan decodes one
// short group after another, and the general decoder's set-up and shrinking cost more than the
// decoding.
QString fromValidUtf8(const char *data, qsizetype size)
{
    const auto *in = reinterpret_cast<const uchar *>(data);
    qsizetype units = 0;
    for (qsizetype i = 0; i < size; ++i)
        units += ((in[i] & 0xC0) != 0x80) + (in[i] >= 0xF0); // a four-byte sequence takes two units
    if (units == size)
        return QString::fromLatin1(data, size);
    QString text(units, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < size;) {
        const uchar b = in[i];
        if (b < 0x80) {
            *out++ = b;
            i += 1;
        } else if (b < 0xE0) {
            *out++ = char16_t(((b & 0x1F) << 6) | (in[i + 1] & 0x3F));
            i += 2;
        } else if (b < 0xF0) {
            *out++ = char16_t(((b & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) | (in[i + 2] & 0x3F));
            i += 3;
        } else {
            const char32_t c = ((b & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6)
                               | (in[i + 3] & 0x3F);
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
            i += 4;
        }
    }
    return text;
}

} // namespace

struct PatternScan::Impl {
    std::shared_ptr<CompiledPattern> code;
    bool wide = true;        // scanning the text's UTF-16; else its UTF-8
    QString text;            // the subject when wide (shared with the caller's text, not copied)
    QByteArray utf8;         // the subject otherwise
    pcre2_match_data_16 *match16 = nullptr;
    pcre2_match_data_8 *match8 = nullptr;
    PCRE2_SIZE offset = 0;
    bool done = false;
    int count = 0;           // return code of the last match: highest group that took part + 1

    ~Impl()
    {
        if (match16)
            pcre2_match_data_free_16(match16);
        if (match8)
            pcre2_match_data_free_8(match8);
    }

    const PCRE2_SIZE *ovector() const
    {
        return wide ? pcre2_get_ovector_pointer_16(match16) : pcre2_get_ovector_pointer_8(match8);
    }

    // The subject's validity is settled once in the constructor; the library must not check it
    // (a check of the whole rest at every attempt makes a scan quadratic).
    int matchWide()
    {
        pcre2_code_16 *c = code->wide();
        const auto *subject = reinterpret_cast<PCRE2_SPTR16>(text.utf16());
        const auto length = PCRE2_SIZE(text.size());
        const uint32_t options = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;
        int rc = code->wideJit() ? pcre2_jit_match_16(c, subject, length, offset, PCRE2_NOTEMPTY, match16, nullptr)
                                 : pcre2_match_16(c, subject, length, offset, options, match16, nullptr);
        afterJitMatch();
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The JIT's stack is smaller than the interpreter's limits: let the interpreter decide.
            rc = pcre2_match_16(c, subject, length, offset, options | PCRE2_NO_JIT, match16, nullptr);
        }
        return rc;
    }

    int matchNarrow()
    {
        pcre2_code_8 *c = code->narrow();
        const auto *subject = reinterpret_cast<PCRE2_SPTR8>(utf8.constData());
        const auto length = PCRE2_SIZE(utf8.size());
        const uint32_t options = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;
        int rc = code->narrowJit() ? pcre2_jit_match_8(c, subject, length, offset, PCRE2_NOTEMPTY, match8, nullptr)
                                   : pcre2_match_8(c, subject, length, offset, options, match8, nullptr);
        afterJitMatch();
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match_8(c, subject, length, offset, options | PCRE2_NO_JIT, match8, nullptr);
        return rc;
    }
};

PatternScan::PatternScan(const QString &pattern, const QString &text) : d(std::make_unique<Impl>())
{
    d->code = compiled(pattern);
    if (d->code->refused()) {
        // A pattern the library refuses finds nothing.
        d->done = true;
        return;
    }
    d->wide = isValidUtf16(text);
    if (d->wide) {
        d->text = text;
        d->match16 = pcre2_match_data_create_from_pattern_16(d->code->wide(), nullptr);
        return;
    }
    if (!d->code->narrow()) {
        d->done = true;
        return;
    }
    // QString::toUtf8 always gives valid UTF-8 (a lone surrogate becomes "?").
    d->utf8 = text.toUtf8();
    d->match8 = pcre2_match_data_create_from_pattern_8(d->code->narrow(), nullptr);
}

PatternScan::~PatternScan() = default;

bool PatternScan::next()
{
    if (d->done)
        return false;
    const int rc = d->wide ? d->matchWide() : d->matchNarrow();
    if (rc <= 0) {
        // no match, or an error of the library (a limit): the scan ends here
        d->done = true;
        d->count = 0;
        return false;
    }
    d->count = rc;
    d->offset = d->ovector()[1];
    return true;
}

QString PatternScan::group(int k) const
{
    if (k < 1 || k >= d->count)
        return {};
    const PCRE2_SIZE *ovector = d->ovector();
    const PCRE2_SIZE start = ovector[2 * k];
    const PCRE2_SIZE end = ovector[2 * k + 1];
    if (start == PCRE2_UNSET || end < start)
        return {};
    if (d->wide)
        return QString(d->text.constData() + start, qsizetype(end - start));
    return fromValidUtf8(d->utf8.constData() + start, qsizetype(end - start));
}

int PatternScan::groupCount() const { return d->code ? d->code->groups() : 0; }

} // namespace site
