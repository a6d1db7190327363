/*
 * Stores the policy before signalling, so a slot that reads it back gets the new value.
 */
#include "platform/app_presence.h"

namespace bl {

void AppPresence::setActivationPolicy(ActivationPolicy policy)
{
    if (policy == m_policy)
        return;
    m_policy = policy;
    emit activationPolicyChanged();
}

} // namespace bl
