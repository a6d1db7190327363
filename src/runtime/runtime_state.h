#pragma once

#include "runtime/confinement/runner_sandbox.h"
#include "runtime/runs/host_credentials.h"
#include "runtime/runs/node_permissions.h"
#include "runtime/runs/run_log.h"

#include <QSet>
#include <QString>

namespace bl {

// What the runs of one owner share: the host-credential outcomes reused for a while, the Node.js
// versions and bubblewrap's answer already asked, the writer that keeps appends to the run logs apart, and the apps
// whose run log said once that they run without the sandbox. The owner (the coordinator) creates one and hands it to
// every runner it builds, which must not outlive it. Nothing here is process-wide, so two owners (two test cases) never
// share any of it.
struct RuntimeState {
    CredentialCache credentials;
    NodePermissions::VersionCache nodeVersions;
    RunnerSandbox::ProbeCache sandboxes;
    RunLogWriter logs;
    QSet<QString> toldUnsandboxed;
};

} // namespace bl
