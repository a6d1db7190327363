#include "settings/customapps/plugin_row.h"

#include "coordinator/environment/app_environment.h"
#include "core/logic/app_catalog.h"
#include "core/records/app_settings.h"
#include "platform/symbols.h"
#include "runtime/apps/connector_folder.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl::custom_apps {

namespace {

    QLabel* mono(const QString& text, std::optional<QColor> colour)
    {
        QLabel* label = PaneStyle::caption(text, colour, true);
        QFont font(u"JetBrains Mono"_s);
        font.setPixelSize(11);
        label->setFont(font);
        return label;
    }

} // namespace

QString pluginChangedMessage()
{
    return u"This plugin's files changed since you enabled it. It will not run until you allow that."_s;
}

void setPluginApproval(AppSettings& settings, bool enabled, const LoadedPlugin& plugin)
{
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    rebuild();
}

void PluginRow::setPlugin(LoadedPlugin plugin)
{
    if (plugin == m_plugin)
        return;
    m_plugin = std::move(plugin);
    rebuild();
}

QStringList PluginRow::texts() const
{
    QStringList out;
    for (const QLabel* label : m_body->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && !label->isHidden())
            out.append(label->text());
    }
    return out;
}

void PluginRow::rebuild()
{
    if (m_body) {
        layout()->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_toggle = nullptr;
    m_allow = nullptr;
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const std::optional<PluginManifest>& manifest = m_plugin.manifest;
    const QString name = m_plugin.displayName();

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->setAlignment(Qt::AlignTop);
    MetricApp shown = AppCatalog::app(MetricApp::customID.toString());
    shown.name = name;
    header->addWidget(new AppIconView(shown, 32, true, std::nullopt, m_body), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(name, m_body);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"pluginName"_s);
    texts->addWidget(title);
    if (manifest && !manifest->description.isEmpty())
        texts->addWidget(PaneStyle::caption(manifest->description));
    texts->addWidget(mono(abbreviatedPath(m_plugin.directory, QDir::homePath()),
        m_body->palette().color(QPalette::Disabled, QPalette::Text)));
    header->addLayout(texts, 1);

    if (std::holds_alternative<PluginState::Modified>(m_plugin.state.value)) {
        m_allow = new QPushButton(u"Allow"_s, m_body);
        m_allow->setObjectName(u"allow"_s);
        connect(m_allow, &QPushButton::clicked, this, [this] { setApproval(true); });
        header->addWidget(m_allow, 0, Qt::AlignTop);
    } else if (m_plugin.state.isInvalid()) {
        auto* warning = new QLabel(m_body);
        warning->setObjectName(u"invalidSymbol"_s);
        warning->setPixmap(Symbols::icon(u"exclamationmark.triangle.fill"_sym, PaneStyle::orange(), 16).pixmap(16, 16));
        header->addWidget(warning, 0, Qt::AlignTop);
    } else {
        m_toggle = new SwitchBox(QString(), m_body);
        m_toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_toggle->setAccessibleName(u"Enable "_s + name);
        m_toggle->setChecked(m_plugin.state.isReady());
        connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) { setApproval(on); });
        header->addWidget(m_toggle, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (std::holds_alternative<PluginState::Modified>(m_plugin.state.value)) {
        QLabel* changed = PaneStyle::caption(pluginChangedMessage(), PaneStyle::orange());
        changed->setObjectName(u"pluginChanged"_s);
        column->addWidget(changed);
    }
    if (m_plugin.state.isInvalid())
        column->addWidget(PaneStyle::caption(m_plugin.state.reason(), std::nullopt, true));
    if (manifest && !manifest->allowedHosts.isEmpty())
        column->addWidget(mono(u"Reaches: "_s + manifest->allowedHosts.join(u", "_s), std::nullopt));
}

void PluginRow::setApproval(bool enabled)
{
    // The digest of the content shown now: files changed after this are not approved by it.
    const LoadedPlugin plugin = m_plugin;
    m_env.preferences().updateSettingsTask(
        [enabled, plugin](AppSettings& settings) { setPluginApproval(settings, enabled, plugin); });
}

} // namespace bl::custom_apps
