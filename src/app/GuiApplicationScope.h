#pragma once

#include <QGuiApplication>

#include <memory>

/// Drawing text and printing need a GUI application. The desktop program has one; a command
/// that needs one gets it for as long as this scope lasts, on a platform that never needs a
/// display.
class GuiApplicationScope {
public:
    enum class Platform {
        /// The offscreen platform, whatever QT_QPA_PLATFORM says (nothing is ever shown).
        offscreen,
        /// The offscreen platform unless QT_QPA_PLATFORM names another.
        offscreenUnlessChosen,
    };

    explicit GuiApplicationScope(Platform platform);
    ~GuiApplicationScope();
    GuiApplicationScope(const GuiApplicationScope&) = delete;
    GuiApplicationScope& operator=(const GuiApplicationScope&) = delete;

    /// False when the process already has an application without a GUI.
    bool usable() const;

private:
    int argc_ = 1;
    char name_[11] = "qz-printer";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> application_;
};
