#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace bl::NodePermissions {

struct NodeVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=>(const NodeVersion&) const = default;
};

// "v20.12.1" as `node --version` prints it, line feed allowed; nullopt for anything else.
std::optional<NodeVersion> parseVersion(QByteArrayView text);

// The options that start Node.js under its permission model, reading allowed in `readable` only, and
// no child processes, workers or native add-ons; a path inside another is left to that one (none of those is allowed
// without its own option). Empty for a version without a permission model we can rely on: before 20.12 it let native
// add-ons through; 21.x from 21.6 has it too.
QStringList arguments(std::optional<NodeVersion> version, const QStringList& readable);

// The version of the Node.js executable at `node`, asked once per file and modification time.
QCoro::Task<std::optional<NodeVersion>> versionOf(QString node);

} // namespace bl::NodePermissions
