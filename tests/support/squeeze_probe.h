#pragma once

// Finds rows a layout squeezed: shorter than their content needs, or drawn over one another. Header
// only: the tests that use it link Qt Widgets.

#include <QLayout>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace bl::test {

namespace detail {

    inline QString named(const QWidget* w)
    {
        using namespace Qt::StringLiterals;
        const QString name
            = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        const QVariant text = w->property("text");
        return text.isValid() && !text.toString().isEmpty() ? name + u" \""_s + text.toString() + u'"' : name;
    }

    // The least height a layout gives the widget at its width when its parent has room enough.
    inline int leastHeight(const QWidget* w)
    {
        if (const QLayout* layout = w->layout(); layout && layout->hasHeightForWidth())
            return std::max(w->minimumHeight(), layout->totalMinimumHeightForWidth(w->width()));
        if (!w->layout() && w->hasHeightForWidth())
            return std::max(w->minimumHeight(), w->heightForWidth(w->width()));
        const QSizePolicy::Policy policy = w->sizePolicy().verticalPolicy();
        const int hint = policy & QSizePolicy::ShrinkFlag
            ? w->minimumSizeHint().height()
            : std::max(w->sizeHint().height(), w->minimumSizeHint().height());
        return std::max(w->minimumHeight(), hint);
    }

    inline void collectWidgets(const QLayout* layout, QList<const QWidget*>& out)
    {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (const QWidget* w = item->widget())
                out.append(w);
            else if (const QLayout* inner = item->layout())
                collectWidgets(inner, out);
        }
    }

} // namespace detail

// Widgets under `root` (shown with it) that their layout made shorter than their content needs,
// widgets of one layout drawn over each other, and a resizable scroll area's content shorter than
// it needs: each as a sentence. Empty when the rows have the room they ask for.
inline QStringList squeezedWidgets(const QWidget* root)
{
    using namespace Qt::StringLiterals;
    QStringList out;
    QList<const QWidget*> all { root };
    for (const QWidget* w : root->findChildren<QWidget*>())
        all.append(w);
    for (const QWidget* w : all) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        const auto* area
            = qobject_cast<const QScrollArea*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr);
        const bool content = area && area->widgetResizable() && area->widget() == w;
        const bool laidOut = w->testAttribute(Qt::WA_LaidOut) && w->parentWidget() && w->parentWidget()->layout();
        if ((content || laidOut) && w->sizePolicy().verticalPolicy() != QSizePolicy::Ignored
            && w->height() < detail::leastHeight(w))
            out.append(
                u"%1 is %2 px high, needs %3"_s.arg(detail::named(w)).arg(w->height()).arg(detail::leastHeight(w)));
        const QLayout* layout = w->layout();
        if (!layout)
            continue;
        QList<const QWidget*> items;
        detail::collectWidgets(layout, items);
        for (qsizetype i = 0; i < items.size(); ++i) {
            for (qsizetype j = i + 1; j < items.size(); ++j) {
                const QWidget* a = items[i];
                const QWidget* b = items[j];
                if (a->isVisibleTo(root) && b->isVisibleTo(root) && a->geometry().intersects(b->geometry()))
                    out.append(u"%1 overlaps %2"_s.arg(detail::named(a), detail::named(b)));
            }
        }
    }
    return out;
}

} // namespace bl::test
