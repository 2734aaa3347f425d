// GBK decoding against ICU's GB18030 converter, called directly, on pages of every kind of bytes
// (the pages the decoding benchmark times): ASCII, Chinese, four-byte codes, invalid bytes and
// random bytes, whole and in pieces.
#include "gbk_page_kinds.h"
#include "platform/codepage.h"

#include <QString>
#include <gtest/gtest.h>
#include <random>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <vector>

namespace {

// Code page 936 reads each byte of a sequence that is no character afresh: an ASCII byte as
// itself, 0x80 as the euro sign, any other as one U+FFFD. ICU replaces such a sequence (a lead
// byte and what it swallowed) as one; this callback gives code page 936's reading of its bytes.
// A well-formed four-byte code that maps to nothing stays one U+FFFD, as ICU has it.
void readAsCodePage936(const void *, UConverterToUnicodeArgs *args, const char *bytes, int32_t length,
                       UConverterCallbackReason reason, UErrorCode *error)
{
    if (reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR && reason != UCNV_UNASSIGNED)
        return;
    *error = U_ZERO_ERROR;
    std::vector<UChar> units;
    if (reason == UCNV_UNASSIGNED) {
        units.push_back(0xFFFD);
    } else {
        for (int32_t k = 0; k < length; ++k) {
            const auto b = uchar(bytes[k]);
            units.push_back(b < 0x80 ? UChar(b) : b == 0x80 ? UChar(0x20AC) : UChar(0xFFFD));
        }
    }
    ucnv_cbToUWriteUChars(args, units.data(), int32_t(units.size()), 0, error);
}

QString decodedByIcu(QByteArrayView bytes)
{
    UErrorCode error = U_ZERO_ERROR;
    UConverter *converter = ucnv_open("gb18030", &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    if (U_FAILURE(error))
        return {};
    ucnv_setToUCallBack(converter, readAsCodePage936, nullptr, nullptr, nullptr, &error);
    std::vector<UChar> out(size_t(bytes.size()) * 2 + 16);
    const int32_t units =
        ucnv_toUChars(converter, out.data(), int32_t(out.size()), bytes.data(), int32_t(bytes.size()), &error);
    ucnv_close(converter);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    return QString(reinterpret_cast<const QChar *>(out.data()), units);
}

// Where two texts first differ, with a few units from there, for the failure message.
std::string firstDifference(const QString &ours, const QString &icu)
{
    qsizetype at = 0;
    while (at < ours.size() && at < icu.size() && ours[at] == icu[at])
        ++at;
    const auto units = [at](const QString &text) {
        std::string shown;
        for (qsizetype k = at; k < text.size() && k < at + 8; ++k)
            shown += QString::asprintf(" %04X", text[k].unicode()).toStdString();
        return shown;
    };
    return "at unit " + std::to_string(at) + ": ours" + units(ours) + ", ICU" + units(icu);
}

} // namespace

TEST(DecodingAgainstIcu, TheConverterItselfReadsAsCodePage936)
{
    // The callback above is what makes the two agree on bytes that are no character: check it
    // against the cases code page 936 fixes, so that the comparison below compares something.
    EXPECT_EQ(decodedByIcu("a\x80"
                           "b"),
              QString::fromUtf8("a€b"));
    EXPECT_EQ(decodedByIcu("\x81\xFF"), QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD"));
    EXPECT_EQ(decodedByIcu("\x81\x30"), QString::fromUtf8("\xEF\xBF\xBD"
                                                          "0"));
    EXPECT_EQ(decodedByIcu("\x84\x31\xA5\x30"), QString::fromUtf8("\xEF\xBF\xBD"));
    EXPECT_EQ(decodedByIcu("\xC4\xE3\x81\x30\x81\x30"), QString::fromUtf8("你\xC2\x80"));
}

TEST(DecodingAgainstIcu, EveryKindOfPageReadsAsIcuReadsIt)
{
    for (const gbkpages::Kind kind : gbkpages::allKinds) {
        const QByteArray page = gbkpages::page(kind, gbkpages::fiveMegabytes);
        const QString ours = codepage::fromAnsi(page);
        const QString icu = decodedByIcu(page);
        EXPECT_TRUE(ours == icu) << gbkpages::name(kind) << ": " << firstDifference(ours, icu);
    }
}

TEST(DecodingAgainstIcu, EveryKindOfPageReadsTheSameInPieces)
{
    std::mt19937 random(31);
    for (const gbkpages::Kind kind : gbkpages::allKinds) {
        const QByteArray page = gbkpages::page(kind, 256 * 1024);
        QString text;
        qsizetype decoded = 0;
        for (qsizetype end = 0; end <= page.size(); end += std::uniform_int_distribution<int>(1, 40)(random))
            decoded += codepage::appendFromAnsi(text, QByteArrayView(page).first(end).sliced(decoded), false);
        codepage::appendFromAnsi(text, QByteArrayView(page).sliced(decoded), true);
        const QString icu = decodedByIcu(page);
        EXPECT_TRUE(text == icu) << gbkpages::name(kind) << ": " << firstDifference(text, icu);
    }
}
