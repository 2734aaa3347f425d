/*
 * Fills a page with pseudo-random bytes of one kind, appending a character or code at a time until
 * the size is reached, and gives each kind a printable name.
 */
#include "gbk_page_kinds.h"

#include <random>

namespace gbkpages {

const char *name(Kind kind)
{
    switch (kind) {
    case Kind::Ascii:
        return "ascii";
    case Kind::Chinese:
        return "chinese";
    case Kind::FourByte:
        return "fourbyte";
    case Kind::Invalid:
        return "invalid";
    case Kind::Random:
        return "random";
    }
    return "?";
}

QByteArray page(Kind kind, qsizetype size)
{
    // A fixed seed, and a generator local to the call, so that earlier calls do not change the
    // bytes.
    std::mt19937 random(5);
    const auto byteIn = [&random](int low, int high) {
        return char(std::uniform_int_distribution<int>(low, high)(random));
    };
    QByteArray bytes;
    // The longest code overshoots size by three bytes at most.
    bytes.reserve(size + 4);
    while (bytes.size() < size) {
        switch (kind) {
        case Kind::Ascii:
            bytes += byteIn(0x20, 0x7E);
            break;
        case Kind::Chinese:
            bytes += byteIn(0xB0, 0xF7);
            bytes += byteIn(0xA1, 0xFE);
            break;
        case Kind::FourByte:
            bytes += random() % 2 ? byteIn(0x81, 0x84) : byteIn(0x90, 0xE3);
            bytes += byteIn(0x30, 0x39);
            bytes += byteIn(0x81, 0xFE);
            bytes += byteIn(0x30, 0x39);
            break;
        case Kind::Invalid:
            bytes += byteIn(0x81, 0xFF);
            bytes += byteIn(0x00, 0x2F);
            break;
        case Kind::Random:
            bytes += byteIn(0x00, 0xFF);
            break;
        }
    }
    // The cut may split the last character: a Chinese page of 5 bytes is built as 6 and ends in a
    // lone lead byte.
    bytes.truncate(size);
    return bytes;
}

} // namespace gbkpages
