#include "site_scan.h"

#include <QHash>

// Both widths of the library: 16 for text as it is, 8 for text that is not valid UTF-16.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace site {

// Page text is scanned in its own UTF-16 with PCRE2's 16-bit library: no conversion of the page,
// and a group is read in place (copied only where it is kept). A text with a lone surrogate is
// not valid UTF-16 for the library; such a text is scanned as UTF-8 made by QString::toUtf8,
// which writes "?" for a lone surrogate, with the 8-bit library.
//
// When the 8-bit scan runs: the program's own scans (search results, listings, the chapter list)
// are of a page decoded from the site's GBK bytes (ResponseBuffer::text), and that decoding never
// makes a lone surrogate, so they always take the 16-bit path. The 8-bit path runs for any other
// text handed to PatternScan, which takes any QString: text built in code, or the fuzz targets'
// raw UTF-16 input. It is kept so that such text still scans as its UTF-8 form reads.

namespace {

// Each PCRE2 object is owned from the call that makes it: a deleter per type, no frees by hand.
template<typename T> struct Pcre2Deleter;
template<> struct Pcre2Deleter<pcre2_code_16> {
    void operator()(pcre2_code_16 *code) const { pcre2_code_free_16(code); }
};
template<> struct Pcre2Deleter<pcre2_code_8> {
    void operator()(pcre2_code_8 *code) const { pcre2_code_free_8(code); }
};
template<> struct Pcre2Deleter<pcre2_compile_context_16> {
    void operator()(pcre2_compile_context_16 *context) const { pcre2_compile_context_free_16(context); }
};
template<> struct Pcre2Deleter<pcre2_compile_context_8> {
    void operator()(pcre2_compile_context_8 *context) const { pcre2_compile_context_free_8(context); }
};
template<> struct Pcre2Deleter<pcre2_match_data_16> {
    void operator()(pcre2_match_data_16 *data) const { pcre2_match_data_free_16(data); }
};
template<> struct Pcre2Deleter<pcre2_match_data_8> {
    void operator()(pcre2_match_data_8 *data) const { pcre2_match_data_free_8(data); }
};
template<typename T> using Pcre2Ptr = std::unique_ptr<T, Pcre2Deleter<T>>;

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
        const Pcre2Ptr<pcre2_compile_context_16> context(pcre2_compile_context_create_16(nullptr));
        pcre2_set_newline_16(context.get(), PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        m_wide.reset(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(characters.utf16()), PCRE2_SIZE(characters.size()),
                                      PCRE2_UTF | PCRE2_DOTALL, &error, &errorOffset, context.get()));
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

    // Compiles the 8-bit code on first use; false when the library refuses it. A scan calls this
    // once before its first match, so that the matching loop holds no compile.
    bool prepareNarrow()
    {
        if (!m_narrowTried) {
            m_narrowTried = true;
            const Pcre2Ptr<pcre2_compile_context_8> context(pcre2_compile_context_create_8(nullptr));
            pcre2_set_newline_8(context.get(), PCRE2_NEWLINE_ANY);
            int error = 0;
            PCRE2_SIZE errorOffset = 0;
            m_narrow.reset(pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(m_utf8.constData()), PCRE2_SIZE(m_utf8.size()),
                                           PCRE2_UTF | PCRE2_DOTALL, &error, &errorOffset, context.get()));
            if (m_narrow) {
                pcre2_jit_compile_8(m_narrow.get(), PCRE2_JIT_COMPLETE);
                m_narrowJit = hasJitCode8(m_narrow.get());
            }
        }
        return m_narrow != nullptr;
    }
    pcre2_code_8 *narrow() const { return m_narrow.get(); }
    bool narrowJit() const { return m_narrowJit; }

