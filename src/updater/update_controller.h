#pragma once

#include "base/cancel.h"
#include "base/clock.h"
#include "updater/update_feed.h"
#include "updater/update_installer.h"
#include "updater/update_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace bl {

// The updater's one stateful object: the state the interface shows, the poller, and the
// check, download, verification and install operations. Main thread only; no operation throws.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY automaticChanged)

public:
    static constexpr std::chrono::seconds firstCheckDelay { 60 };
    static constexpr std::chrono::seconds checkInterval { 21'600 };

    // Everything given. `clock` and `session` must outlive the controller.
    UpdateController(UpdateFeed feed, QString runningVersion, qint64 runningBuild, QString downloads, Clock& clock,
        QNetworkAccessManager* session, RunningApplication running, QObject* parent = nullptr);
    // The application's: the running build's Info.json, the "Updates" caches folder, this process.
    static std::unique_ptr<UpdateController> create(
        QUrl api, QUrl mirror, Clock& clock, QNetworkAccessManager* session, QObject* parent = nullptr);
    ~UpdateController() override;

    const UpdateState& state() const { return m_state; }
    // Shows a state as it is (sample states while developing).
    void setState(UpdateState state);

    // Called with the offered version whenever it comes, goes or changes.
    using OfferCallback = std::function<void(std::optional<QString>)>;
    const OfferCallback& onOfferChanged() const { return m_onOfferChanged; }
    void setOnOfferChanged(OfferCallback callback);

    bool automatic() const { return m_automatic; }
    void setAutomatic(bool automatic);

    const QString& runningVersion() const { return m_runningVersion; }
    qint64 runningBuild() const { return m_runningBuild; }
    const QString& downloads() const { return m_downloads; }
    // The raw Ed25519 key downloads must be signed with; the running build's by default.
    void setPublicKey(QByteArray key) { m_publicKey = std::move(key); }

    // The poller: first check 60 s after start, then every 6 hours on the clock.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_poller.has_value(); }

    QCoro::Task<void> checkForUpdate(bool userInitiated);
    // Does nothing while a download, its verification or an install is under way.
    QCoro::Task<void> downloadUpdate();
    // Unpacks and verifies the ready archive off the main thread, then hands over to the helper
    // and quits. Does nothing unless the state is readyToInstall and no install runs.
    QCoro::Task<void> installUpdate();
    void dismissFailure();

    // The user's sentence for an error of any updater operation.
    static QString updateErrorMessage(const std::exception& error);

    // Keeps only the entry named `version` of the downloads folder (nothing with none). Does
    // nothing while a download or an install uses the folder.
    void pruneDownloads(const std::optional<QString>& version);
    // The archive of that manifest already in the downloads folder, when its hash matches; a
    // mismatching one is removed.
    QCoro::Task<std::optional<QString>> existingDownload(LatestManifest manifest);
    // downloads/<version>/<filename>, or nothing when that would leave the downloads folder.
    std::optional<QString> downloadPath(const LatestManifest& manifest) const;

signals:
    void stateChanged();
    void automaticChanged();
    void pollingChanged();

private:
    void writeState(UpdateState state);
    static QCoro::Task<void> poll(QPointer<UpdateController> self, Clock* clock, CancelToken token);

    UpdateState m_state = UpdateState::idle();
    OfferCallback m_onOfferChanged = [](std::optional<QString>) {};
    bool m_automatic = true;
    UpdateFeed m_feed;
    QString m_runningVersion;
    qint64 m_runningBuild = 0;
    QString m_downloads;
    std::optional<CancelToken> m_poller;
    Clock& m_clock;
    QPointer<QNetworkAccessManager> m_session;
    RunningApplication m_running;
    QByteArray m_publicKey;
    bool m_downloadRunning = false;
    bool m_installRunning = false;
};

} // namespace bl
