/*
 * Keeps one committed layout and applies edits and gestures to it. Widget edits change that layout
 * and then persist it, while whole-layout writes leave persisting to the caller. Move and resize
 * gestures leave it alone until they end: each accepted update builds a preview from the committed
 * layout and remembers the cell or size behind it, and a committing end call replays that value on
 * the layout as it then stands. Their begin calls must come first, since updates without an active
 * id are refused; the row drag needs no begin call.
 */
#include "notch/model/notch_layout_model.h"

#include "notch/model/observable.h"

#include <algorithm>
#include <cmath>

namespace bl {

namespace {

    QList<NotchWidget>::iterator findWidget(QList<NotchWidget>& widgets, const QString& id)
    {
        // begin() on a mutable list detaches it from copies sharing its data, so a write through
        // the iterator changes this list alone.
        return std::find_if(widgets.begin(), widgets.end(), [&id](const NotchWidget& w) { return w.id == id; });
    }

    // The pointer leads into the layout's own list and holds only until that list changes.
    const NotchWidget* findWidget(const NotchLayout& layout, const QString& id)
    {
        const auto it = std::find_if(
            layout.widgets.cbegin(), layout.widgets.cend(), [&id](const NotchWidget& w) { return w.id == id; });
        return it == layout.widgets.cend() ? nullptr : &*it;
    }

} // namespace

NotchLayoutModel::NotchLayoutModel(NotchLayout layout, Persist persist, QObject* parent)
    : QObject(parent)
    , m_layout(std::move(layout))
    , m_persist(std::move(persist))
{
}

void NotchLayoutModel::setLayout(NotchLayout layout)
{
    assignIfChanged(this, m_layout, std::move(layout), &NotchLayoutModel::layoutChanged);
}

void NotchLayoutModel::setIsEditing(bool editing)
{
    assignIfChanged(this, m_isEditing, editing, &NotchLayoutModel::isEditingChanged);
}

void NotchLayoutModel::setPreview(std::optional<NotchLayout> preview)
{
    assignIfChanged(this, m_preview, std::move(preview), &NotchLayoutModel::previewChanged);
}

void NotchLayoutModel::setDraggingID(std::optional<QString> id)
{
    assignIfChanged(this, m_draggingID, std::move(id), &NotchLayoutModel::draggingIDChanged);
}

void NotchLayoutModel::setRowsDuringDrag(std::optional<double> rows)
{
    assignIfChanged(this, m_rowsDuringDrag, rows, &NotchLayoutModel::rowsDuringDragChanged);
}

void NotchLayoutModel::setResizingID(std::optional<QString> id)
{
    assignIfChanged(this, m_resizingID, std::move(id), &NotchLayoutModel::resizingIDChanged);
}

void NotchLayoutModel::setResizeOriginal(std::optional<ResizeOriginal> original)
{
    // Signals on every write, equal or not.
    m_resizeOriginal = original;
    emit resizeOriginalChanged();
}

void NotchLayoutModel::setResizePreview(std::optional<NotchLayout> preview)
{
    assignIfChanged(this, m_resizePreview, std::move(preview), &NotchLayoutModel::resizePreviewChanged);
}

// Going through setLayout means a repack that moves nothing adds no further layoutChanged.
void NotchLayoutModel::repack() { setLayout(GridPacker::repack(m_layout)); }

void NotchLayoutModel::persistLayout()
{
    if (m_persist)
        m_persist(m_layout);
}

// Packed before it is stored, so listeners don't see the incoming layout unpacked.
void NotchLayoutModel::replaceLayout(NotchLayout layout) { setLayout(GridPacker::repack(std::move(layout))); }

void NotchLayoutModel::replaceWidget(const NotchWidget& widget)
{
    const auto it = findWidget(m_layout.widgets, widget.id);
    // An unknown id ends here, with no signal and nothing persisted.
    if (it == m_layout.widgets.end())
        return;
    *it = widget;
    // Sent before the repack, so listeners first see the edit in its old place and hear a second
    // signal if packing then changes the layout.
    emit layoutChanged();
    repack();
    persistLayout();
}

void NotchLayoutModel::removeWidget(const QString& id)
{
    m_layout.widgets.removeIf([&id](const NotchWidget& w) { return w.id == id; });
    emit layoutChanged(); // an in-place edit: signalled even when nothing matched
    repack();
    // Runs for an unknown id too, unlike in replaceWidget.
    persistLayout();
}

bool NotchLayoutModel::addWidget(const NotchWidget& widget)
{
    auto added = GridPacker::add(widget, m_layout);
    // A refusal by the packer returns before anything is stored or persisted.
    if (!added)
        return false;
    setLayout(std::move(*added));
    const qint64 used = m_layout.usedRows();
    // The row count only grows here: with 2 rows and 3 used it becomes 3, as far as maxRows
    // allows.
    if (m_layout.rows < used) {
        m_layout.rows = std::min(used, maxRows);
        emit layoutChanged();
    }
    persistLayout();
    return true;
}

qint64 NotchLayoutModel::reassignIntegration(const QString& oldID, const QString& newID)
{
    qint64 count = 0;
    // The size is read again on each pass, so the index stays in range even if a layoutChanged
    // listener edits the list.
    for (qsizetype i = 0; i < m_layout.widgets.size(); ++i) {
        if (m_layout.widgets.at(i).integrationId != oldID)
            continue;
        m_layout.widgets[i].integrationId = newID;
        ++count;
        emit layoutChanged();
    }
    // One write covers the whole batch, and none happens without a match. No repack is needed, as
    // positions and sizes are unchanged.
    if (count > 0)
        persistLayout();
    return count;
}

void NotchLayoutModel::moveWidget(const QString& id, qint64 index)
{
    // The index is a place in the packer's order, not a cell; movedTo derives one from a cell
    // through orderIndex.
    setLayout(GridPacker::move(id, index, m_layout));
    persistLayout();
}

void NotchLayoutModel::setSize(const QString& id, WidgetSize size)
{
    // The lookup below is dereferenced unchecked, so it relies on canResize refusing an id that
    // isn't in the layout.
    if (!GridPacker::canResize(id, size, m_layout))
        return;
    findWidget(m_layout.widgets, id)->size = size;
    emit layoutChanged();
    repack();
    persistLayout();
}

void NotchLayoutModel::setRows(qint64 rows, bool persist)
{
    const qint64 r = std::clamp(rows, minRows, maxRows);
    // Compared after clamping, so asking for more than maxRows when already there neither signals
    // nor persists.
    if (r == m_layout.rows)
        return;
    m_layout.rows = r;
    emit layoutChanged();
    if (persist)
        persistLayout();
}

void NotchLayoutModel::updateRowsDrag(double rows)
{
    // A NaN offset is treated as the smallest row count rather than stored.
    const double v = (std::isnan(rows) || rows <= double(minRows)) ? double(minRows)
        : rows > double(maxRows)                                   ? double(maxRows)
                                                                   : rows;
    // Stays fractional until commitRowsDrag rounds it; displayedRows reports the fraction
    // meanwhile.
    setRowsDuringDrag(v);
}

void NotchLayoutModel::commitRowsDrag()
{
    if (m_rowsDuringDrag) {
        // std::round takes halves away from zero: 2.5 gives 3.
        setRows(qint64(std::round(*m_rowsDuringDrag)), false);
        // Cleared after setRows, so the displayed count doesn't fall back to the old one in
        // between.
        setRowsDuringDrag(std::nullopt);
    }
    // The drag's single write, since setRows was told not to persist.
    persistLayout();
}

void NotchLayoutModel::beginDrag(const QString& id)
{
    setDraggingID(id);
    // Editing stays on after the drag: endDrag doesn't clear it.
    setIsEditing(true);
    setPreview(m_layout);
    // With no cell recorded, a commit before the first dragMove just persists the layout as it
    // stands.
    m_lastDragCell.reset();
}

NotchLayout NotchLayoutModel::movedTo(const QString& id, GridCell cell) const
{
    // Both calls start from m_layout, not from the preview, so successive moves replace one
    // another instead of adding up.
    const qint64 index = GridPacker::orderIndex(cell.col, cell.row, id, m_layout);
    return GridPacker::move(id, index, m_layout);
}

void NotchLayoutModel::dragMove(GridCell cell)
{
    if (!m_draggingID)
        return;
    m_lastDragCell = cell;
    setPreview(movedTo(*m_draggingID, cell));
}

void NotchLayoutModel::endDrag(bool commit)
{
    if (commit && m_preview) {
        // The last move again, on the layout as it is now: the same result as the preview unless
        // something else edited the layout during the drag, and then that edit is kept.
        if (m_lastDragCell && m_draggingID)
            setLayout(movedTo(*m_draggingID, *m_lastDragCell));
        persistLayout();
    }
    // Commit and cancel both end here. The preview is dropped only after a commit has stored its
    // layout, so the old placement doesn't reappear; for a cancel, dropping it is enough because
    // dragMove never touched m_layout.
    setPreview(std::nullopt);
    setDraggingID(std::nullopt);
    m_lastDragCell.reset();
}

void NotchLayoutModel::beginResize(const QString& id)
{
    const NotchWidget* widget = findWidget(m_layout, id);
    if (!widget)
        return;
    // Copied before the setters signal, since a listener that edits the layout could leave the
    // widget pointer dangling.
    const ResizeOriginal original { widget->col, widget->row, widget->size };
    setResizingID(id);
    setResizeOriginal(original);
    setResizePreview(m_layout);
    m_lastAcceptedSize.reset();
}

std::optional<NotchLayout> NotchLayoutModel::resizedTo(const QString& id, WidgetSize size) const
{
    // Tried on a copy, so a size that doesn't fit leaves the committed layout alone.
    NotchLayout copy = m_layout;
    const auto it = findWidget(copy.widgets, id);
    if (it == copy.widgets.end())
        return std::nullopt;
    it->size = size;
    NotchLayout candidate = GridPacker::repack(std::move(copy));
    const NotchWidget* placed = findWidget(candidate, id);
    // A widget that is present but not visible after packing counts as not fitting.
    if (!placed || !placed->visible)
        return std::nullopt;
    return candidate;
}

bool NotchLayoutModel::updateResize(qint64 col, qint64 row, WidgetSize size)
{
    if (!m_resizingID || col < 0 || row < 0)
        return false;
    WidgetSize clamped;
    clamped.cols = std::clamp(size.cols, 1, WidgetSize::maxCols);
    clamped.rows = std::clamp(size.rows, 1, WidgetSize::maxRows);
    // Clamping bounds the width but not where it ends: in six columns, a width of 3 at column 4
    // would reach 7 and is refused. The position serves only for such checks; resizedTo leaves
    // placement to the packer.
    if (col + clamped.cols > GridPacker::columns)
        return false;
    auto candidate = resizedTo(*m_resizingID, clamped);
    if (!candidate)
        return false;
    // Recorded only for an accepted size, so ending after a refused one commits the last size that
    // fitted.
    m_lastAcceptedSize = clamped;
    setResizePreview(std::move(*candidate));
    return true;
}

void NotchLayoutModel::endResize(bool commit)
{
    if (commit && m_resizePreview) {
        // The last accepted size again, on the layout as it is now (see endDrag). When it no
        // longer fits there, the layout stays as it is.
        if (m_lastAcceptedSize && m_resizingID)
            if (auto candidate = resizedTo(*m_resizingID, *m_lastAcceptedSize))
                setLayout(std::move(*candidate));
        // Also reached when no size was accepted or it no longer fits; the current layout is then
        // persisted unchanged.
        persistLayout();
    }
    setResizingID(std::nullopt);
    setResizeOriginal(std::nullopt);
    setResizePreview(std::nullopt);
    m_lastAcceptedSize.reset();
}

double NotchLayoutModel::displayedRows() const
{
    // A live row drag comes first, and is the only source here that can be fractional.
    if (m_rowsDuringDrag)
        return *m_rowsDuringDrag;
    if (m_preview)
        return double(m_preview->rows);
    return double(m_layout.rows);
}

const NotchLayout& NotchLayoutModel::displayedLayout() const
{
    // A resize preview outranks a move preview; dragLayout ignores it. The returned reference
    // leads into this model, so it shouldn't be kept across later writes.
    if (m_resizePreview)
        return *m_resizePreview;
    return dragLayout();
}

const NotchLayout& NotchLayoutModel::dragLayout() const { return m_preview ? *m_preview : m_layout; }

} // namespace bl
