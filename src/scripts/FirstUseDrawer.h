#pragma once

#include "SystemFontDrawer.h"

#include <memory>
#include <mutex>

/// A SystemFontDrawer made on its first use: reading the system's font list takes about 10 ms,
/// which a window starting or a document of the printer's own text should not wait for. The
/// first draw makes it, on whichever thread draws.
class FirstUseDrawer final : public ScriptDrawing::Drawer {
public:
    ScriptDrawing::Bitmap draw(std::string_view text,
                               const ScriptDrawing::RunStyle& style) override {
        std::call_once(made_, [this] { drawer_ = std::make_unique<SystemFontDrawer>(); });
        return drawer_->draw(text, style);
    }

private:
    std::once_flag made_;
    std::unique_ptr<SystemFontDrawer> drawer_;
};
