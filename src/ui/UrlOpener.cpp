/*
 * Sorts an address into web, program or refused and acts on the result: Open hands web addresses
 * to the desktop and "qvox:" ones to the stored handler. ClassifyUrl and Open both build the QUrl
 * through ParseWebUrl, so what is opened is parsed just as it was when checked.
 */
#include "ui/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

#include "foundation/text/Str.h"

namespace {
bool HasBlankOrControl(std::string_view text) {
    // Read as unsigned, UTF-8 bytes from 0x80 up pass; as negative chars they would count as
    // control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return true;
    return false;
}

QUrl ParseWebUrl(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return QUrl();
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return QUrl();
    return parsed;
}
}  // namespace

UrlKind ClassifyUrl(std::string_view url) {
    if (url.empty() || HasBlankOrControl(url)) return UrlKind::Refused;
    if (StartsWithNoCase(url, "qvox:")) return UrlKind::Program;
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return UrlKind::Refused;
    return ParseWebUrl(url).isValid() ? UrlKind::Web : UrlKind::Refused;
}

CUrlOpener::CUrlOpener(ProgramLinkHandler programLinks) : programLinks_(std::move(programLinks)) {}

bool CUrlOpener::Open(std::string_view url) const {
    switch (ClassifyUrl(url)) {
        case UrlKind::Web: return QDesktopServices::openUrl(ParseWebUrl(url));
        case UrlKind::Program: return programLinks_ && programLinks_(url);
        case UrlKind::Refused: break;
    }
    return false;
}
