#pragma once

#include "core/logic/app_catalog.h"

#include <QColor>
#include <QLabel>
#include <QUrl>
#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace bl {

class LogFile;

// The tile with an app's mark, as the panes' rows show it.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    AppIconView(MetricApp app, int size, bool enabled, std::optional<QString> fileURL = {}, QWidget* parent = nullptr);
    const MetricApp& app() const { return m_app; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetricApp m_app;
    int m_size;
    bool m_enabled;
    std::optional<QString> m_fileURL;
};

namespace PaneStyle {

    // The system orange of inline failure texts.
    QColor orange();
    // Caption-sized text that comes from outside: plain, optionally selectable, in `colour` (none:
    // the secondary style).
    QLabel* caption(const QString& text, std::optional<QColor> colour = {}, bool selectable = false);
    // Makes `label` such a caption; it keeps its text.
    QLabel* asCaption(QLabel* label, std::optional<QColor> colour = {}, bool selectable = false);
    QLabel* secondary(const QString& text);
    // A warning symbol beside a sentence, in the secondary style.
    QWidget* problem(const QString& text, QWidget* parent = nullptr);
    // A small busy indicator beside a text, in the secondary style.
    QWidget* progressLine(const QString& text, QWidget* parent = nullptr);
    // A horizontal row without margins.
    QHBoxLayout* row(QWidget* host, int spacing);

} // namespace PaneStyle

// A link the server handed out may open only over https, or plain http on this machine (the
// development server); a refusal is written to the log.
bool mayOpenServerLink(const QUrl& url, LogFile& log, const QString& category);

} // namespace bl
