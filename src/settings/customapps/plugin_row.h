#pragma once

#include "runtime/apps/plugin_registry.h"

#include <QWidget>

class QCheckBox;
class QPushButton;

namespace bl {

class AppEnvironment;
struct AppSettings;

namespace custom_apps {

    // The orange line of a plugin whose files changed since it was enabled.
    QString pluginChangedMessage();
    // Approves the plugin's current content in `settings`, or withdraws its approval; for a change
    // handed to the coordinator's settings update.
    void setPluginApproval(AppSettings& settings, bool enabled, const LoadedPlugin& plugin);

    // One installed metric plugin: its name, what it reaches and where it lives, and the switch
    // that enables it (or "Allow" once its files changed since it was enabled).
    class PluginRow : public QWidget {
        Q_OBJECT

    public:
        PluginRow(AppEnvironment& env, LoadedPlugin plugin, QWidget* parent = nullptr);

        const LoadedPlugin& plugin() const { return m_plugin; }
        void setPlugin(LoadedPlugin plugin);

        QCheckBox* toggle() const { return m_toggle; }
        QPushButton* allowButton() const { return m_allow; }
        // The texts of the row's labels, top to bottom.
        QStringList texts() const;

        void setApproval(bool enabled);

    private:
        void rebuild();

        AppEnvironment& m_env;
        LoadedPlugin m_plugin;
        QWidget* m_body = nullptr;
        QCheckBox* m_toggle = nullptr;
        QPushButton* m_allow = nullptr;
    };

} // namespace custom_apps

} // namespace bl
