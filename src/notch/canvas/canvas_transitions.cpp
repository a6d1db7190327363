/*
 * Keeps one eased number per key and reports each change through a callback. An entry and its
 * animation are made on demand: setTarget starts or redirects the animation, whose steps write the
 * value back before the key is reported, so the callback can read the new value. The callback must
 * be callable.
 */
#include "notch/canvas/canvas_transitions.h"

#include <algorithm>

namespace bl {

CanvasTransitions::CanvasTransitions(std::function<void(const QString& key)> onStep, QObject* parent)
    : QObject(parent)
    , m_onStep(std::move(onStep))
{
}

void CanvasTransitions::setTarget(const QString& key, double target, const Animation& animation, bool instant)
{
    Entry& entry = m_entries[key];
    // A repeated target leaves a running ease alone, unless the call is instant and the value has
    // not arrived yet; then it goes on to jump.
    if (entry.target == target && (instant ? entry.value == target : true))
        return;
    entry.target = target;
    if (!entry.animation) {
        entry.animation = new MotionAnimation(this);
        connect(entry.animation, &QVariantAnimation::valueChanged, this, [this, key](const QVariant& v) {
            // Looked up afresh at each step, since the hash may move its entries as keys are added
            // or removed.
            const auto it = m_entries.find(key);
            if (it == m_entries.end())
                return;
            it->value = v.toDouble();
            m_onStep(key);
        });
    }
    // Stopped before a jump too, or the old ease would go on overwriting the value.
    entry.animation->stop();
    if (instant || animation.durationMs() <= 0) {
        entry.value = target;
        m_onStep(key);
        return;
    }
    entry.animation->setAnimation(animation);
    // A reversal starts from the value reached, so fading out at 0.4 does not flash to 1 first.
    entry.animation->setStartValue(entry.value);
    entry.animation->setEndValue(target);
    entry.animation->start();
}

double CanvasTransitions::value(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? 0.0 : it->value;
}

bool CanvasTransitions::isRunning(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && it->animation && it->animation->state() == QAbstractAnimation::Running;
}

bool CanvasTransitions::isAnyRunning() const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
        [](const Entry& entry) { return entry.animation && entry.animation->state() == QAbstractAnimation::Running; });
}

void CanvasTransitions::forget(const QString& prefix)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // The target is checked too: a key about to fade in still stands at 0 but must stay.
        if (it.key().startsWith(prefix) && it->value == 0 && it->target == 0) {
            delete it->animation;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace bl
