#pragma once

#include "ScriptDrawing.h"

#include <memory>
#include <mutex>

/// One drawer shared by the window's workers: the document's preview and the job being printed
/// may both draw at once, and a drawer need not be safe for that (a font face is not), so their
/// calls take turns.
class SharedScriptDrawer final : public ScriptDrawing::Drawer {
public:
    /// `drawer` must outlive this and every job that holds it.
    explicit SharedScriptDrawer(ScriptDrawing::Drawer& drawer) : drawer_(drawer) {}

    /// A shared drawer over `drawer`, or nullptr when there is none.
    static std::shared_ptr<ScriptDrawing::Drawer> over(ScriptDrawing::Drawer* drawer);

    ScriptDrawing::Bitmap draw(std::string_view text,
                               const ScriptDrawing::RunStyle& style) override;

private:
    ScriptDrawing::Drawer& drawer_;
    std::mutex mutex_;
};
