/*
 * Holds what the user has picked for one card and turns it into a clipboard image or a PNG. The
 * three choice setters ignore a value that matches the current one and otherwise emit cardChanged,
 * so listeners redraw on real changes alone. Copy and save render from the same fields that card()
 * hands to the preview, then report through setStatus, which feeds statusKind and statusText. A
 * failure and a saved path can be held together, and the failure is the one shown.
 */
#include "share/editor/share_editor_state.h"

#include "base/files.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/file_dialogs.h"
#include "share/card/share_export.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // A picture to hand around: readable by everyone, like any file the user saves.
    constexpr QFileDevice::Permissions sharedFile
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

// The request is moved into m_request first, so the starting chart has to be read from the member;
// m_request must stay declared before m_chart.
ShareEditorState::ShareEditorState(
    ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
    , m_clipboard(clipboard)
    , m_dialogs(dialogs)
    , m_images(clock)
    , m_frame(ShareFrame::square())
    , m_background(ShareBackground::standard())
    , m_chart(m_request.widget.chart)
{
}

void ShareEditorState::setFrame(const ShareFrame& frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    emit cardChanged();
}

void ShareEditorState::setBackground(const ShareBackground& background)
{
    if (background.id == m_background.id)
        return;
    m_background = background;
    emit cardChanged();
}

void ShareEditorState::setChart(ChartKind chart)
{
    if (chart == m_chart)
        return;
    m_chart = chart;
    emit cardChanged();
}

// A missing series counts as no choice, and so does a single point.
bool ShareEditorState::offersChartChoice(const TileState& state)
{
    const MetricSeries* series = state.series();
    return series && series->points.size() >= 2;
}

// The starting chart comes from the request and may be a kind outside this list.
QList<ChartKind> ShareEditorState::chartChoices() { return { ChartKind::sparkline, ChartKind::bars, ChartKind::none }; }

QString ShareEditorState::chartName(ChartKind kind)
{
    switch (kind) {
    case ChartKind::none:
        return u"None"_s;
    case ChartKind::sparkline:
        return u"Line"_s;
    case ChartKind::bars:
        return u"Bars"_s;
    case ChartKind::gauge:
        return u"Gauge"_s;
    case ChartKind::split:
        return u"Split"_s;
    case ChartKind::ranked:
        return u"Ranked"_s;
    case ChartKind::pie:
        return u"Pie"_s;
    }
    return {};
}

QString ShareEditorState::frameHelp() const { return u"Frame"_s + u": "_s + m_frame.name; }
QString ShareEditorState::backgroundHelp() const { return u"Background: "_s + m_background.name; }
QString ShareEditorState::chartHelp() const { return u"Chart"_s + u": "_s + chartName(m_chart); }
QString ShareEditorState::frameItemText(const ShareFrame& frame) { return frame.name + u" — "_s + frame.detail; }

// Failure is tested first because a failed action can leave an earlier saved path in place.
ShareEditorState::StatusKind ShareEditorState::statusKind() const
{
    if (m_failure)
        return StatusKind::failure;
    if (m_savedTo)
        return StatusKind::saved;
    return StatusKind::none;
}

QString ShareEditorState::statusText() const
{
    switch (statusKind()) {
    case StatusKind::failure:
        return *m_failure;
    case StatusKind::saved:
        // The inner absolutePath drops the file name and the outer fileName keeps the last folder:
        // "/data/Pictures/card.png" gives "Saved to Pictures".
        return u"Saved to "_s + QFileInfo(QFileInfo(*m_savedTo).absolutePath()).fileName();
    case StatusKind::none:
        break;
    }
    return {};
}

ShareCard ShareEditorState::card() const
{
    return ShareCard { m_request, ShareCard::standardWidgetSize, m_background, m_chart, m_frame.pointSize() };
}

// Both arguments are taken by value, so a caller can pass m_savedTo back in to keep it. An
// unchanged pair emits nothing.
void ShareEditorState::setStatus(std::optional<QString> failure, std::optional<QString> savedTo)
{
    if (failure == m_failure && savedTo == m_savedTo)
        return;
    m_failure = std::move(failure);
    m_savedTo = std::move(savedTo);
    emit statusChanged();
}

void ShareEditorState::copyCardToClipboard()
{
    const QImage image = ShareExport::renderCardImage(
        m_request, ShareCard::standardWidgetSize, m_background, m_chart, m_frame, m_images);
    if (image.isNull()) {
        setStatus(QString::fromUtf16(renderFailure), m_savedTo);
        return;
    }
    m_clipboard.setImage(image);
    // Success clears an earlier saved path as well as a failure.
    setStatus(std::nullopt, std::nullopt);
}

void ShareEditorState::saveCardAsPNG(QWidget* dialogParent)
{
    // Rendering comes before the dialog, so a card that can't be drawn never asks for a file name.
    const auto png = ShareExport::renderCardPNG(
        m_request, ShareCard::standardWidgetSize, m_background, m_chart, m_frame, m_images);
    if (!png) {
        setStatus(QString::fromUtf16(renderFailure), m_savedTo);
        return;
    }
    const auto path = m_dialogs.saveFile(dialogParent,
        SaveFileOptions {
            u"Save the card as a PNG"_s, ShareExport::shareFileName(m_request), u"PNG image"_s, u"png"_s });
    if (!path || path->isEmpty())
        return;
    // Through a temporary file and a rename: a failed write leaves no partial picture behind.
    if (const auto error = writeFileAtomically(*path, *png, sharedFile)) {
        setStatus(QString::fromUtf16(writeFailure) + *error, m_savedTo);
        return;
    }
    setStatus(std::nullopt, QFileInfo(*path).absoluteFilePath());
}

// The tighter of height and width wins. In a 520 × 480 area a 600 × 600 frame gets min(330 / 600,
// 456 / 600, 1) = 0.55. The inner floor of 1.0 keeps the scale above zero when the area is smaller
// than the margins.
double ShareEditorState::previewScale(const QSizeF& area, const ShareFrame& frame)
{
    const QSizeF points = frame.pointSize();
    return std::min({ std::max(area.height() - 64 - 86, 1.0) / points.height(),
        std::max(area.width() - 64, 1.0) / points.width(), 1.0 });
}

} // namespace bl
