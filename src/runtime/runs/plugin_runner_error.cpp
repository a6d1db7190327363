/*
 * Builds the text of a plugin runner error from the case it holds, once, at construction.
 */
#include "runtime/runs/plugin_runner_error.h"

#include "base/overloaded.h"

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    QString describe(const PluginRunnerError::Case& value)
    {
        // There is no catch-all handler, so a new alternative in Case does not compile until it
        // gets a text here.
        return std::visit(
            overloaded {
                [](const PluginRunnerError::NodeMissing& e) {
                    return u"Node.js not found; searched: "_s + e.searched.join(u", "_s);
                },
                [](const PluginRunnerError::NodeTooOld& e) {
                    // Passing both values in one call fills the markers in a single pass, so a
                    // "%2" inside the version text is left alone.
                    return u"Node.js %1 at %2 is too old"_s.arg(e.version, e.path);
                },
                [](const PluginRunnerError::SpawnFailed& e) { return u"Node.js did not start: "_s + e.description; },
                [](const PluginRunnerError::UnreadableOutput& e) {
                    return u"the runner printed no usable result: "_s + e.summary;
                },
                [](const PluginRunnerError::Failed& e) { return u"failed [%1] %2"_s.arg(rawValue(e.code), e.message); },
                [](const PluginRunnerError::RunnerMissing&) { return u"runner script not found"_s; },
                [](const PluginRunnerError::TimedOut&) { return u"timed out"_s; },
            },
            value);
    }
} // namespace

// The text is made from m_value because `value` has been moved from, which relies on m_value being
// declared before m_what.
PluginRunnerError::PluginRunnerError(Case value)
    : m_value(std::move(value))
    , m_what(describe(m_value).toStdString())
{
}

} // namespace bl
