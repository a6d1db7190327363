#include "coordinator/environment/app_environment.h"

#include "backend/alert_feed.h"

namespace bl {

void AppEnvironment::setNotchInputs(NotchPanelInputs inputs)
{
    m_notchInputs = std::move(inputs);
    m_notch->setInputs(m_notchInputs);
}

void AppEnvironment::setNotchTileData(NotchTileData data)
{
    if (data == m_notchTileData)
        return;
    m_notchTileData = std::move(data);
    m_notch->setTileData(m_notchTileData);
}

void AppEnvironment::pushStates()
{
    NotchTileData data = m_notchTileData;
    data.states = m_states;
    setNotchTileData(std::move(data));
}

void AppEnvironment::setRefreshingIDs(QSet<QString> ids)
{
    NotchTileData data = m_notchTileData;
    data.refreshingIDs = std::move(ids);
    setNotchTileData(std::move(data));
}

void AppEnvironment::setIsRefreshing(bool refreshing)
{
    NotchTileData data = m_notchTileData;
    data.isRefreshing = refreshing;
    setNotchTileData(std::move(data));
}

void AppEnvironment::setSettings(AppSettings settings)
{
    assign(m_settings, std::move(settings), &AppEnvironment::settingsChanged);
}

void AppEnvironment::setStates(TileStates states)
{
    assign(m_states, std::move(states), &AppEnvironment::statesChanged);
}

void AppEnvironment::setAlertFeed(std::unique_ptr<AlertFeed> feed)
{
    // A feed cannot be compared: every write counts as a change.
    m_alertFeed = std::move(feed);
    emit alertFeedChanged();
}

void AppEnvironment::setAlertSnapshot(AlertSnapshot snapshot)
{
    assign(m_alertSnapshot, std::move(snapshot), &AppEnvironment::alertSnapshotChanged);
}

void AppEnvironment::setAlertSettings(std::optional<AlertSettings> settings)
{
    assign(m_alertSettings, std::move(settings), &AppEnvironment::alertSettingsChanged);
}

void AppEnvironment::setAlertsLoading(bool loading)
{
    assign(m_alertsLoading, loading, &AppEnvironment::alertsLoadingChanged);
}

void AppEnvironment::setAlertsProblem(std::optional<QString> problem)
{
    assign(m_alertsProblem, std::move(problem), &AppEnvironment::alertsProblemChanged);
}

void AppEnvironment::setAlertDefinitions(AlertDefinitions definitions)
{
    assign(m_alertDefinitions, std::move(definitions), &AppEnvironment::alertDefinitionsChanged);
}

void AppEnvironment::setProviderByIntegration(ProviderByIntegration providers)
{
    assign(m_providerByIntegration, std::move(providers), &AppEnvironment::providerByIntegrationChanged);
}

void AppEnvironment::setOnOpenSettings(std::function<void()> callback)
{
    // A callback cannot be compared: every write counts as a change.
    m_onOpenSettings = std::move(callback);
    emit onOpenSettingsChanged();
}

void AppEnvironment::setCatalogueRevision(qint64 revision)
{
    assign(m_catalogueRevision, revision, &AppEnvironment::catalogueRevisionChanged);
}

void AppEnvironment::setConnectionsByProvider(ConnectionsByProvider connections)
{
    assign(m_connectionsByProvider, std::move(connections), &AppEnvironment::connectionsByProviderChanged);
}

void AppEnvironment::setConnectionsKnowledge(ConnectionsKnowledge knowledge)
{
    assign(m_connectionsKnowledge, knowledge, &AppEnvironment::connectionsKnowledgeChanged);
}

void AppEnvironment::setIsSignedIn(bool signedIn)
{
    assign(m_isSignedIn, signedIn, &AppEnvironment::isSignedInChanged);
    NotchPanelInputs inputs = m_notchInputs;
    inputs.isSignedIn = signedIn;
    setNotchInputs(std::move(inputs));
}

void AppEnvironment::setAccount(std::optional<AccountUser> account)
{
    assign(m_account, std::move(account), &AppEnvironment::accountChanged);
}

void AppEnvironment::setSignIn(SignInState state)
{
    const bool waiting = state.isWaiting();
    assign(m_signIn, std::move(state), &AppEnvironment::signInChanged);
    NotchPanelInputs inputs = m_notchInputs;
    inputs.isSigningIn = waiting;
    setNotchInputs(std::move(inputs));
}

void AppEnvironment::setSettingsPane(SettingsPane pane)
{
    assign(m_settingsPane, pane, &AppEnvironment::settingsPaneChanged);
}

void AppEnvironment::setRefreshGeneration(qint64 generation)
{
    assign(m_refreshGeneration, generation, &AppEnvironment::refreshGenerationChanged);
}

} // namespace bl
