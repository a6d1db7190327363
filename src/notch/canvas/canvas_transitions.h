#pragma once

#include "platform/motion.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace bl {

class MotionAnimation;

// Named values that ease between 0 and 1 as things appear, disappear or light up: the edit
// backdrop, the fold button, a tile's badges and hover look, a handle's hover look. Each step
// reports its key so the owner repaints only what that value draws.
class CanvasTransitions : public QObject {
    Q_OBJECT

public:
    explicit CanvasTransitions(std::function<void(const QString& key)> onStep, QObject* parent = nullptr);

    // Eases `key` from where it stands to `target`; `instant` jumps there.
    void setTarget(const QString& key, double target, const Animation& animation, bool instant = false);
    // Where `key` stands now; 0 for a key never set.
    double value(const QString& key) const;
    bool isRunning(const QString& key) const;
    bool isAnyRunning() const;
    // Drops every key that starts with `prefix` and stands at 0.
    void forget(const QString& prefix);

private:
    struct Entry {
        double value = 0;
        double target = 0;
        MotionAnimation* animation = nullptr;
    };
    std::function<void(const QString&)> m_onStep;
    QHash<QString, Entry> m_entries;
};

} // namespace bl
