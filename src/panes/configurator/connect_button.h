#pragma once

#include "backend/connector_catalogue.h"
#include "base/cancel.h"
#include "coordinator/environment/app_environment.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace bl {

class BusyIndicator;
class WidgetCatalogueModel;

// Connects a new account of one catalogue entry through the browser without leaving the notch:
// asks for a connect link, parks the panel, opens the link, then polls the catalogue until a
// connection that was not there before shows up. The flow is not tied to the button: parking the
// panel drops the pane that holds it, so the flow keeps the catalogue model it polls, brings the
// pane back when it ends and leaves its state with the pane's key in the connections concern's
// ConnectFlows, where a button built later for that pane finds it.
class ConnectButton : public QWidget {
    Q_OBJECT

public:
    using OnConnected = std::function<void(const QString& connectionId)>;

    static constexpr int pollLimit = 60;
    static constexpr QStringView linkFailureText = u"Could not start that connection.";
    static constexpr QStringView noAccountText = u"No new account appeared. You can close the browser tab.";

    // `onConnected` must not need the button's pane: it may be gone when the account shows up.
    // `flowKey` names the pane the flow belongs to; empty: the entry's id.
    ConnectButton(ConnectorEntry app, std::shared_ptr<WidgetCatalogueModel> model, AppEnvironment* env,
        OnConnected onConnected, QString flowKey = {}, QWidget* parent = nullptr);
    ~ConnectButton() override;

    bool isBusy() const { return m_busy; }
    const std::optional<QString>& problem() const { return m_problem; }
    // Shows a sentence a previous button of the same pane was showing.
    void keepProblem(std::optional<QString> problem);
    // What the button says; empty when the entry cannot be connected yet.
    QString buttonText() const;
    QPushButton* button() const { return m_button; }
    // Turns beside "Waiting for the browser…" while busy.
    BusyIndicator* busyIndicator() const { return m_spinner; }
    void tap();

    // Only https, or plain http to this computer (the development server).
    static bool isOpenableLink(const QUrl& url);

private:
    struct Flow {
        QPointer<AppEnvironment> env;
        std::shared_ptr<WidgetCatalogueModel> model; // held for the whole wait
        QString appId;
        QString key;
        OnConnected onConnected;
        CancelToken token;
    };
    static QCoro::Task<void> connectAccount(Flow flow);
    static QCoro::Task<std::optional<QString>> waitForNewConnection(Flow flow, QSet<QString> known);
    void followFlow();
    void refresh();

    ConnectorEntry m_app;
    std::shared_ptr<WidgetCatalogueModel> m_model;
    QString m_key;
    QPointer<AppEnvironment> m_env;
    OnConnected m_onConnected;
    bool m_busy = false;
    std::optional<QString> m_problem;
    QLabel* m_notReady = nullptr;
    QPushButton* m_button = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QLabel* m_busyLabel = nullptr;
    QLabel* m_problemLabel = nullptr;
};

} // namespace bl
