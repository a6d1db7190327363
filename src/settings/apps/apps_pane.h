#pragma once

#include "backend/connector_catalogue.h"
#include "coordinator/environment/environment_ref.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace bl {

// The backend's catalogue and the connect flow of one entry at a time. The flow outlives the
// pane, so the pane holds the model through a shared pointer.
class ConnectorsModel : public QObject {
    Q_OBJECT

public:
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Loaded {
        ConnectorCatalogue catalogue;
        bool operator==(const Loaded& other) const { return catalogue.categories == other.catalogue.categories; }
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Loading, Loaded, Failed>;

    const State& state() const { return m_state; }
    const std::optional<QString>& connecting() const { return m_connecting; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    // Once the coordinator goes these change nothing more.
    static QCoro::Task<void> load(std::shared_ptr<ConnectorsModel> model, EnvironmentRef env);
    // Starts the entry's connect flow unless one is under way.
    static void connect(const std::shared_ptr<ConnectorsModel>& model, const ConnectorEntry& entry, EnvironmentRef env);
    static QCoro::Task<void> pollConnectStatus(
        std::shared_ptr<ConnectorsModel> model, QString connectorId, EnvironmentRef env);

signals:
    void changed();

private:
    static QCoro::Task<void> runConnect(
        std::shared_ptr<ConnectorsModel> model, ConnectorEntry entry, EnvironmentRef env);
    void setState(State state);
    void setConnecting(std::optional<QString> id);
    void setLastError(std::optional<QString> error);

    State m_state = Loading {};
    std::optional<QString> m_connecting;
    std::optional<QString> m_lastError;
};

// The pane's sentence for a failed catalogue load or connect start.
QString integrationsErrorMessage(const std::exception_ptr& error);

namespace apps_pane {

    // The second line of a catalogue row.
    QString subtitle(const ConnectorEntry& entry);

} // namespace apps_pane

// The integrations the backend offers, by category, with a search field and the connect flow.
class AppsPane : public QWidget {
    Q_OBJECT

public:
    explicit AppsPane(AppEnvironment& env, QWidget* parent = nullptr);

    // The groups and entries to list for `query`.
    static QList<ConnectorCategoryGroup> visibleGroups(const ConnectorCatalogue& catalogue, const QString& query);

    const std::shared_ptr<ConnectorsModel>& model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    // The section headers and row names as shown, top to bottom ("# Finance", "Stripe"…).
    QStringList shownLines() const;
    QWidget* body() const { return m_body; }

private:
    void rebuild();
    // Builds the rows for the model's state into `layout`, the new body's.
    void fillBody(QVBoxLayout* layout);
    void reload();

    AppEnvironment& m_env;
    std::shared_ptr<ConnectorsModel> m_model;
    QString m_query;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_content = nullptr;
    QPointer<QWidget> m_body;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
};

} // namespace bl
