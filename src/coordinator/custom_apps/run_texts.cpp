/*
 * Turns the exception of a failed run into the short text a tile shows. Both methods unwrap it to
 * a PluginRunnerError and visit its value; a null pointer or an error of another type gets a
 * generic text instead. The failure message hands the cases it shares with the start message over
 * to that method, so their wording stays in one place.
 */
#include "coordinator/custom_apps/custom_apps_coordinator.h"

#include "coordinator/environment/app_environment.h"

#include "base/overloaded.h"
#include "runtime/runs/plugin_runner_error.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Nothing when the error is of another type.
    std::optional<PluginRunnerError> runnerError(const std::exception_ptr& error)
    {
        try {
            // std::rethrow_exception needs a non-null pointer, so a null one skips it and ends as
            // nullopt.
            if (error)
                std::rethrow_exception(error);
        } catch (const PluginRunnerError& e) {
            // Returned as a copy, which stays valid after the handler ends.
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }

} // namespace

QString CustomAppsCoordinator::runnerStartMessage(const std::exception_ptr& error)
{
    const std::optional<PluginRunnerError> e = runnerError(error);
    if (!e)
        return u"Could not start"_s;
    // The generic lambda takes each alternative not named above it, so a newly added one gets this
    // fallback without notice.
    return std::visit(overloaded {
                          [](const PluginRunnerError::NodeMissing&) { return u"Node not found"_s; },
                          [](const PluginRunnerError::NodeTooOld&) { return u"Node too old"_s; },
                          [](const PluginRunnerError::RunnerMissing&) { return u"Runner missing"_s; },
                          [](const auto&) { return u"Could not start"_s; },
                      },
        e->value());
}

QString CustomAppsCoordinator::runnerFailureMessage(const std::exception_ptr& error)
{
    const std::optional<PluginRunnerError> e = runnerError(error);
    if (!e)
        return u"Failed"_s;
    // There is no catch-all here: a new alternative stops the build until it is given a text.
    return std::visit(overloaded {
                          [&error](const PluginRunnerError::NodeMissing&) { return runnerStartMessage(error); },
                          [&error](const PluginRunnerError::NodeTooOld&) { return runnerStartMessage(error); },
                          [&error](const PluginRunnerError::RunnerMissing&) { return runnerStartMessage(error); },
                          [](const PluginRunnerError::SpawnFailed&) { return u"Could not start"_s; },
                          [](const PluginRunnerError::UnreadableOutput&) { return u"Bad output"_s; },
                          [](const PluginRunnerError::TimedOut&) { return u"Timed out"_s; },
                          // The app's own message goes to its run log, never to the tile.
                          [](const PluginRunnerError::Failed& failed) { return label(failed.code); },
                      },
        e->value());
}

} // namespace bl
