#pragma once

#include "backend/connector_catalogue.h"
#include "coordinator/environment/environment_ref.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace bl {

// The user's connections as the backend lists them, and the three calls that change them. Its
// operations may outlive the pane that made it, so the pane holds it through a shared pointer.
class ConnectionsModel : public QObject {
    Q_OBJECT

public:
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Loaded {
        QList<Integration> connections;
        bool operator==(const Loaded&) const = default;
    };
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Loading, Loaded, Failed>;

    const State& state() const { return m_state; }
    void setState(State state);
    // The listed connections; nothing unless loaded.
    const QList<Integration>* connections() const;

    // The state never goes back to loading: a reload keeps what is shown until it answers. The
    // operations outlive the pane; once the coordinator goes they change nothing more.
    static QCoro::Task<void> load(std::shared_ptr<ConnectionsModel> model, EnvironmentRef env);
    // Sends the name without surrounding blanks; a blank name sends nothing. What failed, if the
    // server did not take it; the list is left as it is then.
    static QCoro::Task<std::optional<QString>> rename(
        std::shared_ptr<ConnectionsModel> model, Integration connection, QString name, EnvironmentRef env);
    static QCoro::Task<void> disconnect(
        std::shared_ptr<ConnectionsModel> model, Integration connection, EnvironmentRef env);

    static QString errorText(const std::exception_ptr& error);

signals:
    void stateChanged();

private:
    State m_state = Loading {};
};

} // namespace bl
