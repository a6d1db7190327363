#include "coordinator/environment/app_environment.h"

#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "backend/metrics_cache.h"
#include "coordinator/developer_switches.h"
#include "coordinator/placeholder_states.h"
#include "notch/model/notch_layout_model.h"

namespace bl {

QCoro::Task<void> AppEnvironment::loadAccount()
{
    if (DeveloperSwitches::isDemoMode() || !m_isSignedIn)
        co_return;
    QPointer<AppEnvironment> self(this);
    std::optional<AccountUser> user;
    try {
        const MeResponse me = co_await m_api->me();
        user = me.user;
    } catch (...) {
        // Whatever went wrong, no account is known.
    }
    if (gone(self))
        co_return;
    setAccount(std::move(user));
}

QCoro::Task<void> AppEnvironment::signOut()
{
    QPointer<AppEnvironment> self(this);
    // While the token is still there to say which device goes; bounded by the client's timeout.
    try {
        co_await m_api->revokeDevice();
    } catch (...) {
        // The device stays registered on the server; locally the user is signed out all the same.
    }
    if (gone(self))
        co_return;
    co_await signOutLocally();
}

QCoro::Task<void> AppEnvironment::signOutLocally()
{
    QPointer<AppEnvironment> self(this);
    co_await m_auth->clearToken();
    if (gone(self))
        co_return;
    setIsSignedIn(false);
    setAccount(std::nullopt);
    setSignIn(SignInState::idle());
    m_cache->clearCache();
    setConnectionsKnowledge(ConnectionsKnowledge::unknown);
    setConnectionsByProvider({});
    NotchTileData data = m_notchTileData;
    data.connectionNames.clear();
    setNotchTileData(std::move(data));
    stopAlerts();
    resetAlertInbox();
    setCatalogueRevision(m_catalogueRevision + 1);
    // Tiles of widgets no longer in the layout go with the rest.
    setStates(PlaceholderStates::signInPlaceholderStates(m_layoutModel->layout().widgets, false));
    pushStates();
}

QCoro::Task<void> AppEnvironment::forgetRefusedSignIn()
{
    if (!m_isSignedIn)
        co_return;
    QPointer<AppEnvironment> self(this);
    // A sign-in that completed since the refusal stored a token of its own: that one stays.
    const bool stillStored = co_await m_auth->isSignedIn();
    if (gone(self) || stillStored || !m_isSignedIn)
        co_return;
    // The server no longer knows the token, so there is nothing to revoke.
    co_await signOutLocally();
}

void AppEnvironment::resetAlertInbox()
{
    m_alerts->reset();
    setUnreadAlertCount(0);
}

void AppEnvironment::setUnreadAlertCount(qint64 count)
{
    NotchPanelInputs inputs = m_notchInputs;
    inputs.unreadAlertCount = count;
    if (inputs != m_notchInputs)
        setNotchInputs(std::move(inputs));
}

} // namespace bl
