#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace bl {

// What the connect flows show, by the pane that started each. A flow outlives its button (the
// panel folds, and drops its panes, while the browser has the user), so its busy state and the
// sentence it ended on live here: a button built later for the same pane shows them, and the
// panel's URL routing can tell that a flow will bring the parked pane back itself. The
// connections concern owns it. Main thread only.
class ConnectFlows : public QObject {
    Q_OBJECT

public:
    explicit ConnectFlows(QObject* parent = nullptr);

    bool isBusy(const QString& key) const { return m_busy.contains(key); }
    // Some flow has parked the panel and waits for the browser.
    bool isWaiting() const { return !m_waiting.isEmpty(); }
    // The sentence the pane's last flow ended on, handed to the first button that asks.
    std::optional<QString> takeProblem(const QString& key);

    // The user tapped a connect button: busy, the sentence of the pane's last flow dropped.
    void connectTapped(const QString& key);
    // The panel parked and the browser has the user.
    void browserOpened(const QString& key);
    // The flow ended, with the sentence its button shows, if any.
    void connectEnded(const QString& key, std::optional<QString> problem);

signals:
    void changed(const QString& key);

private:
    QSet<QString> m_busy;
    QSet<QString> m_waiting;
    QHash<QString, QString> m_problems;
};

} // namespace bl
