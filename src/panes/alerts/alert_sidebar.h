#pragma once

#include "core/logic/app_catalog.h"

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace bl {

// One row of the alert centre's sidebar: an icon (a symbol or an app's icon), a title and the
// unread count, on a highlight while its selection is the current one.
class AlertSidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    // `symbol` for "All"; `app` for a connection.
    AlertSidebarRow(std::optional<QString> symbol, std::optional<MetricApp> app, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    // The count as shown; empty at 0.
    QString countText() const { return m_count > 0 ? QString::number(m_count) : QString(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_symbol;
    std::optional<MetricApp> m_app;
    qint64 m_count = 0;
    bool m_highlighted = false;
};

// The footer of the sidebar: "Notification Settings…" on a dark band clipped by the pane's corner.
class AlertSidebarFooter : public QAbstractButton {
    Q_OBJECT

public:
    explicit AlertSidebarFooter(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bl
