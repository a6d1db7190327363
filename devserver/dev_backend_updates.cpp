/*
 * Describes the release that the update feed offers. defaultRelease fills in a complete Release,
 * and latestManifest writes the published one, m_release, as JSON, or nothing when none is
 * published. Size and checksum are computed from the artifact, so they match the bytes served for
 * download.
 */
#include "devserver/dev_backend.h"

#include <QCryptographicHash>

#include <sys/utsname.h>

using namespace Qt::StringLiterals;

namespace bl::dev {

Release DevBackend::defaultRelease() const
{
    Release r;
    r.version = QStringLiteral(BL_VERSION);
    r.build = QByteArray(BL_BUILD).toLongLong();
    r.tag = u"v"_s + r.version;
    // Noon UTC on the day before the anchor, so the date follows the anchor and not the clock.
    r.publishedAt = QDateTime(m_anchor.date().addDays(-1), QTime(12, 0), Qt::UTC);
    // The platform of the machine the server runs on, as the updater names its own.
    utsname names {};
    r.platform = u"linux-"_s + (uname(&names) == 0 ? QString::fromLocal8Bit(names.machine) : u"x86_64"_s);
    r.minimumSystemVersion = u"0.0"_s;
    r.filename = u"Brightledger-"_s + r.version + u".tar.gz"_s;
    r.artifact
        = "Bright Ledger " + r.version.toUtf8() + " (" + QByteArray::number(r.build) + ") placeholder artifact\n";
    return r;
}

std::optional<QJsonObject> DevBackend::latestManifest() const
{
    if (!m_release)
        return std::nullopt;
    const Release& r = *m_release;
    QUrl download = m_base;
    // setPath takes the filename as plain text, so a character such as '#' in it is encoded rather
    // than starting a fragment.
    download.setPath(m_base.path() + u"downloads/"_s + r.filename);
    QJsonObject o { { u"version"_s, r.version }, { u"build"_s, r.build }, { u"tag"_s, r.tag },
        { u"publishedAt"_s, isoTime(r.publishedAt) }, { u"platform"_s, r.platform },
        { u"minimumSystemVersion"_s, r.minimumSystemVersion }, { u"filename"_s, r.filename },
        { u"url"_s, download.toString(QUrl::FullyEncoded) }, { u"size"_s, r.artifact.size() },
        { u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(r.artifact, QCryptographicHash::Sha256).toHex()) },
        { u"mandatory"_s, r.mandatory } };
    if (r.withNotes)
        o.insert(u"notes"_s, m_base.resolved(QUrl(u"releases/"_s + r.version)).toString());
    return o;
}

} // namespace bl::dev
