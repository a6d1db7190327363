/*
 * Reads the feed's record of a build, writes it back as JSON and decides whether that build can
 * run on this system. Reading is strict about names and addresses, because version and filename
 * later become parts of a path in the downloads folder. The compatibility test compares the record
 * with what uname and glibc report, and lets a minimum version pass when it cannot be parsed.
 */
#include "updater/latest_manifest.h"

#include "core/records/semantic_version.h"

#include <QStringList>

#include <gnu/libc-version.h>
#include <sys/utsname.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    bool holdsPathCharacters(const QString& text)
    {
        // A NUL would cut the name short in system calls. The dots matter only as the whole text,
        // so "a..b" passes.
        return text.contains(u'/') || text.contains(u'\\') || text.contains(QChar(0)) || text == u"."_s
            || text == u".."_s;
    }

    QUrl readURL(const JsonReader& r)
    {
        const QUrl url(r.string(), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            r.fail(u"not an absolute URL"_s);
        return url;
    }

} // namespace

bool isSafeVersionText(const QString& version)
{
    // The characters are tested separately, so the folder rule does not depend on what parse
    // accepts.
    return !holdsPathCharacters(version) && SemanticVersion::parse(version).has_value();
}

bool isPlainFileName(const QString& name) { return !name.isEmpty() && !holdsPathCharacters(name); }

LatestManifest LatestManifest::fromJson(const JsonReader& r)
{
    LatestManifest m;
    m.version = r.string(u"version");
    if (!isSafeVersionText(m.version))
        r.at(u"version").fail(u"not a version text"_s);
    m.build = r.integer(u"build");
    m.tag = r.string(u"tag");
    m.publishedAt = r.string(u"publishedAt");
    m.platform = r.string(u"platform");
    m.minimumSystemVersion = r.string(u"minimumSystemVersion");
    m.filename = r.string(u"filename");
    if (!isPlainFileName(m.filename))
        r.at(u"filename").fail(u"not a plain file name"_s);
    m.url = readURL(r.at(u"url"));
    // Downloaded, never read from the disk or anything else.
    if (m.url.scheme() != u"https"_s && m.url.scheme() != u"http"_s)
        r.at(u"url").fail(u"not an http or https URL"_s);
    m.size = r.integer(u"size");
    m.sha256 = r.string(u"sha256");
    // Only an absent key leaves notes empty; one that is present but malformed fails the whole
    // record.
    if (r.has(u"notes"))
        m.notes = readURL(r.at(u"notes"));
    m.mandatory = r.boolean(u"mandatory");
    return m;
}

QJsonObject LatestManifest::toJson() const
{
    QJsonObject o { { u"version"_s, version }, { u"build"_s, build }, { u"tag"_s, tag },
        { u"publishedAt"_s, publishedAt }, { u"platform"_s, platform },
        { u"minimumSystemVersion"_s, minimumSystemVersion }, { u"filename"_s, filename },
        { u"url"_s, url.toString(QUrl::FullyEncoded) }, { u"size"_s, size }, { u"sha256"_s, sha256 },
        { u"mandatory"_s, mandatory } };
    // Left out when empty, not written as null, so that fromJson finds the key absent again.
    if (notes)
        o.insert(u"notes"_s, notes->toString(QUrl::FullyEncoded));
    return o;
}

bool LatestManifest::isCompatible(qint64 major, qint64 minor, qint64 patch) const
{
    if (platform != runningPlatform())
        return false;
    const auto minimum = SemanticVersion::parse(minimumSystemVersion);
    if (!minimum)
        return true;
    // Takes the same three-part form as a full version: glibc 2.36 becomes "2.36.0", which meets a
    // minimum of "2.36.0" but not "2.38.0".
    const auto running = SemanticVersion::parse(u"%1.%2.%3"_s.arg(major).arg(minor).arg(patch));
    if (!running)
        return true;
    return !(*running < *minimum);
}

QString runningPlatform()
{
    utsname names {};
    // isCompatible then refuses any record that names a real machine such as "linux-x86_64".
    if (uname(&names) != 0)
        return u"linux-unknown"_s;
    return u"linux-"_s + QString::fromLocal8Bit(names.machine);
}

SystemVersion runningSystemVersion()
{
    const QStringList pieces = QString::fromLatin1(gnu_get_libc_version()).split(u'.');
    SystemVersion v;
    // value() gives an empty string past the end and toLongLong turns that into 0, so "2.36"
    // yields 2, 36 and 0.
    v.major = pieces.value(0).toLongLong();
    v.minor = pieces.value(1).toLongLong();
    v.patch = pieces.value(2).toLongLong();
    return v;
}

} // namespace bl
