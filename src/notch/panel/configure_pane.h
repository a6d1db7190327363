#pragma once

#include "core/logic/app_catalog.h"
#include "core/records/tile_state.h"
#include "core/records/widget.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace bl {

class MotionAnimation;
class TileView;
class WidgetConfigurePane;

// How the configurator tells the panel the height of its content: it reports from any widget inside
// the configure pane; of the reports made before control returns to the event loop the tallest wins.
namespace ConfigurePanelHeightKey {

    inline constexpr double defaultValue = 0;
    // False when `reporter` is not inside a configure pane.
    bool report(QWidget* reporter, double height);

} // namespace ConfigurePanelHeightKey

// One size choice of the configure pane's size row.
class SizeChoiceButton : public QAbstractButton {
    Q_OBJECT

public:
    SizeChoiceButton(WidgetSize size, QWidget* parent = nullptr);

    WidgetSize size() const { return m_size; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WidgetSize m_size;
    bool m_selected = false;
};

// The body that configures one widget: a live preview of its tile with the size choices under it,
// beside the configurator the application supplies. It edits nothing: a size choice goes to
// `onResize`, the configurator edits through its own route.
class WidgetConfigurePane : public QWidget {
    Q_OBJECT

public:
    using Resize = std::function<void(WidgetSize)>;

    static constexpr int previewColumnWidth = 288;

    // `configurator` is shown as it is, beside the preview.
    WidgetConfigurePane(std::unique_ptr<QWidget> configurator, Resize onResize, QWidget* parent = nullptr);

    void setTile(const NotchWidget& widget, const MetricApp& app, const TileState& state,
        const std::optional<QString>& connectionName, bool showsRange);

    const NotchWidget& widget() const { return m_widget; }
    QWidget* configurator() const { return m_configurator; }
    TileView* preview() const { return m_preview; }
    // Moves the preview to a new size with a spring.
    MotionAnimation* previewAnimation() const { return m_previewAnimation; }
    // Moves the selected size's capsule with a spring.
    MotionAnimation* selectionAnimation() const { return m_selectionAnimation; }
    QWidget* selection() const { return m_selection; }
    QLabel* caption() const { return m_caption; }
    const QList<SizeChoiceButton*>& sizeButtons() const { return m_sizeButtons; }

    // The caption under the preview: the widget's name, else the connection's, else the app's.
    static QString captionText(
        const NotchWidget& widget, const MetricApp& app, const std::optional<QString>& connection);

signals:
    // The tallest content height reported in one pass.
    void contentHeightReported(double height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend bool ConfigurePanelHeightKey::report(QWidget*, double);
    void collectHeight(double height);
    void place();

    NotchWidget m_widget;
    QWidget* m_column;
    TileView* m_preview;
    QLabel* m_caption;
    QWidget* m_sizeRow;
    QList<SizeChoiceButton*> m_sizeButtons;
    QPointer<QWidget> m_configurator;
    Resize m_onResize;
    std::optional<double> m_pendingHeight;
    MotionAnimation* m_previewAnimation;
    QWidget* m_selection;
    MotionAnimation* m_selectionAnimation;
    std::optional<WidgetSize> m_placedSize;
};

} // namespace bl
