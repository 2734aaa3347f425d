#pragma once
// The text a GET that libcurl could not complete fails with, in the user's language.
#include <QString>

namespace site {

// libcurl's text for the result code, then, after ": ", the detail of its error buffer when
// that says more: "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9 after 0 ms:
// Couldn't connect to server". Where a translation of the program is installed, the text and
// the detail's familiar forms are given in its language; otherwise they are libcurl's English,
// byte for byte.
QString clientErrorText(int curlCode, const char *errorBuffer);

} // namespace site
