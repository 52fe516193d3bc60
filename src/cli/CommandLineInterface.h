#pragma once

#include "Bytes.h"
#include "OtherPictureFormats.h"
#include "PreviewReport.h"
#include "ScriptDrawing.h"
#include "SystemChannels.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RawPrinterServer;

/// What a command-line run talks to: the machine's channels (replaceable piece by piece), the
/// output streams, the tools `list` checks and what only Qt does. Tests pass their own.
struct CommandLineEnvironment {
    CommandLineEnvironment(std::ostream& output, std::ostream& errors) : out(output), err(errors) {}

    std::ostream& out;
    std::ostream& err;
    /// Where "--text -" and "--file -" read from; nullptr means the process's standard input.
    std::istream* in = nullptr;
    SystemChannels channels;
    /// The tools `list` checks, in the order it shows them.
    std::vector<std::string> tools = {"/usr/bin/lp", "/usr/bin/lpstat", "/usr/sbin/lpinfo",
                                      "/usr/sbin/system_profiler"};

    // What needs Qt. The Qt helper program (and a test) runs it in its own process; the program
    // itself starts the helper for the commands that need it (needsQtProgram) and hands it only
    // the picture formats without a decoder of ours.
    /// nullptr: only PNG, JPEG and GIF can be read.
    Imaging::OtherPictureFormats* otherPictures = nullptr;
    /// Prints text on a queue through the system print service.
    std::function<void(const std::string& text, const std::string& printerName)> printDocument;
    /// Draws text of a document that the printer's font cannot show; the Qt helper's own.
    ScriptDrawing::Drawer* scriptDrawer = nullptr;
    /// Builds a document that needs such drawing elsewhere (the program hands it to the Qt
    /// helper): the document and the paper width to the job.
    std::function<Bytes(std::string_view document, int paperWidth)> documentElsewhere;
    /// Draws a job as the paper would come out, paperWidth dots wide, and writes the paper to
    /// `path` as PNG; throws std::runtime_error when the file cannot be written.
    std::function<PreviewReport(const Bytes& job, int paperWidth, const std::string& path)>
        drawPreview;
    /// Keeps what drawPreview needs ready while the handle lives, for a run that draws many
    /// jobs; without it each drawing sets it up and takes it down again.
    std::function<std::shared_ptr<void>()> keepDrawingReady;
    /// Told when `virtual` is about to serve, with its server: a harness that cannot send it a
    /// signal stops it from here (RawPrinterServer::requestStop).
    std::function<void(RawPrinterServer&)> virtualPrinterServing;

    /// Runs the print service until it is stopped; the exit status (`serve`).
    std::function<int(const std::map<std::string, std::string>& options, std::ostream& out)> serve;

    /// Set by a run once its job has reached the printer or the print service: a failure to
    /// write the summary after that says the job was delivered, so nobody sends it again.
    bool delivered = false;
};

/// The one-shot command-line front end. Stateless: nothing survives a run.
namespace CommandLineInterface {

using Options = std::map<std::string, std::string>;

extern const char* const usageText;
extern const char* const defaultText;
/// What `version` and `--version` print.
extern const char* const versionText;
/// The command words besides help and version, and every option some command reads. An option
/// outside this list draws a warning (it is most likely misspelt); the manual page and the
/// shell completion cover both lists.
extern const std::vector<std::string> commandWords;
extern const std::vector<std::string> optionNames;

/// Runs one command (arguments without the program path) and returns the exit status: 0 on
/// success, 1 after printing "错误：" and the error's description to `err`, 2 when `status`
/// found the printer unable to print. Never throws.
int run(const std::vector<std::string>& arguments, CommandLineEnvironment& environment);

/// Whether the arguments ask for the window (none) or for a command only the Qt helper program
/// runs (`preview`, `system-print`, `virtual`).
bool needsQtProgram(const std::vector<std::string>& arguments);

/// Whether the arguments ask for the print service (`serve`), which its own program runs.
bool needsServeProgram(const std::vector<std::string>& arguments);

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
/// The job for the document of --doc (a file, or "-" for standard input) on --paper-width
/// (384 or 576, default 384).
Bytes document(const Options& options, CommandLineEnvironment& environment);
/// The raster job for --file at --width (default 384) dots, dithered as --dither says; "--file -"
/// reads the picture from the environment's standard input.
Bytes image(const Options& options, CommandLineEnvironment& environment);

} // namespace CommandLineInterface
