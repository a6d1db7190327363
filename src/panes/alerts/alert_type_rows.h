#pragma once

#include "core/records/alert_settings.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace bl {

// Where a list of notification types is drawn: in the notch panel's colours, or in the settings
// window's appearance. They differ in type sizes, colours and two notes.
enum class AlertTypeListStyle { notch, settings };

// One notification type of one connection, as its row shows it.
struct AlertTypeRowState {
    QString typeId;
    QString label;
    QString methodology;
    bool isOn = false; // the subscription's choice, else the type's default
    bool isEnabled = true; // the user may change it
    bool showsAlwaysOn = false;
    std::optional<QString> note; // a threshold type that has no figure yet

    bool operator==(const AlertTypeRowState&) const = default;
};

AlertTypeRowState alertTypeRowState(
    const AlertDefinition& definition, const std::optional<AlertSubscription>& subscription, AlertTypeListStyle style);

// The line shown in place of rows when a connection's app has no notification types.
QString noAlertTypesText();

// The rows of one connection's notification types, each with its toggle, or the one line that says
// there are none. Keeps no choice of its own: a toggle reports the wish through `onToggle` and shows
// the value it is given next.
class AlertTypeRowsView : public QWidget {
    Q_OBJECT

public:
    explicit AlertTypeRowsView(AlertTypeListStyle style, QWidget* parent = nullptr);

    AlertTypeListStyle listStyle() const { return m_style; }
    void setRows(const QList<AlertTypeRowState>& rows);
    const QList<AlertTypeRowState>& rows() const { return m_rows; }
    // Told the type id and the value the user asked for.
    void setOnToggle(std::function<void(const QString&, bool)> onToggle) { m_onToggle = std::move(onToggle); }

    // The toggle of a row, for tests and screen readers; null when absent.
    QAbstractButton* toggle(const QString& typeId) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    AlertTypeListStyle m_style;
    QList<AlertTypeRowState> m_rows;
    std::function<void(const QString&, bool)> m_onToggle;
    QVBoxLayout* m_layout;
    bool m_built = false;
};

} // namespace bl
