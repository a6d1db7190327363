#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace bl {

// True for a host name or an IP address, the only things allowedHosts may hold. A name has labels
// of letters, digits, "-" and "_", each 1 to 63 long, at most 253 characters in all, and may end in
// a dot; IPv4 addresses are among them, and so are names of digits alone, which the run's proxy
// and fence judge by the address they lead to. An IPv6 address may stand in brackets and carry a
// zone. A path, a socket name, a URL, a port, blanks and the empty text are none of these.
bool isHostOrAddress(QStringView host);

// The reason a manifest's allowedHosts is refused, naming its first entry that is no host; none
// when every entry is one.
std::optional<QString> allowedHostsRefusal(const QStringList& hosts);

} // namespace bl
