/*
 * Loads the notch layout from disk and writes it back. Loading falls back to an empty default when
 * the file cannot be read or decoded, and drops the legacy starter widgets, saving the result at
 * once. Demo mode reads the same file but neither renames nor overwrites it.
 */
#include "coordinator/layout_file.h"

#include "base/files.h"
#include "coordinator/coordinator_log.h"
#include "coordinator/developer_switches.h"
#include "core/logic/grid_packer.h"
#include "core/stores/app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace bl::LayoutFile {

namespace {

    // Moves an undecodable file out of the way of the next save, so the user's layout can still be
    // mended by hand. Returns the name it was kept under.
    std::optional<QString> keepBadFile(const QString& path, const Clock& clock)
    {
        // The UTC stamp has whole seconds, as in .bad-20300102T030405Z. QFile::rename does not
        // overwrite, so if that name is already taken the bad file stays in place and is reported
        // as not set aside.
        const QString kept = path + u".bad-"_s + clock.now().toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
        if (!QFile::rename(path, kept))
            return std::nullopt;
        return QFileInfo(kept).fileName();
    }

    void reportBadFile(const QString& path, const QString& reason, const Clock& clock)
    {
        const QString name = QFileInfo(path).fileName();
        if (DeveloperSwitches::isDemoMode()) {
            qCWarning(appLog).noquote() << u"%1 could not be read (%2); demo mode leaves it as it is"_s.arg(
                name, reason);
            return;
        }
        if (const auto kept = keepBadFile(path, clock)) {
            qCWarning(appLog).noquote() << u"%1 could not be read (%2); kept as %3, using the default layout"_s.arg(
                name, reason, *kept);
            return;
        }
        qCWarning(appLog).noquote() << u"%1 could not be read (%2) nor set aside; using the default layout"_s.arg(
            name, reason);
    }

} // namespace

const QSet<QString>& legacyStarterWidgetIDs()
{
    static const QSet<QString> ids { u"starter-revenue"_s, u"starter-mrr"_s, u"starter-subs"_s };
    return ids;
}

NotchLayout defaultLayout() { return NotchLayout(1, 0, NotchLayout::defaultRows, {}); }

NotchLayout loadLayout(const Clock& clock)
{
    const QString path = AppPaths::layoutFile();
    const auto bytes = readFile(path);
    if (!bytes)
        return defaultLayout();

    NotchLayout decoded;
    try {
        decoded = NotchLayout::fromJson(JsonReader::parse(*bytes));
    } catch (const DecodingError& error) {
        reportBadFile(path, error.description(), clock);
        return defaultLayout();
    }

    QList<NotchWidget> kept;
    kept.reserve(decoded.widgets.size());
    for (NotchWidget widget : std::as_const(decoded.widgets)) {
        if (legacyStarterWidgetIDs().contains(widget.id))
            continue;
        // The old cell is cleared on this copy only; it matters solely when some widget is dropped
        // and the rest is repacked.
        widget.col = 0;
        widget.row = 0;
        kept.append(std::move(widget));
    }
    // Equal counts mean that nothing was dropped, so the layout is returned with its stored
    // positions. With five widgets of which one is starter-mrr, four are kept and the repacking
    // below runs.
    if (kept.size() == decoded.widgets.size())
        return decoded;

    const NotchLayout migrated
        = GridPacker::repack(NotchLayout(decoded.schemaVersion, decoded.revision, decoded.rows, std::move(kept)));
    // Saved right away so that the next load finds no starter widgets and returns at the size
    // check.
    saveLayout(migrated);
    return migrated;
}

void saveLayout(const NotchLayout& layout)
{
    if (DeveloperSwitches::isDemoMode())
        return;
    const QByteArray bytes = QJsonDocument(layout.toJson()).toJson(QJsonDocument::Compact);
    ensurePrivateFolder(AppPaths::supportDirectory());
    // saveFile logs a failure; the layout in memory stays right and the next edit writes again.
    saveFile(AppPaths::layoutFile(), bytes);
}

} // namespace bl::LayoutFile
