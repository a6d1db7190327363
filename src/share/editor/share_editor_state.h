#pragma once

#include "notch/model/share_request.h"
#include "share/card/share_background.h"
#include "share/card/share_card.h"
#include "share/card/share_frame.h"
#include "share/card/share_images.h"

#include <QObject>
#include <QSizeF>
#include <QString>

#include <optional>

class QWidget;

namespace bl {

class Clipboard;
class FileDialogs;

// The share editor's choices for one request and the outcome of its two actions. Nothing is kept
// between windows: a new editor starts on the square frame, the standard backdrop and the widget's
// own chart.
class ShareEditorState : public QObject {
    Q_OBJECT

public:
    // `clipboard` and `dialogs` must outlive the state.
    ShareEditorState(ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock,
        QObject* parent = nullptr);

    const ShareRequest& request() const { return m_request; }
    const ShareFrame& frame() const { return m_frame; }
    const ShareBackground& background() const { return m_background; }
    ChartKind chart() const { return m_chart; }
    const std::optional<QString>& savedTo() const { return m_savedTo; }
    const std::optional<QString>& failure() const { return m_failure; }
    ShareImages& images() { return m_images; }

    void setFrame(const ShareFrame& frame);
    // Backgrounds with the same id are the same choice.
    void setBackground(const ShareBackground& background);
    void setChart(ChartKind chart);

    // Only a value with at least two points can change its chart.
    static bool offersChartChoice(const TileState& state);
    bool offersChartChoice() const { return offersChartChoice(m_request.state); }
    // What the chart menu offers, in order.
    static QList<ChartKind> chartChoices();
    static QString chartName(ChartKind kind);

    // Help texts of the three pickers: "Frame: Square", "Background: Aurora", "Chart: Line".
    QString frameHelp() const;
    QString backgroundHelp() const;
    QString chartHelp() const;
    // A frame menu item: "Square — Instagram post".
    static QString frameItemText(const ShareFrame& frame);

    enum class StatusKind { none, failure, saved };
    StatusKind statusKind() const;
    // The failure sentence, else "Saved to <folder>", else empty.
    QString statusText() const;

    // The card as the preview and the exports draw it.
    ShareCard card() const;

    // Copies the card to the clipboard; on success clears the status line.
    void copyCardToClipboard();
    // Asks where to save the card as a PNG, then writes it there in one piece. A cancelled dialog
    // changes nothing; a failed write says so and keeps the earlier "Saved to".
    void saveCardAsPNG(QWidget* dialogParent);

    // How much the preview shrinks the card in an area of `area` points: it keeps 32 points each side
    // and 64 + 86 points of height for margins and the toolbar, and never grows past 1.
    static double previewScale(const QSizeF& area, const ShareFrame& frame);

    static constexpr auto renderFailure = u"Could not render that card.";
    static constexpr auto writeFailure = u"Could not write the file: ";

signals:
    // The frame, backdrop or chart changed: the preview redraws.
    void cardChanged();
    // `savedTo` or `failure` changed.
    void statusChanged();

private:
    void setStatus(std::optional<QString> failure, std::optional<QString> savedTo);

    ShareRequest m_request;
    Clipboard& m_clipboard;
    FileDialogs& m_dialogs;
    ShareImages m_images;
    ShareFrame m_frame;
    ShareBackground m_background;
    ChartKind m_chart;
    std::optional<QString> m_savedTo;
    std::optional<QString> m_failure;
};

} // namespace bl
