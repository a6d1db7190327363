/*
 * Answers who the account's user is and handles sign-in. The user is drawn afresh from the seed on
 * each call and comes out the same, while codes and tokens come from the system's random
 * generator. issueCode stores a challenge under a new code, exchangeCode checks the code, its age
 * and the proof key, and issueToken then records the token in m_tokens, where isValidToken looks
 * it up.
 */
#include "devserver/dev_backend.h"

#include "devserver/dev_backend_support.h"
#include "devserver/seeded.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    const QStringList kTimezones
        = { u"Europe/Berlin"_s, u"America/New_York"_s, u"Europe/London"_s, u"Asia/Tokyo"_s, u"America/Los_Angeles"_s };

    constexpr qint64 kCodeLifetimeSeconds = 600;

    // Without padding, 32 bytes become 43 characters, the length isValidChallenge asks for.
    QString base64url(const QByteArray& bytes)
    {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

    QString randomSecret(const QString& prefix)
    {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
        return prefix + base64url(bytes);
    }

} // namespace

// --- Account.

QJsonObject DevBackend::user() const
{
    Seeded rng(m_seed, u"user");
    const QString name = rng.pick(people());
    // A braced list is evaluated from left to right, so these draws keep a fixed order. The
    // account was made between 400 and 800 days before the anchor.
    QJsonObject o { { u"id"_s, hexId(u"usr_"_s, rng.next()) },
        { u"email"_s, name.toLower().replace(u' ', u'.') + u"@example.com"_s }, { u"timezone"_s, rng.pick(kTimezones) },
        { u"preferredCurrency"_s, rng.pick(currencies()) },
        { u"createdAt"_s, isoTime(m_anchor.addDays(-(400 + rng.below(400))).addMSecs(-rng.below(86400000))) } };
    // Some accounts have no display name or picture: both are optional on the wire.
    if (rng.chance(0.8))
        o.insert(u"name"_s, name);
    if (rng.chance(0.5))
        o.insert(u"image"_s, u"https://avatars.example.com/"_s + o.value(u"id"_s).toString() + u".png"_s);
    return o;
}

QJsonObject DevBackend::me() const
{
    return QJsonObject { { u"user"_s, user() },
        { u"counts"_s, QJsonObject { { u"integrations"_s, m_integrations.size() }, { u"widgets"_s, qint64(0) } } } };
}

// --- Sign-in and tokens.

bool DevBackend::isValidChallenge(const QString& challenge)
{
    // An S256 challenge: base64url of 32 bytes, without padding.
    if (challenge.size() != 43)
        return false;
    // The ranges are spelled out because only ASCII letters and digits belong to the alphabet;
    // "+", "/" and "=" from plain base64 are refused.
    return std::all_of(challenge.begin(), challenge.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_';
    });
}

QString DevBackend::issueCode(const QString& challenge)
{
    const QString code = randomSecret(u"code_"_s);
    m_codes.insert(code, Code { challenge, now().addSecs(kCodeLifetimeSeconds) });
    return code;
}

QJsonObject DevBackend::exchangeCode(const QJsonObject& body)
{
    QString code;
    QString verifier;
    QString label;
    // Reading comes before the lookup, so a body that cannot be decoded does not spend the code.
    try {
        const JsonReader r(body, u"body"_s);
        code = r.string(u"code");
        verifier = r.string(u"verifier");
        label = r.string(u"label");
    } catch (const DecodingError& error) {
        throw badRequest(error);
    }
    // A code is spent by its first exchange, whether that succeeds or not.
    const auto found = m_codes.constFind(code);
    if (found == m_codes.cend())
        throw Problem(400, u"invalid_grant"_s, u"This sign-in code is unknown or was already used."_s);
    // Copied before the erase, which leaves the iterator unusable.
    const Code pending = *found;
    m_codes.erase(found);
    // The end is exclusive: a code exchanged exactly 600 seconds after its issue is already too
    // late.
    if (pending.expiresAt <= now())
        throw Problem(400, u"invalid_grant"_s, u"This sign-in code has expired."_s);
    // The client sent the hash first and now shows the text behind it, so hashing the verifier the
    // same way must give the stored challenge.
    const QString challenge = base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
    if (challenge != pending.challenge)
        throw Problem(400, u"invalid_grant"_s, u"The proof key does not match this sign-in."_s);
    return QJsonObject { { u"token"_s, issueToken(label) }, { u"user"_s, user() } };
}

QString DevBackend::issueToken(const QString& label)
{
    const QString token = randomSecret(u"blt_"_s);
    m_tokens.insert(token, label);
    return token;
}

// The caller picks the token here, so it can be known in advance. A token already held just gets
// the new label.
void DevBackend::acceptToken(const QString& token, const QString& label) { m_tokens.insert(token, label); }

} // namespace bl::dev
