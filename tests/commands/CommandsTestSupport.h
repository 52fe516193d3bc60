#pragma once

#include "DataUtils.h"
#include "PrinterError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace CommandsTestSupport {

/// Runs `build` and checks that it fails with exactly this kind and message.
inline ::testing::AssertionResult failsWith(const std::function<void()>& build,
                                            PrinterError::Kind kind, const std::string& message) {
    try {
        build();
    } catch (const PrinterError& error) {
        if (error.kind() == kind && error.message() == message) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "failed with kind " << static_cast<int>(error.kind()) << " and message \""
               << error.message() << "\"";
    }
    return ::testing::AssertionFailure() << "did not fail";
}

inline ::testing::AssertionResult failsWithInvalidArgument(const std::function<void()>& build,
                                                           const std::string& message) {
    return failsWith(build, PrinterError::Kind::invalidArgument, message);
}

inline const std::string encodingMessage = "文本无法转换为 GBK/GB18030 编码";

inline ::testing::AssertionResult failsToEncode(const std::function<void()>& build) {
    return failsWith(build, PrinterError::Kind::encodingFailed, encodingMessage);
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
