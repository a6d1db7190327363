#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bl {

// The user's own account as a run sees it: a sandbox has no /etc/passwd and Landlock refuses it,
// so a run is handed this entry and no other user's.
struct UserEntry {
    QString name;
    uint uid = 0;
    uint gid = 0;
    QString group; // the primary group's name; the gid as text when it has none
    QString home; // HOME as the run gets it, so os.homedir() and the entry agree
    QString shell;

    // The account this process runs as; none when the system does not know its uid.
    static std::optional<UserEntry> current();

    // For the run's request: what os.userInfo() answers.
    QJsonObject toJson() const;
    // One line each, in the formats of /etc/passwd and /etc/group.
    QByteArray passwdLine() const;
    QByteArray groupLine() const;
};

} // namespace bl
