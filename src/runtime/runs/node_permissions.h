#pragma once

#include "base/cancel.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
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

// The versions already asked, by executable and its modification time. Main thread.
class VersionCache {
public:
    // The outer optional tells whether `node`, as modified at `modified`, was asked before.
    std::optional<std::optional<NodeVersion>> find(const QString& node, const QDateTime& modified) const;
    void store(const QString& node, const QDateTime& modified, std::optional<NodeVersion> version);

private:
    struct Probed {
        QDateTime modified;
        std::optional<NodeVersion> version;
    };
    QHash<QString, Probed> m_probed;
};

// The version of the Node.js executable at `node`: from `cache` when it holds the file as it is
// now, else asked (`node --version`) and stored there. Without a cache it is asked every time.
// Once `stop` is cancelled the cache may be gone: the answer is then not stored.
QCoro::Task<std::optional<NodeVersion>> versionOf(QString node, VersionCache* cache, CancelToken stop = {});

} // namespace bl::NodePermissions
