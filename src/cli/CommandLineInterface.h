#pragma once

#include "Bytes.h"
#include "ChannelDescription.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

/// What a command-line run talks to: the channel sources of the machine (defaults) plus the
/// output streams and the tools `list` checks. Tests pass their own.
struct CommandLineEnvironment : ChannelEnvironment {
    CommandLineEnvironment(std::ostream& output, std::ostream& errors) : out(output), err(errors) {}

    std::ostream& out;
    std::ostream& err;
    /// The tools `list` checks, in the order it shows them.
    std::vector<std::string> tools = {"/usr/bin/lp", "/usr/bin/lpstat", "/usr/sbin/lpinfo",
                                      "/usr/sbin/system_profiler"};
};

/// The one-shot command-line front end. Stateless: nothing survives a run.
namespace CommandLineInterface {

using Options = std::map<std::string, std::string>;

extern const char* const usageText;
extern const char* const defaultText;

/// Runs one command (arguments without the program path) and returns the exit status: 0 on
/// success, 1 after printing "错误：" and the error's description to `err`. Never throws.
int run(const std::vector<std::string>& arguments, CommandLineEnvironment& environment);

/// "--name value" pairs to a table; throws invalidArgument.
Options parseOptions(const std::vector<std::string>& arguments);
/// The option's non-empty value; throws invalidArgument.
std::string required(const Options& options, const std::string& name);
/// A whole decimal signed 64-bit integer; throws invalidArgument naming the option.
std::int64_t integer(const std::string& value, const std::string& name);
/// Hexadecimal, optionally after "0x", in 0...0xFFFF; throws invalidArgument naming the option.
std::int64_t hexInteger(const std::string& value, const std::string& name);
/// The text job the options choose: CPCL label, label, plain text or (by default) receipt.
Bytes text(const Options& options);
/// The raster job for --file at --width (default 384) dots.
Bytes image(const Options& options);

} // namespace CommandLineInterface
