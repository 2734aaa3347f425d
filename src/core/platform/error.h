#pragma once
// The one error type of the program: a handler that fails throws it, and the guard around every
// signal connection shows its message in a message box.
#include <QString>
#include <stdexcept>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

// The user ended a command while it waited for the site (Esc during a GET): the command ends as a
// failure ends it, and nothing is shown. Not an Error, so that no handler takes it for a failure
// it can answer (the search's second request).
class Cancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled by the user"; }
};

// "'TEXT' is not a valid integer value"
[[noreturn]] void throwNotAnInteger(const QString &text);
// "'TEXT' is not a valid floating point value"
[[noreturn]] void throwNotAFloat(const QString &text);

// Text to a signed 32-bit integer, as the program converts the counters it keeps as text:
// leading blanks, an optional sign and decimal digits in range; otherwise the conversion error.
int strToInt(const QString &text);

} // namespace platform
