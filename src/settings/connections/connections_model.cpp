/*
 * Holds the connection list as one state and changes it through server calls. Each operation is a
 * static coroutine that owns a share of the model, so the model lives until the call has ended;
 * after each server call it checks that the environment still exists before touching anything.
 * Successful changes are not patched into the list: they end in load(), which fetches it anew.
 */
#include "settings/connections/connections_model.h"

#include "backend/api_client.h"
#include "backend/api_error.h"
#include "coordinator/demo_alerts.h"
#include "coordinator/developer_switches.h"
#include "coordinator/environment/app_environment.h"

using namespace Qt::StringLiterals;

namespace bl {

// An equal state emits nothing, so repeated loads with the same answer do not make the pane
// rebuild its rows.
void ConnectionsModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

const QList<Integration>* ConnectionsModel::connections() const
{
    const auto* loaded = std::get_if<Loaded>(&m_state);
    return loaded ? &loaded->connections : nullptr;
}

// The pointer must hold an exception, as rethrowing a null one is undefined. Other errors than a
// missing sign-in share the last text.
QString ConnectionsModel::errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        if (e.is<APIError::Unauthorized>())
            return u"Sign in to manage your connections."_s;
    } catch (...) {
    }
    return u"Could not reach Bright Ledger."_s;
}

QCoro::Task<void> ConnectionsModel::load(std::shared_ptr<ConnectionsModel> model, EnvironmentRef env)
{
    if (DeveloperSwitches::isDemoMode()) {
        model->setState(Loaded { DemoAlerts::demoIntegrations() });
        co_return;
    }
    // The error is carried out of the handler so that one check of the environment covers both
    // outcomes.
    std::exception_ptr failure;
    QList<Integration> list;
    try {
        list = co_await env->api().integrations();
    } catch (...) {
        failure = std::current_exception();
    }
    // A pane still open would rebuild from the coordinator that is going.
    if (env.gone())
        co_return;
    if (failure)
        model->setState(Failed { errorText(failure) });
    else
        model->setState(Loaded { std::move(list) });
}

QCoro::Task<std::optional<QString>> ConnectionsModel::rename(
    std::shared_ptr<ConnectionsModel> model, Integration connection, QString name, EnvironmentRef env)
{
    // Only spaces and tabs at the ends are cut: " My shop " is sent as "My shop".
    qsizetype start = 0;
    qsizetype end = name.size();
    while (start < end && (name[start] == u' ' || name[start] == u'\t'))
        ++start;
    while (end > start && (name[end - 1] == u' ' || name[end - 1] == u'\t'))
        --end;
    const QString label = name.mid(start, end - start);
    if (label.isEmpty())
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        co_await env->api().renameIntegration(connection.id, label);
    } catch (...) {
        failure = std::current_exception();
    }
    if (env.gone())
        co_return std::nullopt;
    // The list stays as it was: only the rename failed, and it is said where it was made.
    if (failure)
        co_return errorText(failure);
    // A failure of this reload shows up in the state, not in the result: the name itself was
    // taken.
    co_await load(model, env);
    co_return std::nullopt;
}

QCoro::Task<void> ConnectionsModel::disconnect(
    std::shared_ptr<ConnectionsModel> model, Integration connection, EnvironmentRef env)
{
    std::exception_ptr failure;
    try {
        co_await env->api().deleteIntegration(connection.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (env.gone())
        co_return;
    // Unlike a failed rename, this replaces the list with the error; a later successful load
    // brings it back.
    if (failure) {
        model->setState(Failed { errorText(failure) });
        co_return;
    }
    co_await load(model, env);
}

} // namespace bl
