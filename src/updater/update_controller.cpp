/*
 * Takes an update from the feed to the installed application as a series of states, each written
 * through writeState, which also raises the signal and the offer callback. A check finds an offer,
 * a download fetches and hashes its archive, and an install unpacks, verifies and hands over the
 * folder. Hashing and unpacking run on worker threads, and the controller may be destroyed
 * meanwhile, so the three operations hold a QPointer and test it after waiting, before they touch
 * a member. m_downloadRunning and m_installRunning keep downloads, installs and pruning from
 * working on the downloads folder at the same time.
 */
#include "updater/update_controller.h"

#include "base/task.h"
#include "core/stores/app_paths.h"
#include "core/stores/log.h"
#include "updater/disk_image.h"
#include "updater/helper/app_info.h"
#include "updater/signature_verifier.h"
#include "updater/update_download.h"
#include "updater/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Results of work run off the main thread; an exception travels back as a pointer.
    struct HashResult {
        // Meaningful only while error is null.
        QString hash;
        std::exception_ptr error;
    };

    // Catches everything on the worker thread, so the exception keeps its own type, which
    // updateErrorMessage later tests for.
    HashResult hashFile(const QString& file)
    {
        try {
            return { SignatureVerifier::sha256Hex(file), nullptr };
        } catch (...) {
            return { {}, std::current_exception() };
        }
    }

    struct Prepared {
        // Filled in before the later checks run, so that installUpdate can remove the unpacked
        // folder even when one of them throws.
        QString mountPoint; // empty until the archive is unpacked
        QString application;
        std::exception_ptr error;
    };

    // Runs on a worker thread and touches no controller state. The order matters: the signature is
    // checked before the version, so Info.json is read only after it has been compared with the
    // signed manifest.
    Prepared prepareInstall(const QString& archive, const QString& downloads, const QByteArray& key,
        const QString& expected, const QString& running)
    {
        Prepared p;
        try {
            p.mountPoint = DiskImage::attachDiskImage(archive, downloads);
            p.application = DiskImage::findApplication(p.mountPoint);
            SignatureVerifier::verifyCodeSignature(p.application, key);
            SignatureVerifier::verifyBundleVersion(p.application, expected, running);
        } catch (...) {
            p.error = std::current_exception();
        }
        return p;
    }

    // The developer's description: logged, and the tail of the catch-all sentence.
    QString fullDescription(const std::exception& error)
    {
        // description() carries the updater's own wording, which is preferred to what() wherever
        // the error has one.
        if (const auto* e = dynamic_cast<const UpdaterError*>(&error))
            return e->description();
        return QString::fromLocal8Bit(error.what());
    }

} // namespace

