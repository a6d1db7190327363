#pragma once

#include "notch/model/share_request.h"
#include "share/editor/share_editor_state.h"

#include <QImage>
#include <QWidget>

namespace bl {

class Clipboard;
class FileDialogs;
class MotionAnimation;
class ShareToolbar;

// The whole content of the share window: a live preview of the card over a dark dotted backdrop,
// and a floating toolbar at the bottom with the pickers, the status line, Copy and Download.
class ShareEditorView : public QWidget {
    Q_OBJECT

public:
    ShareEditorView(ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock,
        QWidget* parent = nullptr);
    ~ShareEditorView() override;

    ShareEditorState& state() { return m_state; }
    ShareToolbar* toolbar() const { return m_toolbar; }

    // Where the card shows now (mid-animation included), in the view's coordinates.
    QRectF previewRect() const;
    // The preview's picture of the card at the current size, as last drawn.
    const QImage& previewImage() const { return m_preview; }

    QSize minimumSizeHint() const override { return { 520, 480 }; }
    QSize sizeHint() const override { return { 806, 738 }; }

    static constexpr double toolbarBottom = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void cardChanged();
    // The card's rect for a frame, centred in the area above the toolbar.
    QRectF cardRect(const ShareFrame& frame) const;
    void renderPreview();
    void placeToolbar();

    ShareEditorState m_state;
    ShareToolbar* m_toolbar = nullptr;
    QImage m_preview; // the card as drawn, rounded, at the current preview size
    QImage m_fading; // the card before a backdrop or chart change, fading out
    QString m_shownFrame;
    QRectF m_fromRect; // where a frame change starts from
    double m_frameProgress = 1;
    double m_fadeProgress = 1;
    MotionAnimation* m_frameMotion = nullptr;
    MotionAnimation* m_fadeMotion = nullptr;
};

} // namespace bl
