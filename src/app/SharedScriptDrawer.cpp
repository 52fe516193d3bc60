/*
 * Lets one borrowed drawer serve several threads by holding a mutex around each draw call; over()
 * wraps a pointer and passes nullptr through.
 */
#include "SharedScriptDrawer.h"

std::shared_ptr<ScriptDrawing::Drawer> SharedScriptDrawer::over(ScriptDrawing::Drawer* drawer) {
    if (drawer == nullptr) {
        return nullptr;
    }
    return std::make_shared<SharedScriptDrawer>(*drawer);
}

ScriptDrawing::Bitmap SharedScriptDrawer::draw(std::string_view text,
                                               const ScriptDrawing::RunStyle& style) {
    const std::lock_guard lock(mutex_);
    return drawer_.draw(text, style);
}
