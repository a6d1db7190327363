/*
 * Finishes a browser sign-in from its callback URL: the URL is matched to the pending attempt, its
 * code is exchanged for a token, the token is stored, the environment is started and the notch is
 * brought back. Success and failure both end in signInCompleted, unless the delegate or the
 * environment disappears on the way.
 */
#include "app/app_delegate.h"

#include "backend/api_client.h"
#include "backend/auth_coordinator.h"
#include "backend/auth_store.h"
#include "coordinator/environment/environment_ref.h"
#include "core/stores/app_paths.h"

#include <QHostInfo>
#include <QLoggingCategory>

#include <exception>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    // The system log only: these lines stay out of the daily file.
    Q_LOGGING_CATEGORY(lcAuth, "brightledger.auth")

    QString describe(const std::exception_ptr& error)
    {
        // An exception_ptr cannot be inspected directly; rethrowing it lets the catch clauses pick
        // out the type.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return u"unknown error"_s;
        }
    }

    bool isNoPendingSignIn(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const AuthError& e) {
            return e.value() == AuthError::Case::noPendingSignIn;
        } catch (...) {
            return false;
        }
    }
} // namespace

QString AppDelegate::deviceLabel(const QString& hostName) { return hostName.isEmpty() ? u"computer"_s : hostName; }

QCoro::Task<void> AppDelegate::completeSignIn(QPointer<AppDelegate> self, QUrl url)
{
    // Reads through self before any test, so the delegate must be alive when the task starts.
    // After a co_await it may not be, hence the repeated checks below.
    const EnvironmentRef env(self->m_env);
    const AuthCoordinator auth(AppPaths::pendingAuthFile(), env->clock());
    qCInfo(lcAuth) << "callback received";
    std::exception_ptr failure;
    try {
        const SignInCode code = auth.completeSignIn(url);
        qCInfo(lcAuth) << "pending matched, exchanging code";
        const DesktopTokenResponse response
            = co_await exchangeSignInCode(&env->api(), code, deviceLabel(QHostInfo::localHostName()));
        qCInfo(lcAuth) << "token received, storing";
        co_await env->auth().saveToken(response.token);
    } catch (...) {
        // Kept for later, so that a single check for a vanished delegate or environment covers
        // success and failure alike.
        failure = std::current_exception();
    }
    if (!self || env.gone())
        co_return;
    if (failure) {
        // A callback repeated after a finished sign-in changes nothing.
        if (!(isNoPendingSignIn(failure) && env->signInSession().isSignedIn())) {
            qCCritical(lcAuth).noquote() << "sign-in failed:" << describe(failure);
            env->signInSession().signInFailed(failure);
        }
        emit self->signInCompleted();
        co_return;
    }
    co_await env->start();
    if (!self || env.gone())
        co_return;
    qCInfo(lcAuth) << "signed in:" << env->signInSession().isSignedIn();
    env->signInSession().signInFinished();
    self->restoreAfterSignIn();
    emit self->signInCompleted();
}

void AppDelegate::restoreAfterSignIn()
{
    // Settings the user asked for take precedence: the parked pane is dropped and no hide task is
    // started.
    if (m_settingsIsWanted) {
        m_env.notch().discardSuspendedPane();
        return;
    }
    restartSettingsHideTask();
    if (m_env.notch().hasSuspendedPane())
        m_env.notch().resumePane();
    else
        m_env.notch().expandPinned();
}

} // namespace bl
