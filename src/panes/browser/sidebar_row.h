#pragma once

#include "core/logic/app_catalog.h"

#include <QAbstractButton>

#include <optional>

namespace bl {

// A row of the widget browser's sidebar: icon, title and count, highlighted when selected.
class SidebarRow : public QAbstractButton {
public:
    SidebarRow(std::optional<MetricApp> app, QString title, std::optional<qsizetype> count, QWidget* parent);

    bool selected = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<MetricApp> m_app;
    std::optional<qsizetype> m_count;
};

} // namespace bl
