#pragma once

#include "coordinator/environment/app_environment.h"
#include "core/records/widget.h"
#include "panes/catalogue/widget_catalogue_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace bl {

// What the configurator decides for one widget of the grid: where the widget comes from, its
// catalogue entry, metric and connection, which options its metric allows, and how each edit is
// written back through the layout model. Main thread only.
class WidgetConfigState : public QObject {
    Q_OBJECT

public:
    WidgetConfigState(QString widgetId, AppEnvironment* env, QObject* parent = nullptr);

    const QString& widgetId() const { return m_widgetId; }
    AppEnvironment* env() const { return m_env; }
    WidgetCatalogueModel& model() { return *m_model; }
    // The same model, for a connect flow that must keep polling it after this state has gone.
    const std::shared_ptr<WidgetCatalogueModel>& sharedModel() const { return m_model; }
    const std::optional<NotchWidget>& draft() const { return m_draft; }

    // Derived values.
    std::optional<ConnectorEntry> connectorEntry() const;
    bool isCustomMetric() const;
    std::optional<MetricDescriptor> metricDescriptor() const;
    std::optional<ConnectorConnection> currentConnection() const;
    bool offersGauge() const;
    bool showsChartRow() const;
    // From the presence map, never from the keyring itself.
    bool missingCredentials() const;
    QString defaultLinkText() const;
    QString linkHint() const;
    QList<TimeRange> offeredRanges(const NotchWidget& widget) const;
    static Granularity naturalGranularity(TimeRange range);

    // The widget binding: the layout's copy, else the draft.
    NotchWidget boundWidget() const;
    void commitDraft(const NotchWidget& widget);

    // Control bindings.
    QString nameText() const;
    void setNameText(const QString& text);
    QString paramText(const QString& key) const;
    void setParamText(const QString& key, const QString& text);
    QString linkText() const;
    void setLinkText(const QString& text);
    QString accountSelection() const;
    void setAccountSelection(const QString& id);
    bool compactSelection() const;
    void setCompactSelection(bool compact);
    ChartKind chartSelection() const;
    void setChartSelection(ChartKind chart);
    TimeRange rangeSelection() const;
    void setRangeSelection(TimeRange range);

    // The appear task: the draft from the layout, the catalogue, then the range fitted. Cancelled
    // (a newer appear task took over), it neither takes its catalogue answer nor fits the range.
    QCoro::Task<void> reloadDraft(CancelToken token = {});
    void fitRangeToMetric();
    void removeFromNotch();
    void openCredentialsSettings();
    void onAccountConnected(const QString& connectionId);
    // The widget's connection, by its id through the layout model, and a refresh: what a connect
    // flow does when the configurator it started from is gone.
    static void assignConnection(AppEnvironment& env, const QString& widgetId, const QString& connectionId);
    // What the connect buttons call with a new account: onAccountConnected while this state lives,
    // assignConnection after.
    std::function<void(const QString&)> connectionCompletion();
    // Reads which required credentials of the widget's custom app are stored, in the background.
    QCoro::Task<void> refreshCredentialPresence();

    // Trims spaces and tabs, not newlines.
    static QString trimmedBlanks(const QString& text);

signals:
    // Something the panel shows may have changed.
    void changed();

private:
    struct CustomApp;
    std::optional<CustomApp> customApp() const;

    QString m_widgetId;
    QPointer<AppEnvironment> m_env;
    std::shared_ptr<WidgetCatalogueModel> m_model = std::make_shared<WidgetCatalogueModel>();
    std::optional<NotchWidget> m_draft;
    std::optional<NotchWidget> m_builtDraft; // the draft when the controls were built
    QHash<QString, bool> m_credentialPresence; // secret account name → stored and not empty
    qint64 m_presenceGeneration = 0;
};

} // namespace bl
