#pragma once
// What the fuzz targets share: a property check that makes the input a finding, and text for
// its message.
#include "targets.h"

#include <QString>

namespace fuzz {

// Throws the finding: what of target does not hold.
[[noreturn]] void fail(const char *target, const QString &what);

// The message is built only when the property fails.
#define FUZZ_CHECK(condition, message)                                                                                 \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fail(__func__, (message));                                                                                 \
    } while (false)

// Text for a message: control and non-ASCII characters as \uXXXX, cut to a readable length.
QString shown(const QString &text);

} // namespace fuzz
