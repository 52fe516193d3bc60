#include "ScreenFit.h"

ScreenFit ScreenFit::on(QSize available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    ScreenFit fit;
    fit.room = room.expandedTo(QSize(1, 1));
    fit.minimum = least.boundedTo(room).expandedTo(QSize(1, 1));
    fit.size = preferred.boundedTo(room).expandedTo(fit.minimum);
    return fit;
}
