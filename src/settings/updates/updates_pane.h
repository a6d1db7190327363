#pragma once

#include "updater/update_state.h"

#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <optional>

class QCheckBox;
class QFormLayout;
class QPushButton;

namespace bl {

class AppEnvironment;
class UpdateController;

namespace updates_pane {

    // The install's version and build from its Info.json, the em dash when missing or not text.
    QString installedVersionString(const QString& installFolder);
    QString installedBuildString(const QString& installFolder);

    // Megabytes only, in the file style (1000 bytes a kilobyte): "18.4 MB".
    QString byteCount(qint64 bytes);
    // "3 minutes ago", "yesterday", "now".
    QString relativeTime(const QDateTime& date, const QDateTime& now);

    // The sample release of the developer switch's states, on the configured hosts.
    LatestManifest sampleLatestManifest(const QUrl& assetsBase, const QUrl& siteBase);
    // A developer switch's value as a sample state; nothing for any other value.
    std::optional<UpdateState> debugUpdateState(
        const QString& value, const QDateTime& now, const QUrl& assetsBase, const QUrl& siteBase);

} // namespace updates_pane

// The installed version, the automatic-check switch and the updater's state with the one action
// that fits it. It keeps no state: every drawing reads the updater.
class UpdatesPane : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesPane(AppEnvironment& env, QWidget* parent = nullptr);
    // The pane over another updater than the coordinator's.
    UpdatesPane(AppEnvironment& env, UpdateController& updates, QWidget* parent = nullptr);

    QCheckBox* automaticToggle() const { return m_automatic; }
    // The rows of the "Updates" section as label and content, top to bottom.
    QList<std::pair<QString, QString>> updateRows() const;
    // The section's button, when the state offers one.
    QPushButton* actionButton() const { return m_action; }
    QString installedText() const;

private:
    void showState();

    AppEnvironment& m_env;
    UpdateController& m_updates;
    QCheckBox* m_automatic = nullptr;
    QFormLayout* m_updatesForm = nullptr;
    QPushButton* m_action = nullptr;
    QWidget* m_installed = nullptr;
};

} // namespace bl
