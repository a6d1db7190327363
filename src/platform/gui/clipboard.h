#pragma once

class QImage;
class QString;

namespace bl {

// The desktop's clipboard, behind an interface so tests can read what was copied.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces whatever the clipboard holds with the image alone.
    virtual void setImage(const QImage& image) = 0;
    // Replaces whatever the clipboard holds with plain text.
    virtual void setText(const QString& text) = 0;
};

// The system clipboard through QClipboard (the X11 CLIPBOARD selection).
class SystemClipboard final : public Clipboard {
public:
    void setImage(const QImage& image) override;
    void setText(const QString& text) override;
};

} // namespace bl
