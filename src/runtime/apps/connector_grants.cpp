/*
 * Works out the access an app's manifest asks for, writes it as one line of text, reads such a
 * line back and words what is new for the user. requiredGrants fills the sets, covers and
 * additionPhrases compare them with older ones, and consentSentence joins the resulting phrases.
 * Sets have no fixed order, so their items are sorted before they are written or shown, and equal
 * grants give equal text.
 */
#include "runtime/apps/connector_grants.h"

#include <algorithm>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    // Code point order, so texts beyond the Basic Multilingual Plane sort as the stored form says.
    bool codePointLess(const QString& a, const QString& b)
    {
        // QString compares UTF-16 units, which would put U+1F600 (stored as D83D DE00) before
        // U+FF5E; by code point it comes after.
        const QList<uint> ua = a.toUcs4();
        const QList<uint> ub = b.toUcs4();
        return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
    }

    QStringList sorted(QStringList items)
    {
        std::sort(items.begin(), items.end(), codePointLess);
        return items;
    }

    QStringList sorted(const QSet<QString>& set) { return sorted(QStringList(set.begin(), set.end())); }

    // The result follows the set's arbitrary order; callers sort it before joining.
    QStringList missingFrom(const QSet<QString>& wanted, const QSet<QString>& held)
    {
        QStringList out;
        for (const QString& item : wanted)
            if (!held.contains(item))
                out.append(item);
        return out;
    }

    QSet<QString> partAfter(const QStringList& pieces, QStringView prefix)
    {
        for (const QString& piece : pieces) {
            if (!piece.startsWith(prefix))
                continue;
            // Skipping empty parts makes a bare "hosts:" an empty set instead of a set holding one
            // empty text. A prefix that no piece has gives an empty set too.
            const QStringList parts = piece.mid(prefix.size()).split(u',', Qt::SkipEmptyParts);
            return QSet<QString>(parts.begin(), parts.end());
        }
        return {};
    }

    // A text outside the credential table has no friendly name and is shown as it stands.
    QString credentialConsentName(const QString& raw)
    {
        if (const auto credential = fromRawValue<HostCredential>(raw))
            return consentName(*credential);
        return raw;
    }

} // namespace

QString ConnectorGrants::serialized() const
{
    return u"g1|hosts:"_s + sorted(hosts).join(u',') + u"|cred:"_s + sorted(hostCredentials).join(u',') + u"|auth:"_s
        + sorted(secrets).join(u',');
}

bool ConnectorGrants::covers(const ConnectorGrants& other) const
{
    // Grants that ask for nothing are covered by any others, since a set contains the empty set.
    return hosts.contains(other.hosts) && hostCredentials.contains(other.hostCredentials)
        && secrets.contains(other.secrets);
}

// Only additions are worded: access that `older` had and these grants lack gives no phrase.
QStringList ConnectorGrants::additionPhrases(const ConnectorGrants& older) const
{
    QStringList phrases;
    if (const QStringList added = missingFrom(hosts, older.hosts); !added.isEmpty())
        phrases.append(u"reach "_s + sorted(added).join(u", "_s));
    if (const QStringList added = missingFrom(hostCredentials, older.hostCredentials); !added.isEmpty()) {
        QStringList names;
        for (const QString& raw : added)
            names.append(credentialConsentName(raw));
        // Sorted again because the order is that of the names shown, not of the raw texts.
        phrases.append(u"use "_s + sorted(names).join(u", "_s));
    }
    if (const QStringList added = missingFrom(secrets, older.secrets); !added.isEmpty())
        phrases.append(u"ask you for "_s + sorted(added).join(u", "_s));
    return phrases;
}

ConnectorGrants requiredGrants(const ConnectorManifest& manifest)
{
    ConnectorGrants grants;
    // Host names ignore case, so "API.example.com" and "api.example.com" are one grant and a
    // change of case asks for nothing new. Credential keys keep their case.
    for (const QString& host : manifest.allowedHosts)
        grants.hosts.insert(host.toLower());
    for (const HostCredential credential : manifest.knownHostCredentials())
        grants.hostCredentials.insert(rawValue(credential));
    for (const ConnectorAuthField& field : manifest.auth)
        grants.secrets.insert(field.key);
    return grants;
}

std::optional<ConnectorGrants> parseGrants(const QString& text)
{
    // Keeping empty parts gives even an empty text one piece, so first() below has an element.
    const QStringList pieces = text.split(u'|', Qt::KeepEmptyParts);
    if (pieces.first() != u"g1")
        return std::nullopt;
    return ConnectorGrants { partAfter(pieces, u"hosts:"), partAfter(pieces, u"cred:"), partAfter(pieces, u"auth:") };
}

QString joinedList(const QStringList& items)
{
    switch (items.size()) {
    case 0:
        return {};
    case 1:
        return items.first();
    case 2:
        return items[0] + u" and "_s + items[1];
    default:
        return items.sliced(0, items.size() - 1).join(u", "_s) + u", and "_s + items.last();
    }
}

QString consentSentence(const QStringList& phrases)
{
    const QString joined = joinedList(phrases);
    if (joined.isEmpty())
        return u"This app asks for more access than you enabled it with."_s;
    return u"This app now wants to "_s + joined + u". It will not run until you allow that."_s;
}

} // namespace bl
