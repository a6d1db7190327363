/*
 * Keeps each pane's connect flow state in two keyed containers, so that it outlasts the button
 * that started the flow, and emits changed after begin and after finish.
 */
#include "panes/configurator/connect_flows.h"

#include "coordinator/environment/app_environment.h"

namespace bl {

ConnectFlows::ConnectFlows(QObject* parent)
    : QObject(parent)
{
}

ConnectFlows& ConnectFlows::of(AppEnvironment& env)
{
    // Searching direct children finds the instance made earlier, so each environment keeps one; a
    // new one is parented to it and deleted with it.
    if (auto* flows = env.findChild<ConnectFlows*>(QString(), Qt::FindDirectChildrenOnly))
        return *flows;
    return *new ConnectFlows(&env);
}

std::optional<QString> ConnectFlows::takeProblem(const QString& key)
{
    const auto found = m_problems.constFind(key);
    if (found == m_problems.cend())
        return std::nullopt;
    // Copied out first, because erase ends the life of the entry.
    const QString problem = *found;
    m_problems.erase(found);
    return problem;
}

void ConnectFlows::begin(const QString& key)
{
    m_busy.insert(key);
    m_problems.remove(key);
    emit changed(key);
}

void ConnectFlows::setWaiting(bool waiting) { m_waiting += waiting ? 1 : -1; }

void ConnectFlows::finish(const QString& key, std::optional<QString> problem)
{
    m_busy.remove(key);
    if (problem)
        m_problems.insert(key, *problem);
    emit changed(key);
}

} // namespace bl
