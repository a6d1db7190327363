/*
 * Shows one metric plugin as a row and turns the user's approval into a settings change. The
 * constructor and setPlugin both end in rebuild, which replaces the body widget and the pointers
 * to its controls with fresh ones. A click on the switch or "Allow" reaches setApproval, which
 * only hands a change to the preferences; the row is drawn anew when setPlugin brings a different
 * value.
 */
#include "settings/customapps/plugin_row.h"

#include "coordinator/environment/app_environment.h"
#include "core/logic/app_catalog.h"
#include "core/records/app_settings.h"
#include "runtime/apps/connector_folder.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "settings/customapps/row_parts.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl::custom_apps {

QString pluginChangedMessage()
{
    return u"This plugin's files changed since you enabled it. It will not run until you allow that."_s;
}

void setPluginApproval(AppSettings& settings, bool enabled, const LoadedPlugin& plugin)
{
    // The approval is stored as the content hash under the plugin's id, so it stands for one state
    // of the files and not for the id alone.
    if (enabled)
        settings.approvedPlugins.insert(plugin.id, plugin.contentHash);
    else
        settings.approvedPlugins.remove(plugin.id);
}

PluginRow::PluginRow(AppEnvironment& env, LoadedPlugin plugin, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_plugin(std::move(plugin))
{
    setObjectName(u"pluginRow"_s);
    // The layout has to exist before rebuild: renewBody casts it to a QVBoxLayout and inserts the
    // body into it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    rebuild();
}

void PluginRow::setPlugin(LoadedPlugin plugin)
{
    // An equal value keeps the present widgets, and with them the focus and a text selection.
    if (plugin == m_plugin)
        return;
    m_plugin = std::move(plugin);
    rebuild();
}

QStringList PluginRow::texts() const
{
    QStringList out;
    // Searching m_body and not the row leaves out an old body that still waits for its deletion.
    // The warning symbol is a label too, but has no text and is skipped.
    for (const QLabel* label : m_body->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !label->isHidden())
            out.append(label->text());
    }
    return out;
}

void PluginRow::rebuild()
{
    m_body = renewBody(this, m_body);
    auto* column = static_cast<QVBoxLayout*>(m_body->layout());

    const std::optional<PluginManifest>& manifest = m_plugin.manifest;
    const QString name = m_plugin.displayName();
    // The catalogue's entry for custom apps serves as the base; only its name is replaced.
    MetricApp shown = AppCatalog::app(MetricApp::customID.toString());
    shown.name = name;
    QList<QLabel*> lines;
    if (manifest && !manifest->description.isEmpty())
        lines.append(PaneStyle::caption(manifest->description));
    lines.append(pathCaption({}, abbreviatedPath(m_plugin.directory, QDir::homePath()), std::nullopt));
    QHBoxLayout* header = rowHeader(m_body, shown, name, u"pluginName"_s, lines);
    const ApprovalControl control
        = addApprovalControl(header, m_body, m_plugin.state, name, [this](bool on) { setApproval(on); });
    // At most one of the two is set, and both are null for an invalid plugin, so callers of
    // toggle() and allowButton() must check.
    m_toggle = control.toggle;
    m_allow = control.allow;
    // No actions menu: its room, so the switch lines up with those of the apps above. A spacer
    // takes no layout spacing of its own.
    header->addSpacing(header->spacing() + menuWidth);
    column->addLayout(header);

    if (std::holds_alternative<PluginState::Modified>(m_plugin.state.value)) {
        QLabel* changed = PaneStyle::caption(pluginChangedMessage(), PaneStyle::orange());
        changed->setObjectName(u"pluginChanged"_s);
        column->addWidget(changed);
    }
    if (m_plugin.state.isInvalid())
        column->addWidget(PaneStyle::caption(m_plugin.state.reason(), std::nullopt, true));
    if (manifest && !manifest->allowedHosts.isEmpty())
        column->addWidget(monoCaption(u"Reaches: "_s + manifest->allowedHosts.join(u", "_s), std::nullopt));
    // Comes last, because it looks for the control by name among the children built above.
    settleFocus(this, m_body);
}

void PluginRow::setApproval(bool enabled)
{
    // The digest of the content shown now: files changed after this are not approved by it.
    const LoadedPlugin plugin = m_plugin;
    // The change captures copies and not the row, so it does not need the row to exist when it
    // runs.
    m_env.preferences().updateSettingsTask(
        [enabled, plugin](AppSettings& settings) { setPluginApproval(settings, enabled, plugin); });
}

} // namespace bl::custom_apps
