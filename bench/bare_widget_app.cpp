// The yardstick of the cold-start benchmark: a bare Qt Widgets application that shows one window
// and says so once it has painted it.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::darkGray);
        if (!m_painted) {
            m_painted = true;
            std::puts("painted");
            (void)std::fflush(stdout);
        }
    }

private:
    bool m_painted = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    window.resize(680, 270);
    window.show();
    return QApplication::exec();
}
