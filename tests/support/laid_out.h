#pragma once

#include <QCoreApplication>
#include <QLayout>
#include <QWidget>

namespace bl::test {

// Whether `top` is shown and laid out as the user will see it. Qt shows a child added to a shown
// parent, and redoes layouts, through posted events, one level of the tree per turn: each call
// delivers what is posted and redoes what is due, and answers true once a call finds nothing left.
// Meant for QTRY_VERIFY, in place of a sleep before drawing or measuring.
inline bool laidOut(QWidget& top)
{
    QCoreApplication::sendPostedEvents();
    bool settled = true;
    QList<QWidget*> widgets = top.findChildren<QWidget*>();
    widgets.prepend(&top);
    for (QWidget* widget : widgets) {
        if (widget->isWindow() && widget != &top)
            continue;
        // Put in a shown parent's layout, hidden without being told to: shown on a later turn.
        const QWidget* parent = widget->parentWidget();
        if (widget != &top && parent && parent->isVisible() && widget->testAttribute(Qt::WA_LaidOut)
            && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            settled = false;
        if (QLayout* layout = widget->layout(); layout && widget->isVisible() && layout->activate())
            settled = false;
    }
    return settled;
}

} // namespace bl::test
