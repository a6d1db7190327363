#pragma once

#include <QObject>

namespace bl {

// How the application presents itself: a regular application while one of its ordinary windows
// (settings, share) is wanted, an accessory (the panel alone) otherwise.
enum class ActivationPolicy { regular, accessory };

// Records the activation policy the shell asks for. Linux desktops have no Dock whose icon it
// would show or hide, so the policy is only kept, for the shell's own decisions and for tests.
class AppPresence : public QObject {
    Q_OBJECT
    Q_PROPERTY(bl::ActivationPolicy activationPolicy READ activationPolicy WRITE setActivationPolicy NOTIFY
            activationPolicyChanged)

public:
    using QObject::QObject;

    ActivationPolicy activationPolicy() const { return m_policy; }
    // Signals only a real change.
    void setActivationPolicy(ActivationPolicy policy);

signals:
    void activationPolicyChanged();

private:
    ActivationPolicy m_policy = ActivationPolicy::regular; // a process starts regular, as it does elsewhere
};

} // namespace bl
