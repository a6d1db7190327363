#pragma once

#include "backend/api_records.h"
#include "base/cancel.h"
#include "base/task.h"
#include "coordinator/refresh/completion.h"
#include "notch/model/notch_inputs.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace bl {

class AppEnvironment;
class NotchFeed;

// The tile state of every widget: the refresh requests and their loop, the full and the
// single-widget refresh, and the texts of what went wrong. The states are read-only outside;
// the custom-app runs write their own widgets' tiles through this object. Main thread only.
class TileRefresher : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::NotchTileData::TileStates states READ states NOTIFY statesChanged)
    Q_PROPERTY(qint64 refreshGeneration READ refreshGeneration NOTIFY refreshGenerationChanged)

public:
    using TileStates = NotchTileData::TileStates;

    // `lifetime` is the coordinator's: cancelled when it begins to go.
    TileRefresher(AppEnvironment& env, CancelToken lifetime, QObject* parent = nullptr);
    ~TileRefresher() override;

    const TileStates& states() const { return m_states; }
    // The number of the newest full-refresh request; only grows.
    qint64 refreshGeneration() const { return m_refreshGeneration; }

    // ----- Requests and the loop

    // Asks for one full refresh and returns once it ran or was dropped: requests queue behind the
    // running one, and of those waiting only the newest runs.
    QCoro::Task<void> requestRefresh(bool force);
    // The panel's refresh button: nothing while it spins; spins at least 0.7 s.
    QCoro::Task<void> refreshNow();
    // Replaces the periodic refresh loop (none in demo mode). Its cadence follows the gate.
    void startRefreshLoop();
    bool isRefreshLoopRunning() const { return m_refreshTask.isRunning(); }

    // ----- Full and single-widget refresh

    // Gives every widget of the layout a tile state: from the connections, the cache and one
    // batch for every backend widget. Only through requestRefresh, or as its own second pass.
    QCoro::Task<void> performRefresh(bool force);
    // Writes a widget's new state only while it still asks the same query and its tile still
    // shows what `expected` holds; then hands the states to the notch.
    void applyTileStates(const TileStates& newStates, const QList<NotchWidget>& widgets, const TileStates& expected);
    // Shows the tile loading at once and fetches that widget alone after a 250 ms debounce.
    void refreshWidget(const QString& id);
    QCoro::Task<void> performWidgetRefresh(QString id);
    // Every tile of the layout goes to the sign-in prompt, or to loading when signed in; widgets
    // no longer in the layout lose theirs.
    void showSignInPlaceholders(bool signedIn);

    // ----- Tile texts and failure log lines

    // The tile of a widget without a usable connection, from what is known of the connections.
    TileState unconnectedTileState(const NotchWidget& widget) const;
    static TileState metricFailureTileState(const MetricFailure& failure);
    // The tile of a backend call that failed with `error`.
    static TileState tileMessage(const std::exception_ptr& error);
    void logMetricFailure(const NotchWidget& widget, const MetricFailure& failure);
    void logBatchFailure(qsizetype requests, const std::exception_ptr& error);

signals:
    void statesChanged();
    void refreshGenerationChanged();

private:
    friend class AppEnvironment; // start puts the skeleton or the demo figures up
    friend class CustomAppsCoordinator; // the runs write their widgets' tiles
    friend struct CoordinatorTestAccess;

    void setStates(TileStates states);
    // Writes one tile state, telling observers; the notch hears of it with the next pushStates.
    void setTileState(const QString& widgetID, const TileState& state);
    // Hands the tile states to the notch.
    void pushStates();
    void setRefreshGeneration(qint64 generation);
    void setRefreshingIDs(QSet<QString> ids);
    void setIsRefreshing(bool refreshing);
    NotchFeed& feed() const;

    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<TileRefresher>& self) { return !self || self->m_lifetime.isCancelled(); }
    static QCoro::Task<void> serveRefresh(QPointer<TileRefresher> self, std::optional<Completion> previous,
        qint64 generation, bool force, Completion done);
    static QCoro::Task<void> runRefreshLoop(QPointer<TileRefresher> self, CancelToken token);
    static QCoro::Task<void> debounceWidgetRefresh(QPointer<TileRefresher> self, QString id, CancelToken token);
    QCoro::Task<void> fetchWidget(QString id, CancelToken token);
    // Clears the dead connection of each repaired widget that still carries it.
    void dropDeadConnections(const QList<std::pair<QString, QString>>& repairs);

    AppEnvironment& m_env;
    CancelToken m_lifetime;
    TileStates m_states;
    qint64 m_refreshGeneration = 0;
    TaskSlot m_refreshTask;
    TaskSlot m_pendingRefresh;
    std::optional<Completion> m_inFlightRefresh;
};

} // namespace bl
