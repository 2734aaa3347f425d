#pragma once
// What the benchmarks share: the demo sites run.sh started, pages fetched once, the bare PCRE2
// loop every pattern scan is measured against, and the process's resident memory.
#include <QByteArray>
#include <QString>
#include <cstdint>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace bench {

// Base address of a demo site from the environment variable name ("http://127.0.0.1:PORT");
// exits with a message when it is not set.
QString siteFromEnvironment(const char *name);

// The body of address, fetched with the program's own client.
QByteArray fetch(const QString &address);

// The search keyword every generated book's title contains.
QString syntheticKeyword();
// Paths (with the leading "/") and addresses on the demo site of the generated book number n
// (from 1).
QString bookPath(int n);
QString cataloguePath(int n);
QString bookAddress(const QString &site, int n);
QString catalogueAddress(const QString &site, int n);
QString chapterAddress(const QString &site, int n, int chapter);

// The best plain use of PCRE2 for a scan: compiled once with the options the program uses (UTF,
// DOTALL, NEWLINE_ANY) and JIT, match data made once, the subject's UTF-8 validated by the first
// match only, empty matches refused; the groups are left as offsets.
class BareScan {
public:
    explicit BareScan(const QString &pattern);
    ~BareScan();
    BareScan(const BareScan &) = delete;
    BareScan &operator=(const BareScan &) = delete;

    // Runs the whole scan; returns the number of matches and adds every group's length to
    // *groupBytes so that the offsets are read.
    int run(const QByteArray &utf8, std::uint64_t *groupBytes) const;

private:
    pcre2_code *m_code = nullptr;
    pcre2_match_data *m_match = nullptr;
};

// Resident set size and its peak, in bytes, from /proc/self/status.
std::int64_t residentBytes();
std::int64_t peakResidentBytes();
// Sets the peak back to the present resident size (Linux: /proc/self/clear_refs).
bool resetPeakResident();

} // namespace bench
