/*
 * Gives the benchmarks their inputs and their yardsticks: addresses on the demo site, page bodies,
 * a bare PCRE2 scan and the process's memory figures. The address functions all build on bookId(),
 * so a book has the same id in each of them. BareScan compiles in its constructor and reuses one
 * match data block in every run(), so one object must not scan on two threads at once.
 */
#include "support.h"

#include "site.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

QString siteFromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A variable set to an empty string counts as not set.
    if (value.isEmpty()) {
        std::fprintf(stderr, "%s is not set: start the demo site (bench/run.sh does)\n", name);
        std::exit(2);
    }
    return value;
}

QByteArray fetch(const QString &address)
{
    site::HttpClient client;
    site::ResponseBuffer buffer;
    client.get(address, buffer);
    return buffer.bytes();
}

QString syntheticKeyword() { return QStringLiteral("合成长卷"); }

// Generated books take the ids from 1001 on; their files lie under the id's thousands.
static int bookId(int n) { return 1000 + n; }

QString bookPath(int n) { return QStringLiteral("/book/%1.html").arg(bookId(n)); }
QString bookAddress(const QString &site, int n) { return site + bookPath(n); }

QString cataloguePath(int n)
{
    // Book 1 has id 1001 and lies under /1/1001/; book 1500 has id 2500 and lies under /2/2500/.
    return QStringLiteral("/files/article/html/%1/%2/index.html").arg(bookId(n) / 1000).arg(bookId(n));
}
QString catalogueAddress(const QString &site, int n) { return site + cataloguePath(n); }

QString chapterAddress(const QString &site, int n, int chapter)
{
    return site + QStringLiteral("/files/article/html/%1/%2/%3.html").arg(bookId(n) / 1000).arg(bookId(n)).arg(chapter);
}

BareScan::BareScan(const QString &pattern)
{
    const QByteArray utf8 = pattern.toUtf8();
    pcre2_compile_context *context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                           PCRE2_UTF | PCRE2_DOTALL, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!m_code)
        throw std::runtime_error("pattern does not compile");
    if (pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) != 0)
        throw std::runtime_error("PCRE2 has no JIT here");
    m_match = pcre2_match_data_create_from_pattern(m_code, nullptr);
}

BareScan::~BareScan()
{
    pcre2_match_data_free(m_match);
    pcre2_code_free(m_code);
}

int BareScan::run(const QByteArray &utf8, std::uint64_t *groupBytes) const
{
    const auto *subject = reinterpret_cast<PCRE2_SPTR>(utf8.constData());
    const auto length = PCRE2_SIZE(utf8.size());
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(m_match);
    PCRE2_SIZE offset = 0;
    int matches = 0;
    for (;;) {
        // The first match validates the UTF-8 once; the JIT's fast path then skips every check.
        const int rc = matches == 0
                           ? pcre2_match(m_code, subject, length, offset, PCRE2_NOTEMPTY, m_match, nullptr)
                           : pcre2_jit_match(m_code, subject, length, offset, PCRE2_NOTEMPTY, m_match, nullptr);
        // No further match and an error both end the scan, so a subject with invalid UTF-8 counts
        // 0 matches.
        if (rc <= 0)
            break;
        ++matches;
        // rc is one more than the highest group that took part. A skipped group below it has both
        // offsets unset and equal, and adds 0.
        for (int k = 1; k < rc; ++k)
            *groupBytes += ovector[2 * k + 1] - ovector[2 * k];
        // A match from 10 to 30 makes the next search start at 30; as empty matches are refused,
        // the scan moves forward.
        offset = ovector[1];
    }
    return matches;
}

// Returns -1 when the file does not open or has no such field. The figures are in kB: "VmRSS: 1234
// kB" gives 1234 * 1024 = 1263616.
static std::int64_t statusField(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon keeps a name from matching a longer one that begins with it.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

std::int64_t residentBytes() { return statusField("VmRSS"); }
std::int64_t peakResidentBytes() { return statusField("VmHWM"); }

bool resetPeakResident()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

} // namespace bench
