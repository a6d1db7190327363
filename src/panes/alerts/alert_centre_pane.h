#pragma once

#include "base/task.h"
#include "core/records/alert.h"
#include "panes/alerts/alert_centre_model.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace bl {

class AlertRow;
class AlertSidebarRow;
class AlertTypeList;
class AppEnvironment;
class PlainSymbolButton;
class PlainTextButton;

// The notification centre the notch panel shows while the alerts are open: a sidebar with "All" and
// one row per connection with its unread count, and a column with the search, "Mark all read" and
// either the alerts of the selection by day or one connection's notification types. It keeps view
// state only; every action calls the coordinator.
class AlertCentrePane : public QWidget {
    Q_OBJECT

public:
    enum class Body { typeList, loading, problem, list, empty };

    // Applies (and clears) a focus the notch already holds, such as a tapped banner's.
    explicit AlertCentrePane(AppEnvironment& env, QWidget* parent = nullptr);
    ~AlertCentrePane() override;

    // Reads the notch's alerts focus: one with a connection selects it (a type list stays open);
    // any focus is then cleared. The application calls it whenever the focus changes.
    void applyFocus();

    // View state.
    const AlertSelection& selection() const { return m_selection; }
    const QString& query() const { return m_query; }
    const std::optional<QString>& hoveredID() const { return m_hoveredID; }
    const std::optional<QString>& managing() const { return m_managing; }
    Body body() const;

    // What the list shows now, for tests and screen readers.
    QList<AlertSidebarRow*> sidebarRows() const { return m_sidebarRows; }
    QLabel* connectionsCaption() const { return m_connectionsCaption; }
    QList<AlertRow*> alertRows() const;
    QStringList dayCaptions() const;
    QLineEdit* searchField() const { return m_search; }
    PlainSymbolButton* clearButton() const { return m_clear; }
    PlainTextButton* markAllReadButton() const { return m_markAllRead; }
    PlainSymbolButton* gearButton() const { return m_gear; }
    PlainTextButton* loadEarlierButton() const { return m_loadEarlier; }
    QPushButton* retryButton() const { return m_retry; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    QLabel* problemLabel() const { return m_problemText; }
    QLabel* emptyLabel() const { return m_emptyText; }
    AlertTypeList* typeList() const { return m_typeList; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> appear(QPointer<AlertCentrePane> self, CancelToken token);

    QWidget* buildSidebar();
    QWidget* buildHeader();
    QWidget* buildBody();
    void select(const AlertSelection& selection);
    void setManaging(std::optional<QString> integrationId);
    void setHovered(std::optional<QString> id);

    void refresh();
    void refreshSidebar();
    void refreshHeader();
    void refreshBody();
    void refreshList(const QList<NotchAlert>& filtered);

    void openAlert(NotchAlert alert);
    void toggleRead(NotchAlert alert);
    void mute(NotchAlert alert);

    AppEnvironment& m_env;
    AlertSelection m_selection;
    QString m_query;
    std::optional<QString> m_hoveredID;
    std::optional<QString> m_managing;
    TaskSlot m_appearance;

    QVBoxLayout* m_sidebarList = nullptr;
    QList<AlertSidebarRow*> m_sidebarRows;
    QList<QWidget*> m_sidebarItems;
    QLabel* m_connectionsCaption = nullptr;
    QAbstractButton* m_settingsButton = nullptr;

    QLineEdit* m_search = nullptr;
    PlainSymbolButton* m_clear = nullptr;
    PlainTextButton* m_markAllRead = nullptr;
    PlainSymbolButton* m_gear = nullptr;

    QStackedWidget* m_body = nullptr;
    QWidget* m_typeListPage = nullptr;
    AlertTypeList* m_typeList = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_problemPage = nullptr;
    QLabel* m_problemText = nullptr;
    QPushButton* m_retry = nullptr;
    QScrollArea* m_listPage = nullptr;
    QVBoxLayout* m_list = nullptr;
    QHash<QString, AlertRow*> m_rows;
    QList<QLabel*> m_captions;
    PlainTextButton* m_loadEarlier = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyText = nullptr;
};

} // namespace bl