private:
    QByteArray m_utf8;
    Pcre2Ptr<pcre2_code_16> m_wide;
    Pcre2Ptr<pcre2_code_8> m_narrow;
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
void afterJitMatch() { }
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
            const char32_t c =
                ((b & 0x07) << 18) | ((in[i + 1] & 0x3F) << 12) | ((in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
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
    bool wide = true;     // scanning the text's UTF-16; else its UTF-8
    QString text;         // the subject when wide (shared with the caller's text, not copied)
    QByteArray utf8;      // the subject otherwise
    QString decodedGroup; // the group last read from the UTF-8 subject
    Pcre2Ptr<pcre2_match_data_16> match16;
    Pcre2Ptr<pcre2_match_data_8> match8;
    PCRE2_SIZE offset = 0;
    bool done = false;
    int count = 0; // return code of the last match: highest group that took part + 1
    // The match data's offsets, fixed for its life: taken once, not once per group of every match.
    const PCRE2_SIZE *ovector = nullptr;

    // The subject's validity is settled once in the constructor; the library must not check it
    // (a check of the whole rest at every attempt makes a scan quadratic).
    int matchWide()
    {
        pcre2_code_16 *c = code->wide();
        const auto *subject = reinterpret_cast<PCRE2_SPTR16>(text.utf16());
        const auto length = PCRE2_SIZE(text.size());
        const uint32_t options = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;
        int rc = code->wideJit()
                     ? pcre2_jit_match_16(c, subject, length, offset, PCRE2_NOTEMPTY, match16.get(), nullptr)
                     : pcre2_match_16(c, subject, length, offset, options, match16.get(), nullptr);
        afterJitMatch();
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            // The JIT's stack is smaller than the interpreter's limits: let the interpreter decide.
            rc = pcre2_match_16(c, subject, length, offset, options | PCRE2_NO_JIT, match16.get(), nullptr);
        }
        return rc;
    }

    int matchNarrow()
    {
        pcre2_code_8 *c = code->narrow();
        const auto *subject = reinterpret_cast<PCRE2_SPTR8>(utf8.constData());
        const auto length = PCRE2_SIZE(utf8.size());
        const uint32_t options = PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK;
        int rc = code->narrowJit()
                     ? pcre2_jit_match_8(c, subject, length, offset, PCRE2_NOTEMPTY, match8.get(), nullptr)
                     : pcre2_match_8(c, subject, length, offset, options, match8.get(), nullptr);
        afterJitMatch();
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
            rc = pcre2_match_8(c, subject, length, offset, options | PCRE2_NO_JIT, match8.get(), nullptr);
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
        d->match16.reset(pcre2_match_data_create_from_pattern_16(d->code->wide(), nullptr));
        if (d->match16)
            d->ovector = pcre2_get_ovector_pointer_16(d->match16.get());
        return;
    }
    if (!d->code->prepareNarrow()) {
        d->done = true;
        return;
    }
    // Text with a lone surrogate, never a page (see above). QString::toUtf8 always gives valid
    // UTF-8 (a lone surrogate becomes "?").
    d->utf8 = text.toUtf8();
    d->match8.reset(pcre2_match_data_create_from_pattern_8(d->code->narrow(), nullptr));
    if (d->match8)
        d->ovector = pcre2_get_ovector_pointer_8(d->match8.get());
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
    d->offset = d->ovector[1];
    return true;
}

QString PatternScan::group(int k) const { return groupView(k).toString(); }

QStringView PatternScan::groupView(int k) const
{
    if (k < 1 || k >= d->count)
        return {};
    const PCRE2_SIZE start = d->ovector[2 * k];
    const PCRE2_SIZE end = d->ovector[2 * k + 1];
    if (start == PCRE2_UNSET || end < start)
        return {};
    if (d->wide)
        return QStringView(d->text).sliced(qsizetype(start), qsizetype(end - start));
    d->decodedGroup = fromValidUtf8(d->utf8.constData() + start, qsizetype(end - start));
    return d->decodedGroup;
}

int PatternScan::groupCount() const { return d->code ? d->code->groups() : 0; }

} // namespace site
