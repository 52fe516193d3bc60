#pragma once

#include "DataUtils.h"
#include "ErrorOf.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace CommandsTestSupport {

/// Runs `build` and checks that it fails with exactly this error (kind and message).
inline ::testing::AssertionResult failsWith(const std::function<void()>& build,
                                            const PrinterError& expected) {
    const std::optional<PrinterError> error = errorOf(build);
    if (!error) {
        return ::testing::AssertionFailure() << "did not fail";
    }
    if (*error == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "failed with kind " << static_cast<int>(error->kind())
                                         << " and message \"" << error->message() << "\"";
}

inline ::testing::AssertionResult failsWithInvalidArgument(const std::function<void()>& build,
                                                           const std::string& message) {
    return failsWith(build, PrinterError::invalidArgument(message));
}

inline const std::string encodingMessage = "文本无法转换为 GBK/GB18030 编码";

inline ::testing::AssertionResult failsToEncode(const std::function<void()>& build) {
    return failsWith(build, PrinterError::encodingFailed(encodingMessage));
}

/// Names each case of a parameterised test after the `name` field of its parameter.
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

/// Bytes shown the way the program shows them, so a mismatch reads like the expected value.
inline std::string hexOf(const Bytes& bytes) {
    return DataUtils::hexString(bytes);
}

} // namespace CommandsTestSupport
