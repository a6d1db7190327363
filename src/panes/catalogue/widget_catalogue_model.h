#pragma once

#include "backend/connector_catalogue.h"
#include "base/cancel.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace bl {

class AppEnvironment;

// The connectable apps for one pane: the backend's catalogue with the local custom apps, grouped by
// category, keeping only entries that can give a widget. Each pane owns its own. Main thread only.
class WidgetCatalogueModel : public QObject {
    Q_OBJECT

public:
    struct State {
        struct Loading {
            bool operator==(const Loading&) const = default;
        };
        struct Loaded {
            QList<ConnectorEntry> entries;
            bool operator==(const Loaded&) const = default;
        };
        struct Failed {
            QString message;
            bool operator==(const Failed&) const = default;
        };
        std::variant<Loading, Loaded, Failed> value;

        bool isLoaded() const { return std::holds_alternative<Loaded>(value); }
        bool operator==(const State&) const = default;
    };

    // One block of the browser's grid; its identity in lists is the connector's id.
    struct Section {
        ConnectorEntry connector;
        QList<MetricDescriptor> metrics;
        const QString& id() const { return connector.id; }
        bool operator==(const Section&) const = default;
    };

    static constexpr QStringView failureText = u"Could not load the app catalogue.";

    explicit WidgetCatalogueModel(QObject* parent = nullptr);

    const State& state() const { return m_state; }
    // Every assignment tells observers.
    void setState(State state);
    const QList<ConnectorCategoryGroup>& categoryGroups() const { return m_categoryGroups; }
    // Tells observers only of a real change.
    void setCategoryGroups(QList<ConnectorCategoryGroup> groups);

    // Never throws; overlapping loads each write their result, the last to finish winning. A load
    // whose token was cancelled meanwhile writes nothing: its owner has started a newer one. Nor
    // does one that ends while the coordinator goes.
    QCoro::Task<void> load(AppEnvironment* env, CancelToken token = {});
    std::optional<ConnectorEntry> entry(const QString& id) const;
    std::optional<MetricDescriptor> localMetric(const QString& id) const;
    static QList<ConnectorCategoryGroup> localCatalogueEntries(const AppEnvironment& env);

signals:
    void stateChanged();
    void categoryGroupsChanged();

private:
    State m_state;
    QList<ConnectorCategoryGroup> m_categoryGroups;
};

} // namespace bl
