#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QList>

#include "share/card/share_background.h"

namespace bl {

class ShareEditorState;

// One backdrop in the picker: its picture, 62 × 44, rounded, outlined in the accent colour when it
// is the current one.
class BackgroundThumbnail : public QAbstractButton {
    Q_OBJECT

public:
    BackgroundThumbnail(ShareEditorState& state, ShareBackground background, QWidget* parent = nullptr);

    const ShareBackground& background() const { return m_background; }
    bool isCurrent() const;
    QSize sizeHint() const override { return { 62, 44 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShareEditorState& m_state;
    ShareBackground m_background;
};

// The popover of the background button: a scrolling list of every group's thumbnails, four to a
// row. Choosing one sets the backdrop and closes the popover.
class BackgroundPicker : public QFrame {
    Q_OBJECT

public:
    BackgroundPicker(ShareEditorState& state, QWidget* parent);

    const QList<BackgroundThumbnail*>& thumbnails() const { return m_thumbnails; }
    // Repaints the outlines for the current backdrop.
    void refresh();

    QSize sizeHint() const override { return { 300, 330 }; }

signals:
    void chosen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShareEditorState& m_state;
    QList<BackgroundThumbnail*> m_thumbnails;
};

} // namespace bl
