/*
 * Reads the account this process runs as from the system's user database and writes it out as JSON
 * or as passwd and group lines. current() fills the entry, and the line methods pass its texts
 * through field() so that each entry stays one line with the right number of fields.
 */
#include "runtime/confinement/user_entry.h"

#include <QDir>
#include <QFile>

#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A field of a passwd or group line: the separators would split it.
    QByteArray field(const QString& text)
    {
        QByteArray bytes = QFile::encodeName(text);
        // "a:b" becomes "a_b".
        bytes.replace(':', '_').replace('\n', '_');
        return bytes;
    }

    long bufferSize(int name)
    {
        // sysconf() answers -1 when there is no fixed limit; the size is only a first guess, which
        // the callers double on ERANGE.
        const long size = ::sysconf(name);
        return size > 0 ? size : 16384;
    }

} // namespace

std::optional<UserEntry> UserEntry::current()
{
    const uid_t uid = ::getuid();
    std::vector<char> buffer(size_t(bufferSize(_SC_GETPW_R_SIZE_MAX)));
    struct passwd account { };
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // Null both for an unknown uid and for an error other than ERANGE.
    if (!found)
        return std::nullopt;
    UserEntry entry;
    // The account's strings point into `buffer`, so they are copied out while it lives.
    entry.name = QFile::decodeName(account.pw_name);
    entry.uid = account.pw_uid;
    entry.gid = account.pw_gid;
    entry.home = QDir::homePath();
    entry.shell = QFile::decodeName(account.pw_shell);

    std::vector<char> groupBuffer(size_t(bufferSize(_SC_GETGR_R_SIZE_MAX)));
    struct group primary { };
    struct group* groupFound = nullptr;
    while (::getgrgid_r(account.pw_gid, &primary, groupBuffer.data(), groupBuffer.size(), &groupFound) == ERANGE)
        groupBuffer.resize(groupBuffer.size() * 2);
    entry.group = groupFound ? QFile::decodeName(primary.gr_name) : QString::number(entry.gid);
    return entry;
}

QJsonObject UserEntry::toJson() const
{
    // QJsonValue has no unsigned type, and a uid above 2147483647 would not fit an int.
    return QJsonObject { { u"username"_s, name }, { u"uid"_s, qint64(uid) }, { u"gid"_s, qint64(gid) },
        { u"homedir"_s, home }, { u"shell"_s, shell } };
}

QByteArray UserEntry::passwdLine() const
{
    // No real name: the app has no need of it.
    return field(name) + ":x:" + QByteArray::number(uid) + ':' + QByteArray::number(gid) + "::" + field(home) + ':'
        + field(shell) + '\n';
}

QByteArray UserEntry::groupLine() const
{
    // Without members: they would name other users.
    return field(group) + ":x:" + QByteArray::number(gid) + ":\n";
}

} // namespace bl
