#pragma once

#include "support/squeeze_probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLayout>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <chrono>

namespace bl::test {

// What of `top` is not yet shown and laid out as the user will see it, named for a failure's
// message. Qt shows a child added to a shown parent, and redoes layouts, through posted events,
// one level of the tree per turn: each call delivers what is posted and redoes what is due, and
// finds nothing once all is settled.
inline QStringList unsettled(QWidget& top)
{
    QCoreApplication::sendPostedEvents();
    QStringList found;
    QList<QWidget*> widgets = top.findChildren<QWidget*>();
    widgets.prepend(&top);
    for (QWidget* widget : widgets) {
        if (widget->isWindow() && widget != &top)
            continue;
        // Put in a shown parent's layout, hidden without being told to: shown on a later turn.
        const QWidget* parent = widget->parentWidget();
        if (widget != &top && parent && parent->isVisible() && widget->testAttribute(Qt::WA_LaidOut)
            && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            found << detail::named(widget) + QLatin1String(" not yet shown");
        if (QLayout* layout = widget->layout(); layout && widget->isVisible() && layout->activate())
            found << detail::named(widget) + QLatin1String(" laid out again");
    }
    return found;
}

// Waits until `top` is laid out, in place of a sleep before drawing or measuring, and answers what
// is still unsettled at the end (nothing once laid out). It decides once: QTRY_VERIFY looks again
// after a yes, and since each look delivers what is posted, a pane rebuilt by a late answer would
// turn a settled window into a failure.
inline QStringList waitUntilLaidOut(QWidget& top, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(timeout);
    QStringList found = unsettled(top);
    while (!found.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(20);
        found = unsettled(top);
    }
    return found;
}

// Whether `top` was laid out within ten seconds; for QVERIFY, never QTRY_VERIFY (it waits itself).
inline bool laidOut(QWidget& top) { return waitUntilLaidOut(top).isEmpty(); }

} // namespace bl::test
