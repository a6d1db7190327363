#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace bl {

class AppEnvironment;

// What the connect flows of one coordinator show, by the pane that started each. A flow outlives its
// button (the panel folds, and drops its panes, while the browser has the user), so its busy state
// and the sentence it ended on live here: a button built later for the same pane shows them, and
// the panel's URL routing can tell that a flow will bring the parked pane back itself. Main thread
// only.
class ConnectFlows : public QObject {
    Q_OBJECT

public:
    // The coordinator's, made at the first call; it goes with the coordinator.
    static ConnectFlows& of(AppEnvironment& env);

    bool isBusy(const QString& key) const { return m_busy.contains(key); }
    // The sentence the pane's last flow ended on, handed to the first button that asks.
    std::optional<QString> takeProblem(const QString& key);
    // Some flow has parked the panel and waits for the browser.
    bool isWaiting() const { return m_waiting > 0; }

signals:
    void changed(const QString& key);

private:
    friend class ConnectButton;

    explicit ConnectFlows(QObject* parent);

    // A tap: busy, the previous sentence dropped.
    void begin(const QString& key);
    void setWaiting(bool waiting);
    void finish(const QString& key, std::optional<QString> problem);

    QSet<QString> m_busy;
    QHash<QString, QString> m_problems;
    int m_waiting = 0;
};

} // namespace bl
