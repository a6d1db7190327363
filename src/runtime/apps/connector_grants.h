#pragma once

#include "runtime/apps/connector_manifest.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl {

// What an app may reach and use: hosts (lower-cased), host-credential texts and the keys of the
// credential fields the user fills in. Stored in the settings as the text `serialized()` writes.
struct ConnectorGrants {
    QSet<QString> hosts;
    QSet<QString> hostCredentials;
    QSet<QString> secrets;

    static ConnectorGrants none() { return {}; }

    // "g1|hosts:a,b|cred:…|auth:…", each set sorted by code point, no escaping.
    QString serialized() const;
    // True when every host, credential and key of `other` is held here too.
    bool covers(const ConnectorGrants& other) const;
    // What these grants hold beyond `older`, as up to three phrases: "reach …", "use …", "ask you for …".
    QStringList additionPhrases(const ConnectorGrants& older) const;

    bool operator==(const ConnectorGrants&) const = default;
};

ConnectorGrants requiredGrants(const ConnectorManifest& manifest);

// Reads a stored text; nothing when it is not in the g1 form. The text carries no escaping, so a
// host or key holding "," or "|" (or an empty one) does not come back as written: such an app
// counts as modified on every load, even right after it was allowed. A text in no g1 form at all
// is an approval from before grants existed and approves whatever the app asks for (see the
// loader); both are how stored approvals have always been read, so they stay.
std::optional<ConnectorGrants> parseGrants(const QString& text);

// The sentence that asks the user to allow an app's new access.
QString consentSentence(const QStringList& phrases);

// English list: "a", "a and b", "a, b, and c".
QString joinedList(const QStringList& items);

} // namespace bl
