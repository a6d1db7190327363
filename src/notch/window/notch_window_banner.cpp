/*
 * Runs a banner over the folded panel as timed steps: it drops in closed, opens, stays for the
 * given time, closes, retracts and is cleaned up. showBanner and retractBanner put their timelines
 * into the same task slot, so one replaces the other. After a wait the timelines check that the
 * controller still exists and the token is uncancelled before they touch the view.
 */
#include "notch/window/notch_window_controller.h"

#include <cmath>

namespace bl {

bool NotchWindowController::bannerStillShown(const QPointer<NotchWindowController>& self, const CancelToken& token)
{
    return !token.isCancelled() && self && self->m_view && self->m_view->presentation() == NotchPresentation::banner;
}

// Writing the test as !(seconds > 0) rejects NaN along with zero and negative durations.
void NotchWindowController::showBanner(const NotchAlert& alert, bool staysClosed, double seconds)
{
    // Only a folded panel drops a banner; one that cannot show now is dropped, not queued.
    if (!m_view || !(seconds > 0))
        return;
    const NotchPresentation presentation = m_view->presentation();
    if (presentation != NotchPresentation::collapsed && presentation != NotchPresentation::banner)
        return;
    // A retraction may still be running for the previous banner; left alone, it would fold away
    // the new one.
    m_bannerTask.cancel();
    m_view->setBannerAlert(alert);
    m_view->setBannerIsOpen(false);
    beginAnimation(Step::drop);
    m_view->setPresentation(NotchPresentation::banner);
    updateHitRect();
    m_bannerTask.start([this, staysClosed, seconds](
                           CancelToken token) { return bannerTimeline(std::move(token), staysClosed, seconds); },
        QStringLiteral("notch banner"));
}

QCoro::Task<void> NotchWindowController::bannerTimeline(CancelToken token, bool staysClosed, double seconds)
{
    QPointer self(this);
    Clock& clock = *m_clock;
    co_await sleepFor(clock, bannerOpenDelay, token);
    // With staysClosed the timeline ends here, so no retraction is scheduled for that banner.
    if (!bannerStillShown(self, token) || staysClosed)
        co_return;
    beginAnimation(Step::open);
    m_view->setBannerIsOpen(true);
    updateHitRect();

    // Rounded to whole milliseconds: 2.5 s becomes 2500.
    const auto shown = Milliseconds(std::llround(seconds * 1000));
    co_await sleepFor(clock, shown, token);
    if (!self || token.isCancelled())
        co_return;
    // This has to stay the last step, because retractBanner cancels the slot this coroutine runs
    // in.
    retractBanner();
}

void NotchWindowController::retractBanner()
{
    if (!m_view || m_view->presentation() != NotchPresentation::banner)
        return;
    m_bannerTask.cancel();
    beginAnimation(Step::close);
    m_view->setBannerIsOpen(false);
    updateHitRect();
    m_bannerTask.start([this](CancelToken token) { return retractTimeline(std::move(token)); },
        QStringLiteral("notch banner retract"));
}

QCoro::Task<void> NotchWindowController::retractTimeline(CancelToken token)
{
    QPointer self(this);
    Clock& clock = *m_clock;
    co_await sleepFor(clock, bannerRetractDelay, token);
    if (!bannerStillShown(self, token))
        co_return;
    beginAnimation(Step::retract);
    m_view->setPresentation(NotchPresentation::collapsed);
    // The click area keeps the closed banner until the clean-up.

    co_await sleepFor(clock, bannerCleanUpDelay, token);
    // bannerStillShown would not do here: the presentation was set to collapsed above.
    if (!self || token.isCancelled() || !m_view)
        co_return;
    if (m_view->presentation() == NotchPresentation::banner)
        co_return; // a newer banner took over
    m_view->setBannerAlert(std::nullopt);
    m_view->setBannerIsOpen(false);
    updateHitRect();
}

void NotchWindowController::dismissBanner()
{
    m_bannerTask.cancel();
    if (!m_view)
        return;
    m_view->setBannerAlert(std::nullopt);
    m_view->setBannerIsOpen(false);
}

void NotchWindowController::handleBannerTap()
{
    if (!m_view || !m_view->bannerAlert())
        return;
    // Copied first, because the retraction started next ends by clearing the view's alert.
    const NotchAlert alert = *m_view->bannerAlert();
    retractBanner();
    ask(m_requests.bannerTapped, alert);
}

} // namespace bl
