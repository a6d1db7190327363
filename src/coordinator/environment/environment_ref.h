#pragma once

#include "base/cancel.h"
#include "coordinator/environment/app_environment.h"

#include <QtGlobal>

namespace bl {

// How a coroutine that may outlive the coordinator (a pane's, a pane model's, the shell's) holds
// it. The coordinator says it is going first thing in its destructor, before any of its services
// goes, and aborting its requests resumes their awaiters right then; so after every await such a
// coroutine asks gone() before it touches the coordinator, one of its services, or anything that
// reads them (a pane that rebuilds from a model). Copies share what they learn. A QPointer to the
// coordinator is no substitute: it clears only once the services are already gone.
class EnvironmentRef {
public:
    EnvironmentRef(AppEnvironment& env)
        : m_env(&env)
        , m_lifetime(env.lifetime())
    {
    }

    bool gone() const { return m_lifetime.isCancelled(); }
    // Cancelled when the coordinator begins to go: waits handed it end then.
    const CancelToken& lifetime() const { return m_lifetime; }

    AppEnvironment& operator*() const
    {
        Q_ASSERT_X(!gone(), "EnvironmentRef", "the coordinator is going: check gone() after every await");
        return *m_env;
    }
    AppEnvironment* operator->() const { return &**this; }

private:
    AppEnvironment* m_env;
    CancelToken m_lifetime;
};

} // namespace bl
