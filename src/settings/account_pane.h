#pragma once

#include "coordinator/environment/environment_ref.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QFormLayout;
class QLabel;
#include <QMessageBox>
#include <QPushButton>

namespace bl {

class Clipboard;

// Whether this computer is signed in and as whom; starts and abandons the browser sign-in, shows
// why one failed and the sign-in address to copy when no browser opened it, and signs out after a
// confirmation. The sign-in and sign-out themselves are the
// coordinator's; the pane follows its state.
class AccountPane : public QWidget {
    Q_OBJECT

public:
    // `clipboard` takes the copied sign-in address and must outlive the pane.
    AccountPane(AppEnvironment& env, Clipboard& clipboard, QWidget* parent = nullptr);
    ~AccountPane() override;

    // The message under the sign-in row: the pane's own from the last click, else the
    // coordinator's failed sign-in; nothing when neither has one.
    std::optional<QString> message() const;

    // The rows as label and value texts, top to bottom, for what the pane shows now.
    QList<std::pair<QString, QString>> rows() const;

    QPushButton* signInButton() const { return m_signInButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* signOutButton() const { return m_signOutButton; }
    // The sign-in address no browser opened, and its copy button; absent otherwise.
    QLineEdit* addressField() const { return m_address; }
    QPushButton* copyAddressButton() const { return m_copyAddress; }
    QMessageBox* confirmation() const { return m_confirmation; }
    bool isSigningOut() const { return m_isSigningOut; }

    void confirmSignOut();
    void signOut();

private:
    void rebuild();
    static QCoro::Task<void> runSignOut(QPointer<AccountPane> self, EnvironmentRef env);

    AppEnvironment& m_env;
    Clipboard& m_clipboard;
    std::optional<QString> m_signInError;
    bool m_isSigningOut = false;
    QFormLayout* m_form = nullptr;
    QPointer<QPushButton> m_signInButton;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_signOutButton;
    QPointer<QLineEdit> m_address;
    QPointer<QPushButton> m_copyAddress;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace bl
