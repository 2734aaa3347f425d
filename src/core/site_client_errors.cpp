/*
 * Turns a libcurl result code and its error buffer into one message for the user, translated where
 * possible. clientErrorText is the entry point: the code goes through codeText and a table of
 * known texts, the buffer through detailText and a table of sentence patterns, and the two results
 * are joined. Both tables hold the English wording, which serves both as the key for the
 * translation and as the text libcurl's own output is compared with. Wherever wording or
 * translation doesn't match, libcurl's text is passed on unchanged, so a message is never lost.
 * The only state kept between calls is the list of compiled patterns.
 */
#include "site_client_errors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <curl/curl.h>
#include <vector>

namespace site {

namespace {

// Must stay equal to the context literal repeated in every QT_TRANSLATE_NOOP below. The macro
// yields just the text at run time, and the extraction tool reads its arguments from the source,
// so this constant can't be used there. If the two differ, lookups find nothing and the English
// text appears.
constexpr const char *context = "site::ClientError";

// Gives back the English text itself when no translation is found, which detailText relies on to
// tell whether there is one.
QString translated(const char *text) { return QCoreApplication::translate(context, text); }

// Pairs a result code with the exact wording expected for it. A changed character in the wording
// makes the comparison in codeText fail and also detaches the entry from its existing translation.
struct CodeText {
    CURLcode code;
    const char *english; // curl_easy_strerror's text for the code, as libcurl 7.88 words it
};

// The codes an HTTP or HTTPS GET can end with. The others (FTP, LDAP, TFTP, RTSP, SSH, files)
// never come from the site client and keep libcurl's text.
constexpr CodeText codeTexts[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, QT_TRANSLATE_NOOP("site::ClientError", "Unsupported protocol")},
    {CURLE_FAILED_INIT, QT_TRANSLATE_NOOP("site::ClientError", "Failed initialization")},
    {CURLE_URL_MALFORMAT, QT_TRANSLATE_NOOP("site::ClientError", "URL using bad/illegal format or missing URL")},
    {CURLE_NOT_BUILT_IN,
     QT_TRANSLATE_NOOP("site::ClientError", "A requested feature, protocol or option was not found built-in in this "
                                            "libcurl due to a build-time decision.")},
    {CURLE_COULDNT_RESOLVE_PROXY, QT_TRANSLATE_NOOP("site::ClientError", "Couldn't resolve proxy name")},
    {CURLE_COULDNT_RESOLVE_HOST, QT_TRANSLATE_NOOP("site::ClientError", "Couldn't resolve host name")},
    {CURLE_COULDNT_CONNECT, QT_TRANSLATE_NOOP("site::ClientError", "Couldn't connect to server")},
    {CURLE_WEIRD_SERVER_REPLY, QT_TRANSLATE_NOOP("site::ClientError", "Weird server reply")},
    {CURLE_HTTP2, QT_TRANSLATE_NOOP("site::ClientError", "Error in the HTTP2 framing layer")},
    {CURLE_PARTIAL_FILE, QT_TRANSLATE_NOOP("site::ClientError", "Transferred a partial file")},
    {CURLE_HTTP_RETURNED_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "HTTP response code said error")},
    {CURLE_WRITE_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Failed writing received data to disk/application")},
    {CURLE_READ_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Failed to open/read local data from file/application")},
    {CURLE_OUT_OF_MEMORY, QT_TRANSLATE_NOOP("site::ClientError", "Out of memory")},
    {CURLE_OPERATION_TIMEDOUT, QT_TRANSLATE_NOOP("site::ClientError", "Timeout was reached")},
    {CURLE_RANGE_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Requested range was not delivered by the server")},
    {CURLE_SSL_CONNECT_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "SSL connect error")},
    {CURLE_BAD_DOWNLOAD_RESUME, QT_TRANSLATE_NOOP("site::ClientError", "Couldn't resume download")},
    {CURLE_FUNCTION_NOT_FOUND,
     QT_TRANSLATE_NOOP("site::ClientError", "A required function in the library was not found")},
    {CURLE_ABORTED_BY_CALLBACK,
     QT_TRANSLATE_NOOP("site::ClientError", "Operation was aborted by an application callback")},
    {CURLE_BAD_FUNCTION_ARGUMENT,
     QT_TRANSLATE_NOOP("site::ClientError", "A libcurl function was given a bad argument")},
    {CURLE_INTERFACE_FAILED, QT_TRANSLATE_NOOP("site::ClientError", "Failed binding local connection end")},
    {CURLE_TOO_MANY_REDIRECTS, QT_TRANSLATE_NOOP("site::ClientError", "Number of redirects hit maximum amount")},
    {CURLE_UNKNOWN_OPTION, QT_TRANSLATE_NOOP("site::ClientError", "An unknown option was passed in to libcurl")},
    {CURLE_SETOPT_OPTION_SYNTAX, QT_TRANSLATE_NOOP("site::ClientError", "Malformed option provided in a setopt")},
    {CURLE_GOT_NOTHING, QT_TRANSLATE_NOOP("site::ClientError", "Server returned nothing (no headers, no data)")},
    {CURLE_SSL_ENGINE_NOTFOUND, QT_TRANSLATE_NOOP("site::ClientError", "SSL crypto engine not found")},
    {CURLE_SSL_ENGINE_SETFAILED, QT_TRANSLATE_NOOP("site::ClientError", "Can not set SSL crypto engine as default")},
    {CURLE_SEND_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Failed sending data to the peer")},
    {CURLE_RECV_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Failure when receiving data from the peer")},
    {CURLE_SSL_CERTPROBLEM, QT_TRANSLATE_NOOP("site::ClientError", "Problem with the local SSL certificate")},
    {CURLE_SSL_CIPHER, QT_TRANSLATE_NOOP("site::ClientError", "Couldn't use specified SSL cipher")},
    {CURLE_PEER_FAILED_VERIFICATION,
     QT_TRANSLATE_NOOP("site::ClientError", "SSL peer certificate or SSH remote key was not OK")},
    {CURLE_BAD_CONTENT_ENCODING,
     QT_TRANSLATE_NOOP("site::ClientError", "Unrecognized or bad HTTP Content or Transfer-Encoding")},
    {CURLE_FILESIZE_EXCEEDED, QT_TRANSLATE_NOOP("site::ClientError", "Maximum file size exceeded")},
    {CURLE_USE_SSL_FAILED, QT_TRANSLATE_NOOP("site::ClientError", "Requested SSL level failed")},
    {CURLE_SEND_FAIL_REWIND,
     QT_TRANSLATE_NOOP("site::ClientError", "Send failed since rewinding of the data stream failed")},
    {CURLE_SSL_ENGINE_INITFAILED, QT_TRANSLATE_NOOP("site::ClientError", "Failed to initialise SSL crypto engine")},
    {CURLE_SSL_CACERT_BADFILE,
     QT_TRANSLATE_NOOP("site::ClientError", "Problem with the SSL CA cert (path? access rights?)")},
    {CURLE_SSL_SHUTDOWN_FAILED, QT_TRANSLATE_NOOP("site::ClientError", "Failed to shut down the SSL connection")},
    {CURLE_AGAIN, QT_TRANSLATE_NOOP("site::ClientError", "Socket not ready for send/recv")},
    {CURLE_SSL_CRL_BADFILE,
     QT_TRANSLATE_NOOP("site::ClientError", "Failed to load CRL file (path? access rights?, format?)")},
    {CURLE_SSL_ISSUER_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "Issuer check against peer certificate failed")},
    {CURLE_NO_CONNECTION_AVAILABLE, QT_TRANSLATE_NOOP("site::ClientError", "The max connection limit is reached")},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH,
     QT_TRANSLATE_NOOP("site::ClientError", "SSL public key does not match pinned public key")},
    {CURLE_SSL_INVALIDCERTSTATUS,
     QT_TRANSLATE_NOOP("site::ClientError", "SSL server certificate status verification FAILED")},
    {CURLE_HTTP2_STREAM, QT_TRANSLATE_NOOP("site::ClientError", "Stream error in the HTTP/2 framing layer")},
    {CURLE_RECURSIVE_API_CALL, QT_TRANSLATE_NOOP("site::ClientError", "API function called from within callback")},
    {CURLE_AUTH_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "An authentication function returned an error")},
    {CURLE_HTTP3, QT_TRANSLATE_NOOP("site::ClientError", "HTTP/3 error")},
    {CURLE_QUIC_CONNECT_ERROR, QT_TRANSLATE_NOOP("site::ClientError", "QUIC connection error")},
    {CURLE_PROXY, QT_TRANSLATE_NOOP("site::ClientError", "proxy handshake error")},
    {CURLE_SSL_CLIENTCERT, QT_TRANSLATE_NOOP("site::ClientError", "SSL Client Certificate required")},
    {CURLE_UNRECOVERABLE_POLL, QT_TRANSLATE_NOOP("site::ClientError", "Unrecoverable error in select/poll")},
};

// libcurl's text for a code, translated where the library words it as the table does (another
// version of the library may word it otherwise: its own text is shown then).
QString codeText(CURLcode code)
{
    // This string belongs to libcurl and is not freed here.
    const char *own = curl_easy_strerror(code);
    // A linear search is enough for a short table that is read only when a request has failed.
    for (const CodeText &entry : codeTexts) {
        // The code alone doesn't decide. If the library said "Could not connect to server" where
        // the table has "Couldn't connect to server", the library's wording would be returned
        // untranslated.
        if (entry.code == code)
            return qstrcmp(own, entry.english) == 0 ? translated(entry.english) : QString::fromUtf8(own);
    }
    // Reached for codes that have no entry in the table.
    return QString::fromUtf8(own);
}

// A text of libcurl's that ends a detail ("...: Couldn't connect to server"), translated when it
// is one of the table's.
QString libraryText(const QString &text)
{
    // Searches by wording, since the tail of a detail comes without a code. The whole text must
    // match, including case.
    for (const CodeText &entry : codeTexts) {
        // QLatin1String compares without building a QString for each entry, and suits the table
        // because its texts are plain ASCII.
        if (text == QLatin1String(entry.english))
            return translated(entry.english);
    }
    // Any other tail, such as a message from the system, is kept as it came.
    return text;
}

// The forms of the error buffer's detail that the site's failures give, as libcurl 7.88 words
// them; the groups are the form's %1, %2... A detail of another form stays as libcurl wrote it.
struct DetailForm {
    // Written without anchors, which detailText adds. The number of capture groups must equal the
    // number of placeholders in the English form, in the same order.
    const char *pattern;
    const char *english;
    // May be true only for a pattern with at least one group, because detailText then takes the
    // last captured value without checking that there is one.
    bool lastIsLibraryText; // the last group is one of the table's texts
};

constexpr DetailForm detailForms[] = {
    {R"(Failed to connect to (.+) port (\d+) after (\d+) ms: (.+))",
     QT_TRANSLATE_NOOP("site::ClientError", "Failed to connect to %1 port %2 after %3 ms: %4"), true},
    {R"(Connection timed out after (\d+) milliseconds)",
     QT_TRANSLATE_NOOP("site::ClientError", "Connection timed out after %1 milliseconds"), false},
    {R"(Resolving timed out after (\d+) milliseconds)",
     QT_TRANSLATE_NOOP("site::ClientError", "Resolving timed out after %1 milliseconds"), false},
    {R"(Operation timed out after (\d+) milliseconds with (\d+) out of (\d+) bytes received)",
     QT_TRANSLATE_NOOP("site::ClientError",
                       "Operation timed out after %1 milliseconds with %2 out of %3 bytes received"),
     false},
    {R"(Operation timed out after (\d+) milliseconds with (\d+) bytes received)",
     QT_TRANSLATE_NOOP("site::ClientError", "Operation timed out after %1 milliseconds with %2 bytes received"), false},
    {R"(Operation too slow\. Less than (\d+) bytes/sec transferred the last (\d+) seconds)",
     QT_TRANSLATE_NOOP("site::ClientError",
                       "Operation too slow. Less than %1 bytes/sec transferred the last %2 seconds"),
     false},
    {R"(transfer closed with (\d+) bytes remaining to read)",
     QT_TRANSLATE_NOOP("site::ClientError", "transfer closed with %1 bytes remaining to read"), false},
    {R"(transfer closed with outstanding read data remaining)",
     QT_TRANSLATE_NOOP("site::ClientError", "transfer closed with outstanding read data remaining"), false},
    {R"(end of response with (\d+) bytes missing)",
     QT_TRANSLATE_NOOP("site::ClientError", "end of response with %1 bytes missing"), false},
    {R"(Could not resolve host: (.+))", QT_TRANSLATE_NOOP("site::ClientError", "Could not resolve host: %1"), false},
    {R"(Could not resolve proxy: (.+))", QT_TRANSLATE_NOOP("site::ClientError", "Could not resolve proxy: %1"), false},
    {R"(Empty reply from server)", QT_TRANSLATE_NOOP("site::ClientError", "Empty reply from server"), false},
    {R"(Received HTTP/0\.9 when not allowed)",
     QT_TRANSLATE_NOOP("site::ClientError", "Received HTTP/0.9 when not allowed"), false},
    // The system's text after these is in the user's language already (the C library's).
    {R"(Recv failure: (.+))", QT_TRANSLATE_NOOP("site::ClientError", "Recv failure: %1"), false},
    {R"(Send failure: (.+))", QT_TRANSLATE_NOOP("site::ClientError", "Send failure: %1"), false},
};

// The form with %1, %2... replaced by the values in one pass (a value holding "%2" stays as it is).
QString filled(const QString &form, const QStringList &values)
{
    // Built up separately so that inserted values are never scanned for placeholders, as they
    // would be with chained arg() calls.
    QString text;
    for (qsizetype i = 0; i < form.size(); ++i) {
        // The length test comes first so that a "%" at the very end doesn't read past the form.
        // digitValue() gives -1 for a character that isn't a digit, and only one digit is read:
        // "%12" means value 1 followed by a "2".
        const int number = i + 1 < form.size() && form[i] == QLatin1Char('%') ? form[i + 1].digitValue() : -1;
        // "%0", or a number above the count of values, is not a placeholder here and is copied as
        // it stands.
        if (number >= 1 && number <= values.size()) {
            // Placeholders count from 1 and the list from 0. A translation may reorder or repeat
            // them, since each is looked up by its number.
            text += values[number - 1];
            // Skips the digit; the loop's own step skips the "%".
            ++i;
        } else {
            // A "%" that starts no placeholder also lands here, and the character after it is
            // handled in the next round.
            text += form[i];
        }
    }
    return text;
}

// Finds the form that the whole detail fits, takes the variable parts out of it and puts them into
// the translated form. The detail comes back unchanged when no form fits or the form has no
// translation.
QString detailText(const QString &detail)
{
    // Compiled once, on the first call, and reused afterwards.
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> compiled;
        // Keeps the table's order and leaves no entry out, because the index of a pattern is used
        // below to find its form.
        for (const DetailForm &form : detailForms)
            compiled.emplace_back(QRegularExpression::anchoredPattern(QString::fromLatin1(form.pattern)));
        return compiled;
    }();
    for (size_t i = 0; i < patterns.size(); ++i) {
        // Anchored, so extra text before or after a known sentence prevents a match instead of
        // being dropped. A dot doesn't match a line break, so a detail whose variable part spans
        // lines doesn't match either.
        const QRegularExpressionMatch match = patterns[i].match(detail);
        if (!match.hasMatch())
            continue;
        const DetailForm &form = detailForms[i];
        // Looked up on each call rather than stored with the patterns, so the translation
        // installed at that moment is used.
        const QString text = translated(form.english);
        // Untranslated, the detail stays exactly as libcurl wrote it.
        if (text == QLatin1String(form.english))
            return detail;
        // Entry 0 is the whole match; dropping it makes the first group values[0], which filled()
        // puts in for %1.
        QStringList values = match.capturedTexts().mid(1);
        if (form.lastIsLibraryText)
            values.last() = libraryText(values.last());
        return filled(text, values);
    }
    return detail;
}

} // namespace

// The detail is added only when it says more than the code's text. Both parts go into the joining
// form through a single arg() call, so a "%2" inside the first part is not taken for a
// placeholder.
QString clientErrorText(int curlCode, const char *errorBuffer)
{
    QString text = codeText(CURLcode(curlCode));
    // A null or blank buffer ends up as an empty string here, and the code's text is then returned
    // alone.
    const QString detail = QString::fromUtf8(errorBuffer).trimmed();
    // Compares with libcurl's own wording, not with text, which may already be translated;
    // otherwise the same sentence could appear twice, once in each language.
    if (detail.isEmpty() || detail == QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))))
        return text;
    // "%1: %2" in English; a language may join the two otherwise.
    return QCoreApplication::translate("site::ClientError", "%1: %2").arg(text, detailText(detail));
}

} // namespace site
