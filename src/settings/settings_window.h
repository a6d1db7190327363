#pragma once

#include "coordinator/settings_pane.h"
#include "platform/colour_scheme.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <memory>

class QListWidget;
class QVBoxLayout;

namespace bl {

class AppEnvironment;
class Clipboard;
class FileDialogs;

// The settings window: a sidebar of the panes in two groups and the selected pane beside it. The
// selection is the coordinator's `settingsPane`, so it outlives the window and any part of the
// application can choose the pane by writing it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    // Builds one pane in its initial state.
    using PaneFactory = std::function<std::unique_ptr<QWidget>(AppEnvironment& env)>;

    // The window's object name, by which the shell finds it.
    static constexpr QStringView identifier = u"notch-settings";
    static constexpr QSize defaultSize { 860, 580 };
    static constexpr QSize minimumContentSize { 760, 500 };

    // The rows of notification types a connection shows under it in the Connections pane; the
    // application hands in the alert centre's, and without them the rows stay out.
    using ConnectionNotificationsFactory = std::function<QWidget*(AppEnvironment& env, const QString& integrationId)>;

    explicit SettingsWindow(
        AppEnvironment& env, ConnectionNotificationsFactory connectionNotifications = {}, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Replaces the view of one pane; the current pane is rebuilt when it is that one.
    void setPaneFactory(SettingsPane pane, PaneFactory factory);

    // The folder picker of the Custom Apps pane; the desktop's unless one is handed in (it must
    // outlive the window).
    void setFileDialogs(FileDialogs& dialogs) { m_dialogs = &dialogs; }
    FileDialogs& fileDialogs() const { return *m_dialogs; }
    // Where the Account pane copies the sign-in address; the system's unless one is handed in (it
    // must outlive the window).
    void setClipboard(Clipboard& clipboard) { m_clipboard = &clipboard; }

    // Where the light or dark scheme comes from; the desktop portal unless one is handed in (it must
    // outlive the window). Read again each time the window is shown and whenever the source
    // announces a change.
    void setColourSchemeSource(ColourSchemeSource& source);
    ColourScheme colourScheme() const { return m_scheme; }

    SettingsPane shownPane() const { return m_shown; }
    QWidget* detail() const { return m_detail; }
    QListWidget* sidebar() const { return m_sidebar; }

signals:
    // The user closes the window (not sent when it is only hidden by the application).
    void aboutToClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followColourScheme();
    void watchColourScheme(ColourSchemeSource& source);
    void followSelection();
    void showDetail();

    AppEnvironment& m_env;
    std::unique_ptr<FileDialogs> m_ownDialogs;
    FileDialogs* m_dialogs = nullptr;
    std::unique_ptr<ColourSchemeSource> m_ownScheme;
    ColourSchemeSource* m_schemeSource = nullptr;
    ColourScheme m_scheme = ColourScheme::light;
    std::unique_ptr<Clipboard> m_ownClipboard;
    Clipboard* m_clipboard = nullptr;
    QHash<SettingsPane, PaneFactory> m_factories;
    QListWidget* m_sidebar = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QPointer<QWidget> m_detail;
    // Built in colours the window no longer has.
    bool m_detailStale = false;
    SettingsPane m_shown;
};

// The pane shown for a pane whose own view is not part of this build.
std::unique_ptr<QWidget> makePlaceholderPane(SettingsPane pane);

} // namespace bl
