#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace bl::UpdateHelper {

// The helper's side of the hand-over: wait for the application to end, swap its install
// folder for the staged one, start the new version.

struct Arguments {
    qint64 waitPid = 0;
    QString staged;
    QString destination;
    bool relaunch = false;
};

// "--wait-pid <pid> --staged <path> --destination <path> [--relaunch]"; nothing when malformed.
std::optional<Arguments> parseArguments(const QStringList& arguments);

// True once the process is gone; false when it still runs after `limit`.
bool waitForExit(qint64 pid, std::chrono::milliseconds limit);

using Rename = std::function<bool(const QString& from, const QString& to)>;

// Copies `staged` beside `destination`, then renames the old folder aside, the new one in, and
// removes the old. A failed step leaves the old folder in place. Nothing on success, else why.
std::optional<QString> swapInstall(const QString& staged, const QString& destination, const Rename& rename = {});

// The whole helper; returns the process exit code.
int run(const QStringList& arguments);

} // namespace bl::UpdateHelper
