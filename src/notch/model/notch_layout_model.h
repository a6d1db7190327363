#pragma once

#include "core/logic/grid_packer.h"
#include "core/records/notch_layout.h"
#include "core/records/widget.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bl {

// The one owner of the widget grid's layout: the committed layout, handed to `persist` after every
// committed change, and the previews of the three editing gestures (moving a tile, dragging the row
// count, resizing a tile). The grid packer decides where widgets land; this model decides when to
// repack, which preview to write, what to refuse and when to persist. Main thread only.
//
// Whole-value writes signal only a real change. Edits made in place (a widget replaced or removed,
// a size, connection or row count changed) signal `layoutChanged` once per edit.
class NotchLayoutModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEditing READ isEditing WRITE setIsEditing NOTIFY isEditingChanged)

public:
    using Persist = std::function<void(const NotchLayout&)>;

    // Where the resized widget stood, and its size, when its resize began.
    struct ResizeOriginal {
        qint64 col = 0;
        qint64 row = 0;
        WidgetSize size;
        bool operator==(const ResizeOriginal&) const = default;
    };

    // Rows shown by the panel, whatever a drag asks for.
    static constexpr qint64 minRows = NotchLayout::minRows;
    static constexpr qint64 maxRows = NotchLayout::maxRows;

    // Stores the layout as given, without repacking.
    NotchLayoutModel(NotchLayout layout, Persist persist, QObject* parent = nullptr);

    const NotchLayout& layout() const { return m_layout; }
    // Replaces the committed layout as it is; does not persist.
    void setLayout(NotchLayout layout);
    bool isEditing() const { return m_isEditing; }
    void setIsEditing(bool editing);

    const std::optional<NotchLayout>& preview() const { return m_preview; }
    const std::optional<QString>& draggingID() const { return m_draggingID; }
    std::optional<double> rowsDuringDrag() const { return m_rowsDuringDrag; }
    const std::optional<QString>& resizingID() const { return m_resizingID; }
    const std::optional<ResizeOriginal>& resizeOriginal() const { return m_resizeOriginal; }
    const std::optional<NotchLayout>& resizePreview() const { return m_resizePreview; }

    // Layout edits.
    void replaceLayout(NotchLayout layout);
    void replaceWidget(const NotchWidget& widget);
    void removeWidget(const QString& id);
    bool addWidget(const NotchWidget& widget);
    qint64 reassignIntegration(const QString& oldID, const QString& newID);
    void moveWidget(const QString& id, qint64 index);
    void setSize(const QString& id, WidgetSize size);

    // Row count.
    void setRows(qint64 rows, bool persist);
    void updateRowsDrag(double rows);
    void commitRowsDrag();

    // Moving a tile.
    void beginDrag(const QString& id);
    void dragMove(GridCell cell);
    void endDrag(bool commit);

    // Resizing a tile. `size` may lie outside 1…6 x 1…4: it is clamped first.
    void beginResize(const QString& id);
    bool updateResize(qint64 col, qint64 row, WidgetSize size);
    void endResize(bool commit);

    // What the panel should show now.
    double displayedRows() const;
    const NotchLayout& displayedLayout() const;
    const NotchLayout& dragLayout() const;

signals:
    void layoutChanged();
    void previewChanged();
    void draggingIDChanged();
    void isEditingChanged();
    void rowsDuringDragChanged();
    void resizingIDChanged();
    void resizeOriginalChanged();
    void resizePreviewChanged();

private:
    void repack();
    void persistLayout();
    // The move preview for a drop at `cell`, computed on the committed layout.
    NotchLayout movedTo(const QString& id, GridCell cell) const;
    // The committed layout with the widget at `size`, repacked; nothing when it then fits nowhere.
    std::optional<NotchLayout> resizedTo(const QString& id, WidgetSize size) const;
    void setPreview(std::optional<NotchLayout> preview);
    void setDraggingID(std::optional<QString> id);
    void setRowsDuringDrag(std::optional<double> rows);
    void setResizingID(std::optional<QString> id);
    void setResizeOriginal(std::optional<ResizeOriginal> original);
    void setResizePreview(std::optional<NotchLayout> preview);

    NotchLayout m_layout;
    std::optional<NotchLayout> m_preview;
    std::optional<QString> m_draggingID;
    bool m_isEditing = false;
    Persist m_persist;
    std::optional<double> m_rowsDuringDrag;
    std::optional<QString> m_resizingID;
    std::optional<ResizeOriginal> m_resizeOriginal;
    std::optional<NotchLayout> m_resizePreview;
    // What a gesture's commit re-applies to the layout as it stands then, so that an edit made
    // from outside during the gesture survives it.
    std::optional<GridCell> m_lastDragCell;
    std::optional<WidgetSize> m_lastAcceptedSize;
};

} // namespace bl
