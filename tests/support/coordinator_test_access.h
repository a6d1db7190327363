/*
 * Forwards each call to one setter on an object the given AppEnvironment hands out: the sign-in
 * session, the tile refresher, the alert centre, the connections catalogue or the preferences. The
 * helpers hold no state and never call one another, so a test that needs a consistent picture,
 * such as a signed-in flag together with an account, makes each call itself. Arguments taken by
 * value are mostly moved on, so a caller can pass a temporary or keep its own copy.
 */
#pragma once

#include "backend/alert_feed.h"
#include "coordinator/environment/app_environment.h"

#include <memory>
#include <optional>

namespace bl {

// Puts the coordinator's published state where a test needs it, past the operations that
// normally decide it. Tests only.
struct CoordinatorTestAccess {
    static void setIsSignedIn(AppEnvironment& env, bool signedIn) { env.signInSession().setIsSignedIn(signedIn); }
    // An empty optional is passed on as it is, and the signed-in flag is not set from here.
    static void setAccount(AppEnvironment& env, std::optional<AccountUser> account)
    {
        env.signInSession().setAccount(std::move(account));
    }
    static void setSignIn(AppEnvironment& env, SignInSession::SignInState state)
    {
        env.signInSession().setSignIn(std::move(state));
    }
    static void setStates(AppEnvironment& env, TileRefresher::TileStates states)
    {
        env.refresher().setStates(std::move(states));
    }
    // Takes ownership of the feed. A test that wants to drive it afterwards must take a raw
    // pointer before the call, since its own unique_ptr is empty once moved in.
    static void setAlertFeed(AppEnvironment& env, std::unique_ptr<AlertFeed> feed)
    {
        env.alertCentre().setAlertFeed(std::move(feed));
    }
    static void setAlertSnapshot(AppEnvironment& env, AlertSnapshot snapshot)
    {
        env.alertCentre().setAlertSnapshot(std::move(snapshot));
    }
    static void setAlertSettings(AppEnvironment& env, std::optional<AlertSettings> settings)
    {
        env.alertCentre().setAlertSettings(std::move(settings));
    }
    static void setAlertsLoading(AppEnvironment& env, bool loading) { env.alertCentre().setAlertsLoading(loading); }
    static void setAlertsProblem(AppEnvironment& env, std::optional<QString> problem)
    {
        env.alertCentre().setAlertsProblem(std::move(problem));
    }
    static void setAlertDefinitions(AppEnvironment& env, AlertCentre::AlertDefinitions definitions)
    {
        env.alertCentre().setAlertDefinitions(std::move(definitions));
    }
    static void setProviderByIntegration(AppEnvironment& env, AlertCentre::ProviderByIntegration providers)
    {
        env.alertCentre().setProviderByIntegration(std::move(providers));
    }
    static void setCatalogueRevision(AppEnvironment& env, qint64 revision)
    {
        env.connections().setCatalogueRevision(revision);
    }
    static void setConnectionsByProvider(AppEnvironment& env, ConnectionsCatalogue::ConnectionsByProvider connections)
    {
        env.connections().setConnectionsByProvider(std::move(connections));
    }
    static void setConnectionsKnowledge(AppEnvironment& env, ConnectionsCatalogue::ConnectionsKnowledge knowledge)
    {
        env.connections().setConnectionsKnowledge(knowledge);
    }
    static void setSettings(AppEnvironment& env, AppSettings settings)
    {
        env.preferences().setSettings(std::move(settings));
    }
};

} // namespace bl
