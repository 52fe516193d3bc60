#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

class QWindow;

/// How big the window is and may be on a screen: the size it asks for and its least size where
/// the screen has room for them, and never more than the screen's free area (its frame
/// included), so every part can be reached by scrolling the column.
struct ScreenFit {
    static constexpr QSize preferred{860, 760};
    static constexpr QSize least{820, 720};

    QSize size;    ///< to open at
    QSize minimum; ///< the least the user may make it
    QSize room;    ///< the most that fits on the screen

    /// For a screen whose free area is `available`, and a window frame of `frame`.
    static ScreenFit on(QSize available, QMargins frame);
};

/// Keeps a window fitting its screen: before it is shown, when it moves to another screen, and
/// once the window manager has said how big its frame is (which it does only after the window
/// is shown).
class ScreenFitter : public QObject {
public:
    explicit ScreenFitter(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QWindow* window_;
    QMargins frame_;
    bool fitted_ = false;
};
