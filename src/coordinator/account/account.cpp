#include "coordinator/account/sign_in_session.h"

#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "backend/metrics_cache.h"
#include "coordinator/coordinator_log.h"
#include "coordinator/developer_switches.h"
#include "coordinator/error_text.h"

namespace bl {

QCoro::Task<void> SignInSession::loadAccount()
{
    if (DeveloperSwitches::isDemoMode() || !m_isSignedIn)
        co_return;
    QPointer<SignInSession> self(this);
    std::optional<AccountUser> user;
    try {
        const MeResponse me = co_await m_env.api().me();
        user = me.user;
    } catch (...) {
        // Whatever went wrong, no account is known.
        qCWarning(appLog()).noquote() << "could not load the account:" << errorText(std::current_exception());
    }
    if (gone(self))
        co_return;
    setAccount(std::move(user));
}

QCoro::Task<void> SignInSession::signOut()
{
    QPointer<SignInSession> self(this);
    // While the token is still there to say which device goes; bounded by the client's timeout.
    try {
        co_await m_env.api().revokeDevice();
    } catch (...) {
        // The device stays registered on the server; locally the user is signed out all the same.
        qCWarning(appLog()).noquote() << "could not revoke this device:" << errorText(std::current_exception());
    }
    if (gone(self))
        co_return;
    co_await signOutLocally();
}

QCoro::Task<void> SignInSession::signOutLocally()
{
    QPointer<SignInSession> self(this);
    co_await m_env.auth().clearToken();
    if (gone(self))
        co_return;
    setIsSignedIn(false);
    setAccount(std::nullopt);
    setSignIn(SignInState::idle());
    m_env.cache().clearCache();
    m_env.connections().forgetConnections();
    m_env.alertCentre().stopAlerts();
    m_env.alertCentre().resetAlertInbox();
    m_env.connections().accountSwitched();
    // Tiles of widgets no longer in the layout go with the rest.
    m_env.refresher().showSignInPlaceholders(false);
}

QCoro::Task<void> SignInSession::forgetRefusedSignIn()
{
    if (!m_isSignedIn)
        co_return;
    QPointer<SignInSession> self(this);
    // A sign-in that completed since the refusal stored a token of its own: that one stays.
    const bool stillStored = co_await m_env.auth().isSignedIn();
    if (gone(self) || stillStored || !m_isSignedIn)
        co_return;
    // The server no longer knows the token, so there is nothing to revoke.
    co_await signOutLocally();
}

} // namespace bl