UpdateController::UpdateController(UpdateFeed feed, QString runningVersion, qint64 runningBuild, QString downloads,
    Clock& clock, QNetworkAccessManager* session, RunningApplication running, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_runningVersion(std::move(runningVersion))
    , m_runningBuild(runningBuild)
    , m_downloads(std::move(downloads))
    , m_clock(clock)
    , m_session(session)
    , m_running(std::move(running))
{
}

std::unique_ptr<UpdateController> UpdateController::create(
    QUrl api, QUrl mirror, Clock& clock, QNetworkAccessManager* session, QObject* parent)
{
    RunningApplication running = RunningApplication::current();
    // Without a readable Info.json the defaults apply: version "0.0.0", build 0 and no key. Any
    // build above 0 is then offered, but its installation ends in notSigned. The folder must be
    // read here, before running is moved from below.
    const AppInfo info = AppInfo::fromJson(readInfoJson(running.installFolder).value_or(QJsonObject()));
    auto controller = std::make_unique<UpdateController>(UpdateFeed(std::move(api), std::move(mirror), session),
        info.version, info.build, AppPaths::updatesDirectory(), clock, session, std::move(running), parent);
    // The constructor takes no key, so it is set before the controller is handed out;
    // installUpdate passes it to the signature check.
    controller->setPublicKey(info.publicKey);
    return controller;
}

UpdateController::~UpdateController()
{
    // The loop sleeps on a clock that may not outlive us.
    if (m_poller)
        m_poller->cancel();
}

void UpdateController::writeState(UpdateState state)
{
    // Writing an equal state is silent, so repeated progress values cause no signals.
    if (state == m_state)
        return;
    // Taken before the assignment, because the callback is meant for a changed offer only. Going
    // from one state to another with the same offered version emits stateChanged but does not call
    // it.
    const std::optional<QString> before = m_state.offeredVersion();
    m_state = std::move(state);
    const std::optional<QString> after = m_state.offeredVersion();
    emit stateChanged();
    if (before != after && m_onOfferChanged)
        m_onOfferChanged(after);
}

void UpdateController::setState(UpdateState state) { writeState(std::move(state)); }

void UpdateController::setOnOfferChanged(OfferCallback callback) { m_onOfferChanged = std::move(callback); }

void UpdateController::setAutomatic(bool automatic)
{
    if (automatic == m_automatic)
        return;
    // The polling loop keeps running and reads this value each round, so switching it takes effect
    // at the next round.
    m_automatic = automatic;
    emit automaticChanged();
}

void UpdateController::startPolling()
{
    if (m_poller)
        return;
    // Each start has its own token. Cancelling it ends the loop that was started with it, and a
    // later start is not affected by the old cancellation.
    m_poller = CancelToken();
    spawn(poll(QPointer(this), &m_clock, *m_poller), u"update poller"_s);
    emit pollingChanged();
}

void UpdateController::stopPolling()
{
    if (!m_poller)
        return;
    m_poller->cancel();
    // Cleared as well as cancelled, since startPolling takes a token that is present for a running
    // loop.
    m_poller.reset();
    emit pollingChanged();
}

// Works on a QPointer and a separate clock pointer instead of members, because the coroutine may
// still be suspended when the controller goes away.
QCoro::Task<void> UpdateController::poll(QPointer<UpdateController> self, Clock* clock, CancelToken token)
{
    co_await sleepFor(*clock, firstCheckDelay, token);
    while (!token.isCancelled()) {
        // A round is skipped, not postponed, when checks are off or the controller is busy; the
        // next chance comes after another checkInterval.
        if (self && self->automatic() && !self->state().isBusy())
            co_await self->checkForUpdate(false);
        // The check may have taken a while, and polling may have been stopped or the controller
        // destroyed meanwhile. The clock must not be used after that.
        if (token.isCancelled())
            co_return;
        co_await sleepFor(*clock, checkInterval, token);
    }
}

QCoro::Task<void> UpdateController::checkForUpdate(bool userInitiated)
{
    QPointer self(this);
    // An automatic check shows itself only from idle. From another state, such as an offer already
    // on display, that state stays visible until the result is known.
    if (userInitiated || m_state.is<UpdateState::Idle>())
        writeState(UpdateState::checking());

    std::optional<LatestManifest> latest;
    std::optional<QString> failure;
    try {
        const std::optional<LatestManifest> fetched = co_await m_feed.fetchLatest();
        latest = fetched;
    } catch (const std::exception& error) {
        // updateErrorMessage uses no member, so it may run before self is tested; the state is
        // written only after that test.
        failure = updateErrorMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        writeState(UpdateState::failed(*failure));
        co_return;
    }
    // A feed that answers without any build counts as up to date, not as a failure.
    if (!latest) {
        writeState(UpdateState::upToDate(m_clock.now()));
        co_return;
    }
    const SystemVersion system = runningSystemVersion();
    // An offer this system cannot run is logged and otherwise treated as no offer.
    if (!latest->isCompatible(system.major, system.minor, system.patch)) {
        qCInfo(Log::updater()).noquote() << u"%1 needs Linux %2"_s.arg(latest->version, latest->minimumSystemVersion);
        writeState(UpdateState::upToDate(m_clock.now()));
        co_return;
    }
    // Build numbers decide here, not version texts: with build 120 running, 120 is up to date and
    // 121 is an offer. No download is of use any more, so all of them are pruned.
    if (latest->build <= m_runningBuild) {
        pruneDownloads(std::nullopt);
        writeState(UpdateState::upToDate(m_clock.now()));
        co_return;
    }
    qCInfo(Log::updater()).noquote() << u"%1 (%2) is newer than %3 (%4)"_s.arg(latest->version)
                                            .arg(latest->build)
                                            .arg(m_runningVersion)
                                            .arg(m_runningBuild);
    // Keeps the offered version's folder, where an earlier download may already lie, and drops
    // those of other versions.
    pruneDownloads(latest->version);
    // Hashes the file again instead of relying on its name, so a finished download from an earlier
    // run leads straight to readyToInstall.
    const std::optional<QString> existing = co_await existingDownload(*latest);
    if (!self)
        co_return;
    if (existing)
        writeState(UpdateState::readyToInstall(*latest, *existing));
    else
        writeState(UpdateState::available(*latest));
}

void UpdateController::pruneDownloads(const std::optional<QString>& version)
{
    // A download writes its partial file here, an install unpacks and stages here: leave the
    // folder alone until they end.
    if (m_installRunning || m_downloadRunning)
        return;
    const QDir folder(m_downloads);
    if (!folder.exists())
        return;
    // Hidden entries must be asked for by name, and System also brings in broken symbolic links;
    // without these filters such leftovers would stay.
    const QFileInfoList entries
        = folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The folder name is the version text itself, as downloadPath builds it. Without a version
        // nothing is spared.
        if (version && entry.fileName() == *version)
            continue;
        // isDir() follows links, so the second test is needed: a link to a folder is removed
        // itself, and the contents of its target are left alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

std::optional<QString> UpdateController::downloadPath(const LatestManifest& manifest) const
{
    // Tested again although fromJson did so, because a manifest can also be put together without
    // it.
    if (!isSafeVersionText(manifest.version) || !isPlainFileName(manifest.filename))
        return std::nullopt;
    const QString root = QDir::cleanPath(QDir(m_downloads).absolutePath());
    const QString path = QDir::cleanPath(root + u'/' + manifest.version + u'/' + manifest.filename);
    // The slash is part of the comparison: with the root "/d/updates",
    // "/d/updates/1.5.0/app.tar.gz" passes, while "/d/updates-old/app.tar.gz" would not.
    if (!path.startsWith(root + u'/'))
        return std::nullopt;
    return path;
}

// Takes the manifest by value, so that the coroutine owns it while it is suspended.
QCoro::Task<std::optional<QString>> UpdateController::existingDownload(LatestManifest manifest)
{
    const std::optional<QString> candidate = downloadPath(manifest);
    if (!candidate || !QFileInfo(*candidate).isFile())
        co_return std::nullopt;
    const HashResult result = co_await QtConcurrent::run(hashFile, *candidate);
    // Only local values are used after the wait, so this part needs no test for a destroyed
    // controller.
    if (!result.error && result.hash.compare(manifest.sha256, Qt::CaseInsensitive) == 0)
        co_return candidate;
    // A file that cannot be read or has the wrong hash is deleted, and the caller offers the
    // download anew.
    QFile::remove(*candidate);
    co_return std::nullopt;
}

QCoro::Task<void> UpdateController::downloadUpdate()
{
    // A second click while the first download runs must not start another; nor may a download
    // replace the archive an install is unpacking.
    if (m_downloadRunning || m_installRunning)
        co_return;
    const std::optional<LatestManifest> carried = m_state.manifest();
    if (!carried)
        co_return;
    const LatestManifest manifest = *carried;
    const std::optional<QString> destination = downloadPath(manifest);
    if (!destination) {
        // Ends before m_downloadRunning is set, so there is nothing to reset on this path.
        writeState(UpdateState::failed(updateErrorMessage(UpdateFeedError::malformed(u"unsafe download path"_s))));
        co_return;
    }

    QPointer self(this);
    // Set before the state is written and before the first wait, so a call made from a
    // stateChanged slot already finds it.
    m_downloadRunning = true;
    writeState(UpdateState::downloading(manifest, 0));
    std::exception_ptr error;
    try {
        UpdateDownload download(m_session, m_downloads);
        const auto progress = [self, manifest](double fraction) {
            // Progress that arrives after the controller is gone, or once it has left the
            // downloading state, is dropped; otherwise it could overwrite a later state.
            if (self && self->m_state.is<UpdateState::Downloading>())
                self->writeState(UpdateState::downloading(manifest, fraction));
        };
        co_await download.start(manifest.url, *destination, progress);
        if (!self)
            co_return;
        writeState(UpdateState::verifying(manifest));
        const HashResult hashed = co_await QtConcurrent::run(hashFile, *destination);
        // The finished file stays on disk here, and a later check can pick it up through
        // existingDownload.
        if (!self)
            co_return;
        // Thrown again on this thread, so that a failed read and a wrong hash take the same way
        // out as a failed transfer: file removed, state failed.
        if (hashed.error)
            std::rethrow_exception(hashed.error);
        if (hashed.hash.compare(manifest.sha256, Qt::CaseInsensitive) != 0)
            throw VerificationError::hashMismatch(manifest.sha256, hashed.hash);
        // Reset before the state is announced, so that a slot reacting to readyToInstall finds the
        // download over.
        m_downloadRunning = false;
        writeState(UpdateState::readyToInstall(manifest, *destination));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_downloadRunning = false;
    // Removes whatever was left at the destination, so that no rejected archive remains under the
    // name existingDownload looks for.
    QFile::remove(*destination);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(Log::updater()).noquote() << u"download failed: "_s + fullDescription(e);
        writeState(UpdateState::failed(updateErrorMessage(e)));
    }
}

QCoro::Task<void> UpdateController::installUpdate()
{
    const auto* ready = m_state.as<UpdateState::ReadyToInstall>();
    if (!ready || m_installRunning)
        co_return;
    // Copied out of the state, because writing the installing state below replaces what ready
    // points into.
    const LatestManifest manifest = ready->manifest;
    const QString archive = ready->file;
    QPointer self(this);
    m_installRunning = true;
    writeState(UpdateState::installing(manifest));

    // QtConcurrent copies these arguments for the worker, which therefore never reads the
    // controller's members.
    const Prepared prepared = co_await QtConcurrent::run(
        prepareInstall, archive, m_downloads, m_publicKey, manifest.version, m_runningVersion);
    if (!self)
        co_return;
    // Errors from the worker and from installApp end up in this one variable, so both share the
    // removal, log entry and failed state below.
    std::exception_ptr error = prepared.error;
    if (!error) {
        try {
            qCInfo(Log::updater()).noquote() << u"installing "_s + manifest.version;
            UpdateInstaller::installApp(prepared.application, m_running, m_downloads);
            // The application is quitting; the state stays installing.
            m_installRunning = false;
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
    }
    DiskImage::detachDiskImage(prepared.mountPoint);
    m_installRunning = false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qCWarning(Log::updater()).noquote() << u"install failed: "_s + fullDescription(e);
        writeState(UpdateState::failed(updateErrorMessage(e)));
    }
}

void UpdateController::dismissFailure()
{
    // Any other state is left alone, so a late dismissal cannot wipe out an offer or a running
    // download. Back in idle, the next automatic check shows itself again.
    if (m_state.is<UpdateState::Failed>())
        writeState(UpdateState::idle());
}

// Picks the sentence for the user by the error's type, then by its kind. Most developer detail is
// left out of it and goes to the log; types not matched here reach the last line, which appends
// the full description.
QString UpdateController::updateErrorMessage(const std::exception& error)
{
    if (const auto* e = dynamic_cast<const UpdateFeedError*>(&error)) {
        if (e->kind() == UpdateFeedError::Kind::unreachable)
            return u"Could not reach the update server. Check your connection and try again."_s;
        return u"The update server sent something this version cannot read."_s;
    }
    if (const auto* e = dynamic_cast<const VerificationError*>(&error)) {
        switch (e->kind()) {
        case VerificationError::Kind::hashMismatch:
            // The sentence below names neither hash, so both are logged here.
            qCWarning(Log::updater()).noquote() << u"hash %1 != %2"_s.arg(e->actual(), e->expected());
            return u"The download did not match what the update server described. Try again."_s;
        case VerificationError::Kind::downgrade:
            return u"The download is version "_s + e->to() + u", which is older than the installed "_s + e->from()
                + u"."_s;
        // All three mean the same to the user; the exact reason is in the description that
        // installUpdate logs.
        case VerificationError::Kind::wrongSigner:
        case VerificationError::Kind::notSigned:
        case VerificationError::Kind::unreadableBundle:
            return u"That download is not a signed Bright Ledger build. It has not been installed."_s;
        }
    }
    if (const auto* e = dynamic_cast<const InstallError*>(&error)) {
        switch (e->kind()) {
        case InstallError::Kind::destinationNotWritable:
            return u"Bright Ledger cannot write to "_s + e->text() + u". "_s
                + u"Download the new version from the website instead."_s;
        case InstallError::Kind::helperMissing:
            return u"This copy of Bright Ledger is incomplete and cannot update itself. Download the new version "
                   u"from the website."_s;
        case InstallError::Kind::translocated:
            return u"Bright Ledger is running from a temporary copy, so it cannot replace itself. Drag it to your "
                   u"Applications folder once, then update from there."_s;
        case InstallError::Kind::copyFailed: {
            // A tool that failed without a word still leaves the sentence something to say.
            const QString said = e->text().trimmed();
            return u"The update could not be completed: "_s + (said.isEmpty() ? e->description() : said);
        }
        }
    }
    // One sentence covers an unreadable, oversized or otherwise refused archive, and the
    // particular reason is left to the caller's log entry.
    if (dynamic_cast<const DiskImageError*>(&error))
        return u"The downloaded disk image could not be opened."_s;
    return u"The update could not be completed: "_s + fullDescription(error);
}

} // namespace bl
