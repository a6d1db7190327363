/*
 * Carries a browser sign-in from its start to the token exchange. Beginning one writes a verifier,
 * a state and the start time to the pending file, and the page's URL gets only the verifier's hash
 * and the state. The callback is then checked against that file, which yields the code together
 * with the verifier, and both are posted for a device token. The file is the one piece of shared
 * state: a second beginning replaces it, so the callback of the earlier page no longer matches.
 */
#include "backend/auth_coordinator.h"

#include "base/files.h"
#include "platform/url_opener.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrlQuery>

#include <array>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // 2001-01-01T00:00:00Z, the reference date of the file's "startedAt".
    constexpr qint64 referenceDateMSecs = 978'307'200'000;
    // Further than this from the reference date is no time a sign-in started at (and would not fit
    // the conversion to milliseconds).
    constexpr double maximumSeconds = 1e12;

    // Draws the full 32 bytes (8 words of 4) whatever the count, then copies the first `count` of
    // them. The count may be 32 at most; the callers ask for 32 and 16.
    QByteArray secureRandomBytes(qsizetype count)
    {
        std::array<quint32, 8> words {};
        Q_ASSERT(count <= qsizetype(sizeof words));
        QRandomGenerator::system()->fillRange(words.data(), words.size());
        QByteArray bytes(count, Qt::Uninitialized);
        std::memcpy(bytes.data(), words.data(), size_t(count));
        return bytes;
    }

    // The query items of a URL in order, names and values percent-decoded; an item without "="
    // has no value. A URL without query, or one that does not parse, gives none.
    QList<QueryItem> queryItems(const QUrl& url)
    {
        QList<QueryItem> items;
        if (!url.isValid() || !url.hasQuery())
            return items;
        // Split while still encoded, decode afterwards: an escaped separator inside a value must
        // not cut it. "code=a%26b&state=x" gives code "a&b" and state "x".
        const QString query = url.query(QUrl::FullyEncoded);
        if (query.isEmpty())
            return items;
        const auto decode = [](QStringView text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        for (const QStringView part : QStringView(query).split(u'&')) {
            // Only the first "=" separates, so "code=ab==" keeps the value "ab==". "state=" has an
            // empty value, "state" has none.
            const qsizetype equals = part.indexOf(u'=');
            if (equals < 0)
                items.append(QueryItem { decode(part), std::nullopt });
            else
                items.append(QueryItem { decode(part.left(equals)), decode(part.mid(equals + 1)) });
        }
        return items;
    }

    // Stops at the first item of that name, even one without a value: "state&state=b" gives
    // nothing, not "b". The result does not tell a missing item from one without a value.
    std::optional<QString> firstValue(const QList<QueryItem>& items, QStringView name)
    {
        for (const QueryItem& item : items) {
            if (item.name == name)
                return item.value;
        }
        return std::nullopt;
    }

} // namespace

PendingAuth PendingAuth::fromJson(const JsonReader& r)
{
    PendingAuth pending;
    pending.verifier = r.string(u"verifier");
    pending.state = r.string(u"state");
    const JsonReader started = r.at(u"startedAt");
    const double seconds = started.number();
    // The range check has to come before the conversion below, which relies on fail not returning:
    // rounding a NaN or a huge number to an integer has no defined result.
    if (!std::isfinite(seconds) || std::abs(seconds) > maximumSeconds)
        started.fail(u"not a time"_s);
    // Rounds to the nearest millisecond, since the fraction is rarely exact in binary. 1.5 becomes
    // 978307200000 + 1500 = 978307201500.
    pending.startedAt = QDateTime::fromMSecsSinceEpoch(referenceDateMSecs + std::llround(seconds * 1000.0), Qt::UTC);
    return pending;
}

