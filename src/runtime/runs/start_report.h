#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl {

// How the start of a run went, in the reaper's words: a socket between the application and the
// reaper that no program of the run holds, so the app can neither write it nor make its own
// standard error and exit status pass for a failed start. (A socket, not a pipe: a pipe could be
// opened again for writing through /proc.)
class StartReport {
public:
    StartReport();
    StartReport(const StartReport&) = delete;
    StartReport& operator=(const StartReport&) = delete;
    ~StartReport();

    bool isValid() const { return m_read >= 0 && m_child >= 0; }

    // The reaper's options before its program; `handOn` for bubblewrap, which passes the report on
    // to the reaper's last step inside the sandbox (see sandboxStep).
    QStringList reaperOptions(bool handOn) const;
    // The start of the command bubblewrap runs inside the sandbox: the reaper says there that the
    // sandbox is set up, then becomes Node.js (the command's rest).
    QStringList sandboxStep(const QString& reaper) const;
    // Run in the started child before it execs the reaper: the report stays open across the exec.
    void keepInChild() const;
    // Once the reaper has started: the application keeps only its own end.
    void closeChildEnd();

    // What was reported, once the reaper and everything it started have ended; never waits.
    QByteArray takeReport();

private:
    int m_read = -1;
    int m_child = -1;
};

// Why the run did not start, from its report: the reaper could not start its program, or, for a
// sandboxed run, the sandbox never came to its last step (then bubblewrap's standard error says
// why: nothing else has run). None when the run started, or ended at its deadline before it could.
std::optional<QString> startFailure(const QByteArray& report, bool sandboxed, bool killed, const QByteArray& stderr);

} // namespace bl
