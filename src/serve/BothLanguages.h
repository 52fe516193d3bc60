#pragma once

#include "Wording.h"

#include <string>

/// "中文 / English": for what IPP clients and the web pages show, which cannot choose the
/// language of a message once it is set.
inline std::string bothLanguages(const Wording& wording) {
    const std::string chinese = wording.chinese();
    const std::string english = wording.english();
    return chinese == english ? chinese : chinese + " / " + english;
}
