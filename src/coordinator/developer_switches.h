#pragma once

#include "coordinator/settings_pane.h"

namespace bl {

// Switches for developers, read from the environment at every call. A switch is on only when its
// variable is exactly "1".
namespace DeveloperSwitches {

    inline constexpr const char* demoVariable = "NOTCH_DEBUG_DEMO";
    inline constexpr const char* skeletonVariable = "NOTCH_DEBUG_SKELETON";
    inline constexpr const char* welcomeVariable = "NOTCH_DEBUG_WELCOME";
    inline constexpr const char* paneVariable = "NOTCH_DEBUG_PANE";

    // Fixed demo layout, figures and alerts; no backend, keyring or updater. The skeleton switch
    // turns it on as well.
    bool isDemoMode();
    // Demo mode whose tiles all stay loading.
    bool isSkeletonMode();
    // Start signed out even when a device token is stored.
    bool isWelcomeMode();

    // The settings pane named by NOTCH_DEBUG_PANE (raw value or alias, exact case); connections
    // when the variable is unset or names no pane.
    SettingsPane initialSettingsPane();

} // namespace DeveloperSwitches

} // namespace bl
