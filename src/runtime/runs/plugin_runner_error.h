#pragma once

#include "runtime/runs/run_records.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <string>
#include <variant>

namespace bl {

// The one error of every custom-app and plugin run. It carries no wording: each surface words it.
class PluginRunnerError : public std::exception {
public:
    // No Node.js candidate passed the probe; every candidate's path, in probe order.
    struct NodeMissing {
        QStringList searched;
        bool operator==(const NodeMissing&) const = default;
    };
    // Reserved: nothing checks the Node.js version.
    struct NodeTooOld {
        QString path;
        QString version;
        bool operator==(const NodeTooOld&) const = default;
    };
    // The process did not start; the platform's description.
    struct SpawnFailed {
        QString description;
        bool operator==(const SpawnFailed&) const = default;
    };
    // No decodable result line; the run's standard-error summary.
    struct UnreadableOutput {
        QString summary;
        bool operator==(const UnreadableOutput&) const = default;
    };
    // The runner script reported a failure.
    struct Failed {
        PluginFailureCode code = PluginFailureCode::unknown;
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct RunnerMissing {
        bool operator==(const RunnerMissing&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };

    using Case = std::variant<NodeMissing, NodeTooOld, SpawnFailed, UnreadableOutput, Failed, RunnerMissing, TimedOut>;

    explicit PluginRunnerError(Case value);

    static PluginRunnerError nodeMissing(QStringList searched) { return PluginRunnerError(NodeMissing { searched }); }
    static PluginRunnerError nodeTooOld(QString path, QString version)
    {
        return PluginRunnerError(NodeTooOld { path, version });
    }
    static PluginRunnerError spawnFailed(QString description) { return PluginRunnerError(SpawnFailed { description }); }
    static PluginRunnerError unreadableOutput(QString summary)
    {
        return PluginRunnerError(UnreadableOutput { summary });
    }
    static PluginRunnerError failed(PluginFailureCode code, QString message)
    {
        return PluginRunnerError(Failed { code, message });
    }
    static PluginRunnerError runnerMissing() { return PluginRunnerError(RunnerMissing {}); }
    static PluginRunnerError timedOut() { return PluginRunnerError(TimedOut {}); }

    const Case& value() const { return m_value; }
    template <class T> const T* as() const { return std::get_if<T>(&m_value); }

    bool operator==(const PluginRunnerError& other) const { return m_value == other.m_value; }

    // For logs and test output, not for users.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Case m_value;
    std::string m_what;
};

// Thrown by a run stopped by its owner's lifetime token: the owner is gone, so whoever awaited
// the run must not touch it either.
class RunStopped : public std::exception {
public:
    const char* what() const noexcept override { return "the run's owner went away"; }
};

} // namespace bl
