/*
 * Whole seconds, plus a truncated tenth when milliseconds remain: 1250 ms gives "1.2", 1050 gives
 * "1.0".
 */
#include "SecondsText.h"

std::string secondsText(std::chrono::milliseconds duration) {
    const auto milliseconds = duration.count();
    std::string text = std::to_string(milliseconds / 1000);
    if (milliseconds % 1000 != 0) {
        text += "." + std::to_string(milliseconds % 1000 / 100);
    }
    return text;
}
