/*
 * Drives the browser sign-in between idle, waiting and failed. startSignIn checks the site, builds
 * the page address, tries to open it, enters the waiting state and starts a time-out. The wait
 * then ends through signInFinished, signInFailed, cancelSignIn or the time-out. The setters for
 * the state and the signed-in flag emit only on a change, but copy their value into the notch
 * inputs each time. Errors become sentences for the user according to their type.
 */
#include "coordinator/account/sign_in_session.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "backend/api_error.h"
#include "backend/auth_coordinator.h"
#include "backend/auth_store.h"
#include "core/stores/app_paths.h"
#include "core/stores/secret_store.h"
#include "platform/url_opener.h"

#include <QDir>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace bl {

namespace {

    constexpr Milliseconds signInTimeLimit = 180s;

    // The folder as the user would type it: the home folder as "~".
    QString shownPath(const QString& path)
    {
        const QString home = QDir::cleanPath(QDir::homePath());
        const QString cleaned = QDir::cleanPath(path);
        if (cleaned == home)
            return u"~"_s;
        // The slash keeps a sibling folder from matching: with home /home/u, /home/u/data becomes
        // ~/data while /home/user2 stays whole.
        if (cleaned.startsWith(home + u'/'))
            return u"~"_s + cleaned.mid(home.size());
        return cleaned;
    }

    QString couldNotStart()
    {
        return u"Could not start sign-in. Check that Bright Ledger can write to "_s
            + shownPath(AppPaths::supportDirectory()) + u"."_s;
    }

    QString secretStoreMessage(const SecretStoreError& error)
    {
        struct Wording {
            QString operator()(const SecretStoreError::NotPersisted&) const
            {
                return u"The keyring accepted your sign-in but did not keep it. Open your keyring (Passwords and "
                       u"Keys), delete any \"Bright Ledger\" item, and try again."_s;
            }
            QString operator()(const SecretStoreError::IdentityChanged&) const
            {
                return u"Linux would not let the app save your sign-in to the keyring. The keyring refused access "
                       u"to the stored token; try signing in once more."_s;
            }
            QString operator()(const SecretStoreError::Unexpected& e) const
            {
                return u"The keyring refused to save your sign-in (keyring error "_s + QString::number(e.status)
                    + u")."_s;
            }
        };
        // The visitor needs an overload for each alternative, so a new kind of error without its
        // own wording does not compile.
        return std::visit(Wording {}, error.value());
    }

} // namespace

