/*
 * Keeps each pane's flow state under its key: a tap marks it busy, the browser step adds waiting,
 * and the end clears both. The tap and the end emit changed; the other two steps do not.
 */
#include "coordinator/connections/connect_flows.h"

namespace bl {

ConnectFlows::ConnectFlows(QObject* parent)
    : QObject(parent)
{
}

std::optional<QString> ConnectFlows::takeProblem(const QString& key)
{
    const auto found = m_problems.constFind(key);
    if (found == m_problems.cend())
        return std::nullopt;
    const QString problem = *found;
    // Erasing invalidates the iterator, hence the copy first.
    m_problems.erase(found);
    return problem;
}

void ConnectFlows::connectTapped(const QString& key)
{
    m_busy.insert(key);
    m_problems.remove(key);
    emit changed(key);
}

void ConnectFlows::browserOpened(const QString& key) { m_waiting.insert(key); }

void ConnectFlows::connectEnded(const QString& key, std::optional<QString> problem)
{
    m_busy.remove(key);
    m_waiting.remove(key);
    if (problem)
        m_problems.insert(key, *problem);
    emit changed(key);
}

} // namespace bl
