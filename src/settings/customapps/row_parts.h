#pragma once

#include "core/logic/app_catalog.h"
#include "runtime/apps/plugin_state.h"

#include <QColor>
#include <QList>

#include <functional>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace bl::custom_apps {

// A small monospaced caption: paths, hosts, versions.
QLabel* monoCaption(const QString& text, std::optional<QColor> colour);
// A folder path as a wrapping label shows it: it breaks only after a "/", never inside a name (at a
// hyphen, a dot or a space). Only for showing: the marks it adds are not part of the path.
QString pathBreakingAtSlashes(const QString& path);
// A selectable monospaced caption of `lead` and then `path`, shown through pathBreakingAtSlashes; what
// the user copies from it (Ctrl+C, its menu, the selection) is the text without the marks.
QLabel* pathCaption(const QString& lead, const QString& path, std::optional<QColor> colour);
// The part of `original` that `shown[start, start + length)` shows, where `shown` is `original` with
// marks added and spaces made unbreakable.
QString originalOf(const QString& original, const QString& shown, qsizetype start, qsizetype length);

// The width of a row's actions menu; rows without one keep its room, so their switches line up.
inline constexpr int menuWidth = 22;

// A row's content is built anew on each change: `old` goes, and a fresh body takes the top of `row`.
// A control of `old` that had the focus hands it to the row meanwhile: Qt would pass it on to the
// next field (a credential field, its text selected).
QWidget* renewBody(QWidget* row, QWidget* old);
// Once the new body is built: the focus goes back to its control of the same name, where the user
// left it.
void settleFocus(QWidget* row, QWidget* body);

// A row's header: the icon, the name (named `nameObject`) with `lines` under it; the controls to the
// right are the caller's to add.
QHBoxLayout* rowHeader(
    QWidget* body, const MetricApp& icon, const QString& name, const QString& nameObject, const QList<QLabel*>& lines);

// What a header shows for the approval of what the row lists: "Allow" once its files changed since it
// was enabled, a warning when it cannot run, else the enable switch. `approve` takes the choice.
struct ApprovalControl {
    QCheckBox* toggle = nullptr;
    QPushButton* allow = nullptr;
};
ApprovalControl addApprovalControl(QHBoxLayout* header, QWidget* body, const PluginState& state, const QString& name,
    const std::function<void(bool)>& approve);

} // namespace bl::custom_apps
