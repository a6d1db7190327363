/*
 * Answers each switch by a fresh read of the environment, so nothing is cached here and a variable
 * changed while the process runs counts from the next call.
 */
#include "coordinator/developer_switches.h"

#include <QByteArray>

namespace bl::DeveloperSwitches {

namespace {

    bool isOn(const char* variable) { return qgetenv(variable) == QByteArrayView("1"); }

} // namespace

// Skeleton mode implies demo mode, so a caller that tells them apart tests skeleton first.
bool isDemoMode() { return isOn(demoVariable) || isOn(skeletonVariable); }

bool isSkeletonMode() { return isOn(skeletonVariable); }

bool isWelcomeMode() { return isOn(welcomeVariable); }

SettingsPane initialSettingsPane()
{
    if (!qEnvironmentVariableIsSet(paneVariable))
        return SettingsPane::connections;
    return settingsPaneNamed(qEnvironmentVariable(paneVariable)).value_or(SettingsPane::connections);
}

} // namespace bl::DeveloperSwitches