QJsonObject PendingAuth::toJson() const
{
    // The inverse of the reading above: 1500 ms after the reference date is written as 1.5, and a
    // time before it as a negative number.
    const double seconds = double(startedAt.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
    return QJsonObject { { u"verifier"_s, verifier }, { u"state"_s, state }, { u"startedAt"_s, seconds } };
}

// Six bits go into each character, so 32 bytes (256 bits) give 43 characters and 16 bytes give 22.
// The alphabet has no "+", "/" or "=", so the text needs no escaping in a query.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

PendingAuth makePendingAuth(const Clock& clock)
{
    PendingAuth pending;
    // The state travels in the page's URL, the verifier does not; they come from separate draws,
    // so that one tells nothing about the other.
    pending.verifier = base64url(secureRandomBytes(32));
    pending.state = base64url(secureRandomBytes(16));
    pending.startedAt = clock.now();
    return pending;
}

// Hashes the verifier's text, its 43 characters, and not the 32 bytes it was made from; the other
// side has to do the same for the two to match.
QString codeChallenge(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

const char* AuthError::what() const noexcept
{
    switch (m_value) {
    case Case::stateMismatch:
        return "sign-in: state mismatch";
    case Case::expired:
        return "sign-in: expired";
    case Case::noPendingSignIn:
        break;
    }
    return "sign-in: no pending sign-in";
}

PendingAuthWriteError::PendingAuthWriteError(const QString& reason)
    : std::runtime_error((u"cannot write the pending sign-in: "_s + reason).toStdString())
{
}

AuthCoordinator::AuthCoordinator(QString pendingURL, const Clock& clock)
    : m_pendingURL(std::move(pendingURL))
    , m_clock(&clock)
{
}

AuthCoordinator::Begun AuthCoordinator::beginSignIn() const
{
    // The file is written before anything is returned, so a caller never holds query items whose
    // callback could not be checked.
    const PendingAuth pending = makePendingAuth(*m_clock);
    // The verifier is in clear in this file: owner-only, in an owner-only folder.
    if (const auto error = writeFileAtomically(m_pendingURL, toJsonBytes(pending.toJson())))
        throw PendingAuthWriteError(*error);
    return Begun { pending,
        { QueryItem { u"challenge"_s, codeChallenge(pending.verifier) }, QueryItem { u"state"_s, pending.state } } };
}

QUrl AuthCoordinator::signInURL(const QUrl& siteURL) const
{
    const Begun begun = beginSignIn();
    QUrl url = siteURL;
    // The path is read encoded and set back in tolerant mode, so escapes already in the site URL
    // are not encoded a second time. An empty path becomes "/desktop/auth", "/app" becomes
    // "/app/desktop/auth".
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + u"desktop/auth"_s, QUrl::TolerantMode);
    QUrlQuery query;
    for (const QueryItem& item : begun.queryItems)
        query.addQueryItem(item.name, item.value.value_or(QString()));
    url.setQuery(query);
    // By now the pending file has been written and has replaced any earlier one.
    if (!url.isValid())
        throw AuthError::noPendingSignIn();
    return url;
}

SignInCode AuthCoordinator::completeSignIn(const QUrl& callbackURL) const
{
    const std::optional<QByteArray> bytes = readFile(m_pendingURL);
    if (!bytes)
        throw AuthError::noPendingSignIn();
    PendingAuth pending;
    try {
        pending = PendingAuth::fromJson(JsonReader::parse(*bytes));
    } catch (const DecodingError&) {
        throw AuthError::noPendingSignIn();
    }

    const qint64 age = m_clock->now().toMSecsSinceEpoch() - pending.startedAt.toMSecsSinceEpoch();
    // The limit itself is too old: 599999 ms still passes, 600000 ms does not.
    if (age >= lifetimeMilliseconds) {
        QFile::remove(m_pendingURL);
        throw AuthError::expired();
    }

    const QList<QueryItem> items = queryItems(callbackURL);
    const std::optional<QString> code = firstValue(items, u"code");
    // The first "state" item decides, compared exactly; no item and an item without value both fail.
    const std::optional<QString> state = firstValue(items, u"state");
    // Checked before the code, so a callback that belongs to another sign-in is reported as a
    // mismatch whether or not it carries a code. The file stays, and the right callback can still
    // complete.
    if (!state || *state != pending.state)
        throw AuthError::stateMismatch();
    if (!code)
        throw AuthError::noPendingSignIn();

    // Makes the sign-in single use: once the file is gone, the same callback finds no pending
    // sign-in. The verifier then exists only in the returned value, so a failed exchange that
    // loses it means signing in anew.
    QFile::remove(m_pendingURL);
    return SignInCode { *code, pending.verifier };
}

bool openSignInPage(const AuthCoordinator& auth, const QUrl& siteURL, UrlOpener& opener)
{
    // The URL is formed before the opener is called, so when forming it throws, no page is opened.
    return opener.open(auth.signInURL(siteURL));
}

QJsonObject DesktopTokenRequest::toJson() const
{
    return QJsonObject { { u"code"_s, code }, { u"verifier"_s, verifier }, { u"label"_s, label } };
}

// The code and the label are taken by value because the coroutine can outlive the caller's
// arguments. `api` is only a pointer and has to stay alive until the task has finished.
QCoro::Task<DesktopTokenResponse> exchangeSignInCode(APIClient* api, SignInCode code, QString label)
{
    const DesktopTokenRequest body { code.code, code.verifier, label };
    co_return co_await api->post<DesktopTokenResponse>(u"v1/desktop/token"_s, body);
}

} // namespace bl