SignInSession::SignInSession(AppEnvironment& env, CancelToken lifetime, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_lifetime(std::move(lifetime))
{
    // Queued: the client drops the token deep inside a request, and signing out ends the alerts
    // that request may be serving.
    connect(
        &m_env.auth(), &AuthStore::refusedTokenCleared, this,
        [this] { spawn(forgetRefusedSignIn(), QStringLiteral("sign-out after a refused token")); },
        Qt::QueuedConnection);
}

void SignInSession::setIsSignedIn(bool signedIn)
{
    if (m_isSignedIn != signedIn) {
        m_isSignedIn = signedIn;
        emit isSignedInChanged();
    }
    // The inputs are read, changed in one field and written back whole, so the fields that
    // setSignIn writes survive.
    NotchPanelInputs inputs = m_env.notchFeed().notchInputs();
    inputs.isSignedIn = signedIn;
    m_env.notchFeed().setNotchInputs(std::move(inputs));
}

void SignInSession::setAccount(std::optional<AccountUser> account)
{
    if (m_account == account)
        return;
    m_account = std::move(account);
    emit accountChanged();
}

void SignInSession::setSignIn(SignInState state)
{
    // Both values are taken before state is moved from below; afterwards its page could no longer
    // be relied on.
    const bool waiting = state.isWaiting();
    std::optional<QUrl> unopenedPage = state.unopenedPage();
    if (!(m_signIn == state)) {
        m_signIn = std::move(state);
        emit signInChanged();
    }
    NotchPanelInputs inputs = m_env.notchFeed().notchInputs();
    inputs.isSigningIn = waiting;
    inputs.unopenedSignInPage = std::move(unopenedPage);
    m_env.notchFeed().setNotchInputs(std::move(inputs));
}

std::optional<QString> SignInSession::startSignIn()
{
    const QUrl site = m_env.siteBaseURL();
    // The page is opened in the user's browser: only over https, or plain http to this computer.
    if (!detail::carriesTokenSafely(site))
        return couldNotStart();
    QUrl page;
    // Whatever is thrown here becomes the same sentence about the support folder. As setSignIn has
    // not run yet, an earlier attempt keeps its state and its time-out.
    try {
        const AuthCoordinator auth(AppPaths::pendingAuthFile(), m_env.clock());
        page = auth.signInURL(site);
    } catch (...) {
        return couldNotStart();
    }

    // What a browser that took the page does with it cannot be known; the time-out covers that. One
    // that none took leaves the sign-in waiting for the user to open the page by hand.
    const bool opened = m_env.urlOpener().open(page);
    // An unopened page travels inside the waiting state, and setSignIn passes its address on to
    // the notch.
    setSignIn(opened ? SignInState::waiting() : SignInState::waiting(page));
    // Each attempt gets its whole time: starting again retires the earlier attempt's time-out.
    QPointer<SignInSession> self(this);
    m_signInTimeout.start([self](CancelToken token) { return signInTimeout(self, token); }, u"sign-in time-out"_s);
    if (!opened)
        return unopenedSignInPageMessage.toString(); // the panel stays open to offer the address
    m_env.notch().suspendPane();
    return std::nullopt;
}

// The time-out is not stopped here: when it wakes it finds nothing waiting and leaves the state
// alone.
void SignInSession::cancelSignIn() { setSignIn(SignInState::idle()); }

void SignInSession::signInFailed(const std::exception_ptr& error)
{
    setSignIn(SignInState::failed(signInErrorMessage(error)));
}

void SignInSession::signInFinished() { setSignIn(SignInState::idle()); }

// Static, with its arguments taken by value: the coroutine frame keeps its own guarded pointer and
// token, so it depends neither on a living session nor on the lambda that started it.
QCoro::Task<void> SignInSession::signInTimeout(QPointer<SignInSession> self, CancelToken token)
{
    if (gone(self))
        co_return;
    Clock* clock = &self->m_env.clock();
    const bool slept = co_await sleepFor(*clock, signInTimeLimit, token);
    // A newer startSignIn cancels this token through the slot, so an old attempt cannot fail the
    // one that replaced it. self is tested again because the session may have been destroyed
    // during the sleep.
    if (!slept || token.isCancelled() || gone(self))
        co_return;
    // A sign-in that was finished, failed or cancelled during the sleep is no longer waiting, and
    // its state must not be overwritten.
    if (self->m_signIn.isWaiting() && !self->m_isSignedIn)
        self->setSignIn(SignInState::failed(u"Timed out waiting for the browser. Try again."_s));
}

QString SignInSession::signInErrorMessage(const std::exception_ptr& error)
{
    const QString prefix = u"Sign-in could not be completed: "_s;
    // Rethrowing a null pointer is undefined, so it is answered before the try.
    if (!error)
        return prefix + u"unknown error"_s;
    // Rethrowing gives the catch clauses the type to choose by. The first match wins, so
    // std::exception has to stay below the more specific types.
    try {
        std::rethrow_exception(error);
    } catch (const SecretStoreError& e) {
        return secretStoreMessage(e);
    } catch (const AuthError& e) {
        switch (e.value()) {
        case AuthError::Case::stateMismatch:
            return u"That sign-in link did not match the one this computer started. Try again."_s;
        case AuthError::Case::expired:
        case AuthError::Case::noPendingSignIn:
            return u"That sign-in took too long. Start again from this window."_s;
        }
        // Reached for a value the switch does not name.
        return prefix + QString::fromUtf8(e.what());
    } catch (const APIError& e) {
        return prefix + e.description();
    } catch (const std::exception& e) {
        return prefix + QString::fromUtf8(e.what());
    } catch (...) {
        return prefix + u"unknown error"_s;
    }
}

} // namespace bl
