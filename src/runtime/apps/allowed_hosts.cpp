/*
 * Judges the entries of a manifest's allowedHosts by their spelling alone; no name is looked up.
 * isHostOrAddress takes bracketed text only as IPv6 and tries other text as IPv6 first, then as a
 * name. allowedHostsRefusal stops at the first entry that fails and quotes it through shownText.
 */
#include "runtime/apps/allowed_hosts.h"

#include "runtime/apps/app_folder.h"

#include <QHostAddress>

#include <algorithm>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    constexpr qsizetype kMaxLabel = 63;
    constexpr qsizetype kMaxName = 253;

    // Plain ASCII ranges, because QChar's own isDigit and isLetter also accept other scripts.
    bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
    bool isLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
    bool isLabelCharacter(QChar c) { return isLetter(c) || isDigit(c) || c == u'-' || c == u'_'; }

    bool isIPv6(QStringView text)
    {
        // "fe80::1%eth0" splits into the address "fe80::1" and the zone "eth0"; a "%" with nothing
        // after it is refused.
        const qsizetype percent = text.indexOf(u'%');
        const QStringView address = percent < 0 ? text : text.left(percent);
        if (percent >= 0) {
            const QStringView zone = text.mid(percent + 1);
            if (zone.isEmpty() || !std::ranges::all_of(zone, isLabelCharacter))
                return false;
        }
        // QHostAddress forgives blanks around the address; only its own characters pass here.
        const auto addressCharacter = [](QChar c) { return isHexDigit(c) || c == u':' || c == u'.'; };
        if (!address.contains(u':') || !std::ranges::all_of(address, addressCharacter))
            return false;
        QHostAddress parsed;
        return parsed.setAddress(address.toString()) && parsed.protocol() == QAbstractSocket::IPv6Protocol;
    }

    bool isName(QStringView text)
    {
        // Only one final dot is dropped: "example.com." passes, while "example.com.." leaves an
        // empty label and fails.
        if (text.endsWith(u'.'))
            text.chop(1);
        if (text.isEmpty() || text.size() > kMaxName)
            return false;
        return std::ranges::all_of(text.split(u'.'), [](QStringView label) {
            return !label.isEmpty() && label.size() <= kMaxLabel && std::ranges::all_of(label, isLabelCharacter);
        });
    }

} // namespace

bool isHostOrAddress(QStringView host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        return isIPv6(host.mid(1, host.size() - 2));
    return isIPv6(host) || isName(host);
}

std::optional<QString> allowedHostsRefusal(const QStringList& hosts)
{
    for (const QString& host : hosts) {
        if (!isHostOrAddress(host))
            return u"manifest.json has \""_s + shownText(host)
                + u"\" in \"allowedHosts\", which is not a host name or IP address."_s;
    }
    return std::nullopt;
}

} // namespace bl
