#pragma once

#include "base/task.h"
#include "panes/configurator/widget_config_state.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bl {

class ConnectButton;

// The configurator's sections and controls for one widget: Widget, Connection, Appearance, Data
// and the Remove button. The sections are rebuilt only when the rows they hold change (catalogue
// loaded, credentials stored, widget removed); edits only update the controls' values.
class WidgetConfigPanel : public QWidget {
    Q_OBJECT

public:
    WidgetConfigPanel(const QString& widgetId, AppEnvironment* env, QWidget* parent = nullptr);

    WidgetConfigState& state() { return m_state; }
    // Runs the appear task now, cancelling one still running (the panel also does when first shown
    // and when the catalogue revision moves).
    void reload();

    // The chart choices the Appearance section lists, label and value, in order.
    static QList<std::pair<QString, ChartKind>> chartOptions(const WidgetConfigState& state);
    // The account picker's titles, in order: each account's label, and where another account of the
    // app has the same label, as much of the end of its id as tells the two apart.
    static QStringList accountTitles(const QList<ConnectorConnection>& connections);
    // Whether the Data section shows the Range row.
    static bool showsRangeRow(const WidgetConfigState& state);

    // The built controls, for tests; null when the row is not shown.
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* linkField() const { return m_link; }
    QComboBox* accountPicker() const { return m_account; }
    QComboBox* numbersPicker() const { return m_numbers; }
    QComboBox* chartPicker() const { return m_chart; }
    QComboBox* rangePicker() const { return m_range; }
    QLineEdit* paramField(const QString& key) const;
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* credentialsButton() const { return m_credentials; }
    ConnectButton* connectButton() const { return m_connect; }
    QLabel* messageTitle() const { return m_goneTitle; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString shape() const;
    void rebuild();
    void sync();
    QWidget* section(const QString& title, QVBoxLayout*& body);
    QWidget* row(const QString& label, QWidget* control);

    WidgetConfigState m_state;
    TaskSlot m_appear; // after m_state: cancelled before the state goes
    bool m_appeared = false;
    QString m_shape;
    QPointer<QWidget> m_content;
    QLabel* m_goneTitle = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_link = nullptr;
    QComboBox* m_account = nullptr;
    QComboBox* m_numbers = nullptr;
    QComboBox* m_chart = nullptr;
    QComboBox* m_range = nullptr;
    QHash<QString, QLineEdit*> m_params;
    QPushButton* m_remove = nullptr;
    QPushButton* m_credentials = nullptr;
    ConnectButton* m_connect = nullptr;
};

} // namespace bl
