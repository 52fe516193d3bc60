#include "GuiApplicationScope.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

/// Qt warns on every start when XDG_RUNTIME_DIR is unset. Point it at the directory Qt would
/// fall back to, but only when that is safely ours (a real directory, owned by us, 0700).
void provideRuntimeDirectory() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) {
        return;
    }
    const char* temp = std::getenv("TMPDIR");
    std::string user = std::to_string(::geteuid());
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name) {
        user = entry->pw_name;
    }
    const std::string path =
        std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/runtime-" + user;
    ::mkdir(path.c_str(), 0700);
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700) {
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 0);
    }
}

} // namespace

GuiApplicationScope::GuiApplicationScope(Platform platform) {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (platform == Platform::offscreen || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    provideRuntimeDirectory();
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

GuiApplicationScope::~GuiApplicationScope() = default;

bool GuiApplicationScope::usable() const {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}
