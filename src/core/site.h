#pragma once
// Everything that touches the novel site: the base address here, and through the headers below
// the one HTTP client and its response buffers (site_http.h), the form encoding of a keyword
// and cutting text between markers (site_cuts.h), the pattern scan (site_scan.h). No GUI code:
// the forms call this layer.
#include "site_cuts.h"
#include "site_http.h"
#include "site_scan.h"

#include <QString>
#include <optional>

namespace site {

// "http://127.0.0.1:8930": the demo site's default address.
QString defaultBaseAddress();

// Validates a site base address: http or https, a host, no path, query or fragment; one trailing
// slash is dropped. Returns the address to use, or nothing with *error set to a clear message.
std::optional<QString> normaliseBaseAddress(const QString &address, QString *error);

} // namespace site
