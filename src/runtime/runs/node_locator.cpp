/*
 * Lists the paths where a Node.js executable might be and orders version folders by their numbers.
 * nodeCandidates adds the override, the fixed paths and then, root by root, the folders whose
 * names look like versions, each with both suffixes. Sorting happens within one root, so an old
 * version under an earlier root still comes before a newer one under a later root. The sort and
 * compareVersions share the same keys and comparison.
 */
#include "runtime/runs/node_locator.h"

#include <QDir>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace bl::NodeLocator {

namespace {

    const QStringList kFixedPaths { u"/opt/homebrew/bin/node"_s, u"/usr/local/bin/node"_s, u"/usr/bin/node"_s };

    // nvm, fnm (both of its data folders) and Volta.
    const QStringList kVersionManagerRoots {
        u".nvm/versions/node"_s,
        u".local/share/fnm/node-versions"_s,
        u"Library/Application Support/fnm/node-versions"_s,
        u".volta/tools/image/node"_s,
    };

    // Version managers differ in layout; both forms are listed and the probe rejects the absent one.
    const QStringList kSuffixes { u"/bin/node"_s, u"/installation/bin/node"_s };

    // Reads a run of Unicode number characters as a base-10 integer; -1 when it holds anything
    // but ASCII digits or does not fit 64 bits.
    qint64 readNumber(const QList<char32_t>& run)
    {
        if (run.isEmpty())
            return -1;
        qint64 value = 0;
        for (const char32_t c : run) {
            if (c < U'0' || c > U'9')
                return -1;
            const qint64 digit = qint64(c - U'0');
            // Tested before the multiplication, since signed overflow is undefined: value * 10 +
            // digit fits exactly when value is at most (max - digit) / 10, rounded down.
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return -1;
            value = value * 10 + digit;
        }
        return value;
    }

    // Lets through names that start with a lower-case v or a number character: "v20.1.0" and "18"
    // pass, "lts" and ".cache" do not.
    bool isVersionName(QStringView name)
    {
        if (name.isEmpty())
            return false;
        // Whole code points are used because a number character outside the basic plane takes two
        // UTF-16 units. The empty check above must stay first, as first() needs an element.
        const QList<uint> codePoints = name.toUcs4();
        return codePoints.first() == U'v' || QChar::isNumber(char32_t(codePoints.first()));
    }

} // namespace

QStringList listDirectory(const QString& path)
{
    QDir dir(path);
    if (!dir.exists())
        return {};
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

VersionKey versionKey(QStringView name)
{
    const QList<uint> codePoints = name.toUcs4();
    qsizetype start = 0;
    // Skips everything before the first number character, such as the "v". A name without one
    // gives an empty key, which compares as zero.
    while (start < codePoints.size() && !QChar::isNumber(char32_t(codePoints[start])))
        ++start;
    VersionKey key;
    QList<char32_t> piece;
    const auto finishPiece = [&] {
        if (piece.isEmpty())
            return; // empty pieces are dropped
        QList<char32_t> run;
        // Only the leading number characters of a piece count, so "v20.1.0-rc.2" becomes 20, 1, 0,
        // 2. A piece that starts with anything else leaves the run empty and yields -1, as in
        // "v1.x", which becomes 1, -1.
        for (const char32_t c : piece) {
            if (!QChar::isNumber(c))
                break;
            run.append(c);
        }
        key.append(readNumber(run));
        piece.clear();
    };
    for (qsizetype i = start; i < codePoints.size(); ++i) {
        if (codePoints[i] == U'.')
            finishPiece();
        else
            piece.append(char32_t(codePoints[i]));
    }
    // The last piece has no dot after it to finish it.
    finishPiece();
    return key;
}

namespace {
    int compareKeys(const VersionKey& a, const VersionKey& b)
    {
        const qsizetype length = std::max(a.size(), b.size());
        for (qsizetype i = 0; i < length; ++i) {
            // Padding with 0 makes "20" equal to "20.0", while "20.x" sorts below both because its
            // second number is -1.
            const qint64 x = i < a.size() ? a[i] : 0;
            const qint64 y = i < b.size() ? b[i] : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }
} // namespace

int compareVersions(QStringView a, QStringView b) { return compareKeys(versionKey(a), versionKey(b)); }

QStringList nodeCandidates(const QString& home, const QProcessEnvironment& environment)
{
    QStringList candidates;
    const QString override = environment.value(u"NOTCH_NODE_PATH"_s);
    if (!override.isEmpty())
        candidates.append(override);
    candidates += kFixedPaths;

    const QDir homeDir(home);
    for (const QString& relativeRoot : kVersionManagerRoots) {
        const QString root = homeDir.filePath(relativeRoot);
        struct Version {
            QString name;
            VersionKey key;
        };
        QList<Version> versions;
        for (const QString& name : listDirectory(root)) {
            if (isVersionName(name))
                versions.append({ name, versionKey(name) });
        }
        // Newest first by number, so v20.10.0 comes before v20.9.0, which sorting by text would
        // reverse. Equal keys keep the order in which the folder listed them.
        std::stable_sort(versions.begin(), versions.end(),
            [](const Version& a, const Version& b) { return compareKeys(a.key, b.key) == 1; });
        for (const Version& version : versions) {
            for (const QString& suffix : kSuffixes)
                candidates.append(root + u'/' + version.name + suffix);
        }
    }
    return candidates;
}

} // namespace bl::NodeLocator
