#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace bl {

class BackgroundPicker;
class MotionAnimation;
class ReduceMotion;
class ShareEditorState;

// A picker's face: its picture and a small chevron on a faint rounded chip.
class PickerChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit PickerChip(QWidget* parent = nullptr);

    // A template picture is tinted with the secondary text colour; any other keeps its colours.
    void setImage(const QImage& image, bool isTemplate);
    const QImage& image() const { return m_image; }

    QSize sizeHint() const override;

    static constexpr double height = 22;
    static constexpr double padding = 9;
    static constexpr double spacing = 4;
    static constexpr double chevronSize = 7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_isTemplate = true;
};

// The floating bar at the bottom of the editor: the frame, background and chart pickers, the status
// line and the Copy and Download buttons, in the first of three forms that fits.
class ShareToolbar : public QWidget {
    Q_OBJECT

public:
    ShareToolbar(ShareEditorState& state, QWidget* parent = nullptr);

    // 1: with the status line and text labels; 2: without the status line; 3: symbols only.
    void setVariant(int variant);
    int variant() const { return m_variant; }

    PickerChip* frameChip() const { return m_frameChip; }
    PickerChip* backgroundChip() const { return m_backgroundChip; }
    // Hidden when the tile has no chart to choose.
    PickerChip* chartChip() const { return m_chartChip; }
    QMenu* frameMenu() const { return m_frameMenu; }
    QMenu* chartMenu() const { return m_chartMenu; }
    // Made the first time it opens.
    BackgroundPicker* backgroundPicker() const;
    QLabel* statusLabel() const { return m_status; }
    // A new status fades in and a cleared one fades out, unless motion is reduced.
    MotionAnimation* statusMotion() const { return m_statusMotion; }
    double statusOpacity() const;
    // Read at each change of the status; none animates.
    void setReduceMotion(const ReduceMotion* reduceMotion);
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* downloadButton() const { return m_download; }

    // Toggles the background popover above its chip.
    void toggleBackgroundPicker();

    static constexpr double padding = 7;
    static constexpr double spacing = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshPickers();
    // `animated`: the status itself changed, rather than the form of the bar.
    void refreshStatus(bool animated = false);
    void refreshLabels();

    ShareEditorState& m_state;
    int m_variant = 1;
    PickerChip* m_frameChip = nullptr;
    PickerChip* m_backgroundChip = nullptr;
    PickerChip* m_chartChip = nullptr;
    QMenu* m_frameMenu = nullptr;
    QMenu* m_chartMenu = nullptr;
    QPointer<BackgroundPicker> m_picker;
    QLabel* m_status = nullptr;
    QGraphicsOpacityEffect* m_statusFade = nullptr;
    MotionAnimation* m_statusMotion = nullptr;
    QPointer<const ReduceMotion> m_reduceMotion;
    QPushButton* m_copy = nullptr;
    QPushButton* m_download = nullptr;
};

} // namespace bl
