#pragma once

#include "runtime/apps/connector_manifest.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace bl {

class AppEnvironment;

// One credential of a custom app: its label and help, the input its kind calls for, filled from
// the keyring when it first shows; what the user commits goes to the coordinator, which stores it
// under "plugin.<app id>.<key>".
class CredentialField : public QWidget {
    Q_OBJECT

public:
    CredentialField(AppEnvironment& env, QString connectorId, ConnectorAuthField field, QWidget* parent = nullptr);

    const QString& value() const { return m_value; }
    bool isLoaded() const { return m_loaded; }
    // The one problem line under the field: a read or a write the keyring refused.
    std::optional<QString> problem() const;

    QLineEdit* textInput() const { return m_text; }
    QComboBox* choiceInput() const { return m_choice; }
    QCheckBox* switchInput() const { return m_switch; }

    // Hands the current value to the coordinator.
    void save();

signals:
    // A read or a save finished; for tests that wait on it.
    void settled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue();
    void setProblem(const std::optional<QString>& text);
    static QCoro::Task<void> load(
        QPointer<CredentialField> self, AppEnvironment* env, QString connectorId, QString key);
    static QCoro::Task<void> store(
        QPointer<CredentialField> self, AppEnvironment* env, QString connectorId, QString key, QString value);

    AppEnvironment& m_env;
    QString m_connectorId;
    ConnectorAuthField m_field;
    QString m_value;
    bool m_loaded = false;
    // The text as last read or stored: leaving the input saves only a change from it.
    QString m_committed;
    QLineEdit* m_text = nullptr;
    QComboBox* m_choice = nullptr;
    QCheckBox* m_switch = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace bl
