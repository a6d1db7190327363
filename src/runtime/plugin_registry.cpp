/*
 * Keeps a list of plugin folders in step with the disk and the stored approvals, which map a
 * folder name to a content digest. reload() is the one path for start-up, approval changes and
 * watcher notices: it scans, publishes a differing list, then reports new ids. load() settles each
 * folder's state in stages, and the first failing stage returns an invalid entry with its reason,
 * so a broken plugin stays listed.
 */
#include "runtime/plugin_registry.h"

#include "runtime/app_folder.h"
#include "runtime/folder_listing.h"
#include "runtime/plugin_digest.h"

#include <QFileInfo>
#include <QPointer>

namespace bl {

using namespace Qt::StringLiterals;

PluginRegistry::PluginRegistry(QString root, QMap<QString, QString> approved, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_root(std::move(root))
    , m_approved(std::move(approved))
    , m_clock(clock)
{
}

PluginRegistry::~PluginRegistry() = default;

void PluginRegistry::setOnAdded(AddedCallback onAdded)
{
    m_onAdded = std::move(onAdded);
    emit onAddedChanged();
}

void PluginRegistry::updateApprovals(QMap<QString, QString> approved)
{
    if (approved != m_approved) {
        m_approved = std::move(approved);
        emit approvedChanged();
    }
    reload();
}

void PluginRegistry::reload()
{
    QList<LoadedPlugin> list = scan(m_root, m_approved);
    if (list != m_plugins) {
        m_plugins = list;
        emit pluginsChanged();
    }
    // m_plugins is already updated, so the callback can read the new list, while m_known still
    // holds the previous ids to compare with.
    const QList<LoadedPlugin> added = addedSince(list, m_known);
    if (!added.isEmpty() && m_onAdded)
        m_onAdded(added);
    const QSet<QString> ids = idsOf(list);
    if (m_known != ids) {
        m_known = ids;
        emit knownChanged();
    }
}

void PluginRegistry::startWatching()
{
    // Sets the baseline of known ids first, so plugins already installed are not reported as added
    // by later watcher reloads.
    reload();
    m_watcher = std::make_unique<DirectoryWatcher>(
        m_root,
        [self = QPointer(this)] {
            // The pointer turns null when the registry is destroyed. The queued call lets the
            // watcher's callback return before the reload starts.
            if (self)
                QMetaObject::invokeMethod(self, &PluginRegistry::reload, Qt::QueuedConnection);
        },
        m_clock);
    emit watcherChanged();
}

void PluginRegistry::stopWatching()
{
    m_watcher.reset();
    emit watcherChanged();
}

QList<LoadedPlugin> PluginRegistry::scan(const QString& root, const QMap<QString, QString>& approved)
{
    QList<LoadedPlugin> list;
    for (const QString& path : listFolderEntries(root))
        if (auto plugin = load(path, approved))
            list.append(std::move(*plugin));
    sortByDisplayName(list, [](const LoadedPlugin& p) { return p.displayName(); });
    return list;
}

std::optional<LoadedPlugin> PluginRegistry::load(const QString& path, const QMap<QString, QString>& approved)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return std::nullopt;
    const QString name = info.fileName();
    if (name.startsWith(u'.'))
        return std::nullopt;

    LoadedPlugin plugin;
    plugin.id = name;
    plugin.directory = path;
    const std::optional<QByteArray> manifestBytes = readAppFile(path, u"manifest.json"_s);
    if (!manifestBytes) {
        plugin.state = PluginState::invalid(u"No manifest.json in this folder."_s);
        return plugin;
    }
    // A decoding error must not escape, or one bad manifest would abort the scan of all the
    // others.
    try {
        plugin.manifest = PluginManifest::decode(*manifestBytes);
    } catch (const std::exception& error) {
        plugin.state = PluginState::invalid(manifestMessage(error));
        return plugin;
    }
    // The manifest names the entry file, so it can only be read after decoding.
    const std::optional<QByteArray> entryBytes = readAppFile(path, plugin.manifest->entry);
    if (!entryBytes) {
        plugin.state = PluginState::invalid(missingEntryReason(plugin.manifest->entry));
        return plugin;
    }
    // Covers the manifest and entry file bytes only; a change to another file in the folder leaves
    // the state as it is.
    plugin.contentHash = PluginDigest::contentDigest(*manifestBytes, *entryBytes);
    const auto stored = approved.constFind(name);
    if (stored == approved.cend())
        plugin.state = PluginState::pendingApproval();
    else if (*stored == plugin.contentHash)
        plugin.state = PluginState::ready();
    else
        plugin.state = PluginState::modified();
    return plugin;
}

QString PluginRegistry::manifestMessage(const std::exception& error) { return manifestErrorMessage(error); }

} // namespace bl
