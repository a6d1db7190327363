#pragma once

#include "backend/api_records.h"
#include "base/cancel.h"
#include "base/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <variant>

namespace bl {

class AppEnvironment;

// Who is signed in, and the browser sign-in on its way: starting it, its time-out, its end, the
// account and sign-out. The state is read-only outside: the application and the panes say what
// happened (the user cancelled, the browser's answer failed or was stored) and this decides what
// is shown. Main thread only.
class SignInSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(std::optional<bl::AccountUser> account READ account NOTIFY accountChanged)
    Q_PROPERTY(bl::SignInSession::SignInState signIn READ signIn NOTIFY signInChanged)

public:
    // How far the browser sign-in has got.
    struct SignInState {
        struct Idle {
            bool operator==(const Idle&) const = default;
        };
        struct Waiting {
            // The sign-in page when no browser could be made to open it: the user opens it by hand.
            std::optional<QUrl> unopenedPage;
            bool operator==(const Waiting&) const = default;
        };
        struct Failed {
            QString message; // shown to the user
            bool operator==(const Failed&) const = default;
        };

        std::variant<Idle, Waiting, Failed> value;

        static SignInState idle() { return { Idle {} }; }
        static SignInState waiting(std::optional<QUrl> unopenedPage = std::nullopt)
        {
            return { Waiting { std::move(unopenedPage) } };
        }
        static SignInState failed(QString message) { return { Failed { std::move(message) } }; }

        bool isWaiting() const { return std::holds_alternative<Waiting>(value); }
        std::optional<QUrl> unopenedPage() const
        {
            const auto* waiting = std::get_if<Waiting>(&value);
            return waiting ? waiting->unopenedPage : std::nullopt;
        }
        bool operator==(const SignInState&) const = default;
    };

    // `lifetime` is the coordinator's: cancelled when it begins to go.
    SignInSession(AppEnvironment& env, CancelToken lifetime, QObject* parent = nullptr);

    // Every write also tells the notch, changed or not.
    bool isSignedIn() const { return m_isSignedIn; }
    const std::optional<AccountUser>& account() const { return m_account; }
    // Every write also tells the notch whether a sign-in is waiting, changed or not.
    const SignInState& signIn() const { return m_signIn; }

    // Writes a fresh pending sign-in, waits for the browser with its own 3-minute time-out and
    // opens the sign-in page. Nothing when the page was opened, else a sentence for the user.
    std::optional<QString> startSignIn();
    // What startSignIn answers when no browser took the page; the page is then the waiting state's.
    static constexpr QStringView unopenedSignInPageMessage
        = u"Bright Ledger could not open your browser. To sign in, open this address in any browser on this computer:";
    // The user stopped waiting for the browser.
    void cancelSignIn();
    // The browser came back but its answer could not be turned into a stored sign-in.
    void signInFailed(const std::exception_ptr& error);
    // The browser's answer was stored and the coordinator started again on it.
    void signInFinished();
    // The sentence for a sign-in that could not be completed.
    static QString signInErrorMessage(const std::exception_ptr& error);

    // Asks the backend who is signed in; nothing in demo mode or signed out.
    QCoro::Task<void> loadAccount();
    // Revokes this device on the backend (failures logged), then forgets every local trace of the
    // account and puts every tile on the sign-in prompt.
    QCoro::Task<void> signOut();

signals:
    void isSignedInChanged();
    void accountChanged();
    void signInChanged();

private:
    friend class AppEnvironment; // start restores the sign-in from the keyring
    friend struct CoordinatorTestAccess;

    void setIsSignedIn(bool signedIn);
    void setAccount(std::optional<AccountUser> account);
    void setSignIn(SignInState state);

    // After an await: the coordinator is gone or going, so nothing of it may be touched.
    static bool gone(const QPointer<SignInSession>& self) { return !self || self->m_lifetime.isCancelled(); }
    static QCoro::Task<void> signInTimeout(QPointer<SignInSession> self, CancelToken token);
    // Sign-out without telling the backend: the token, the account, the cache, the connections,
    // the alerts and the tiles.
    QCoro::Task<void> signOutLocally();
    // The backend refused the stored token for good and the client dropped it.
    QCoro::Task<void> forgetRefusedSignIn();

    AppEnvironment& m_env;
    CancelToken m_lifetime;
    bool m_isSignedIn = false;
    std::optional<AccountUser> m_account;
    SignInState m_signIn = SignInState::idle();
    TaskSlot m_signInTimeout; // each attempt replaces the previous attempt's
};

} // namespace bl
