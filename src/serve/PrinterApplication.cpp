/*
 * Runs the `serve` command. It checks the settings and makes the state folder, registers the
 * channel schemes before creating the PAPPL system, and makes the system listen. It then installs
 * the receipt drivers and callbacks, loads the saved state, applies the announce setting, puts the
 * options' printer in place and saves. Finally it writes the addresses to `out` and blocks in
 * PAPPL's run loop. The channels, the context and the state file's path are statics because PAPPL
 * keeps pointers to them. The unique_ptr deletes the system whether run returns or throws after
 * creating it.
 */
#include "PrinterApplication.h"

#include "ChannelDevices.h"
#include "PrinterError.h"
#include "PrinterReasons.h"
#include "ReceiptDriver.h"
#include "ReceiptRolls.h"
#include "ServeSettings.h"
#include "SystemChannels.h"

#include <pappl/pappl.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace PrinterApplication {
namespace {

// Each Phrase pairs Chinese and English text; {0} and {1} are filled, in order, from the Wording's
// arguments.
constexpr Phrase noStateFolder{"无法创建状态目录 {0}：{1}",
                               "Cannot create the state folder {0}: {1}"};
constexpr Phrase cannotStart{"无法启动打印服务（状态目录 {0}）",
                             "Cannot start the print service (state folder {0})"};
constexpr Phrase cannotListen{"无法在 {0} 上提供打印服务：地址不属于本机，或端口已被占用",
                              "Cannot serve on {0}: the address is not this machine's, or the "
                              "port is taken"};
constexpr Phrase cannotAddPrinter{"无法添加打印机 {0}（详见 {1}）",
                                  "Cannot add the printer {0} (see {1})"};

/// The system's name in DNS-SD and on its web pages.
constexpr const char* systemName = "QZ Printer";

/// What the PAPPL callbacks need of the settings.
struct Context {
    // Copied from the settings in run; printerCreated reads it for every printer PAPPL creates.
    bool announce = true;
};

/// Every printer, whether from the options, the state, the web page or IPP: announced as the
/// settings say, its paper unknown until it is asked.
void printerCreated(pappl_printer_t* printer, void* data) {
    // Clearing the DNS-SD name keeps the printer from being advertised when the settings turn
    // announcing off.
    if (!static_cast<Context*>(data)->announce) {
        papplPrinterSetDNSSDName(printer, nullptr);
    }
    PrinterReasons::recordUnknownPaper(printer);
}

// `file` is the state file path that run registered with this callback.
bool saveState(pappl_system_t* system, void* file) {
    return papplSystemSaveState(system, static_cast<const char*>(file));
}

void makeStateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Creating the spool folder creates the state folder with it; folders that already exist are
    // no error.
    std::filesystem::create_directories(folder / "spool", error);
    if (error) {
        throw PrinterError::commandFailed(
            Wording(noStateFolder, {folder.string(), error.message()}));
    }
    // Jobs and the configuration are the user's own.
    ::chmod(folder.c_str(), 0700);
}

// The callback captures nothing, so it converts to PAPPL's C function pointer; the vector travels
// through the void* argument.
std::vector<pappl_printer_t*> printersOf(pappl_system_t* system) {
    std::vector<pappl_printer_t*> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* list) {
            static_cast<std::vector<pappl_printer_t*>*>(list)->push_back(printer);
        },
        &printers);
    return printers;
}

/// The printer of the options: the one of that name if it has the same address and roll, else
/// a new one in its place.
void addServedPrinter(pappl_system_t* system, const ServedPrinter& served,
                      const std::filesystem::path& log) {
    const std::string uri = ChannelDevices::deviceURI(served.address);
    const char* driver = ReceiptRolls::of(served.roll).driverName;
    // Iterates a copy of PAPPL's printer list, so deleting a printer here does not disturb the
    // iteration.
    for (pappl_printer_t* printer : printersOf(system)) {
        if (served.name != papplPrinterGetName(printer)) {
            continue;
        }
        // A printer of the same name whose address or roll differs, e.g. the same serial port at
        // another baud rate, is deleted and recreated below.
        if (uri == papplPrinterGetDeviceURI(printer) &&
            std::strcmp(driver, papplPrinterGetDriverName(printer)) == 0) {
            // The existing printer is kept as it is, with its jobs and settings.
            return;
        }
        papplPrinterDelete(printer);
    }
    pappl_printer_t* printer =
        papplPrinterCreate(system, 0, served.name.c_str(), driver, nullptr, uri.c_str());
    if (printer == nullptr) {
        throw PrinterError::commandFailed(Wording(cannotAddPrinter, {served.name, log.string()}));
    }
    // An ID of 0 means no default yet, so the first printer added becomes the default.
    if (papplSystemGetDefaultPrinterID(system) == 0) {
        papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
    }
}

/// The host part of the addresses printed at start.
std::string shownHost(pappl_system_t* system, const ServeSettings& settings) {
    // "*" means every address, which names no single host to show, so the system's host name is
    // shown instead.
    if (settings.listenHost != "*") {
        return settings.listenHost;
    }
    char name[256];
    // Falls back to "localhost" when PAPPL gives no host name.
    return papplSystemGetHostName(system, name, sizeof name) != nullptr ? name : "localhost";
}

/// Deletes the system however run() ends.
struct SystemDeleter {
    void operator()(pappl_system_t* system) const { papplSystemDelete(system); }
};

} // namespace

int run(const std::map<std::string, std::string>& options, std::ostream& out) {
    const ServeSettings settings = ServeSettings::fromOptions(options);
    makeStateFolder(settings.stateDirectory);
    const std::filesystem::path spool = settings.stateDirectory / "spool";
    const std::filesystem::path log = settings.stateDirectory / "serve.log";
    // Static so the buffer handed to the save callback below stays valid as long as the system
    // exists.
    static std::string stateFile;
    stateFile = (settings.stateDirectory / "printers.state").string();

    // Before PAPPL looks at devices: then the channels are its only ones.
    static SystemChannels channels;
    // `channels` is static because registerSchemes requires it to outlive every device.
    ChannelDevices::registerSchemes(channels);

    // Static because PAPPL keeps this pointer as data for printerCreated and the driver setup.
    static Context context;
    context.announce = settings.announce;
    // The DNS-SD subtypes are passed only when announcing; when not, the argument is null.
    const std::unique_ptr<pappl_system_t, SystemDeleter> owned(papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_NO_TLS,
        systemName, settings.listenPort, settings.announce ? "_print,_universal" : nullptr,
        spool.c_str(), log.c_str(), PAPPL_LOGLEVEL_INFO, nullptr, false));
    pappl_system_t* system = owned.get();
    if (system == nullptr) {
        throw PrinterError::commandFailed(Wording(cannotStart, {settings.stateDirectory.string()}));
    }
    // "*" becomes a null host, so PAPPL chooses the addresses itself.
    const char* host = settings.listenHost == "*" ? nullptr : settings.listenHost.c_str();
    if (!papplSystemAddListeners(system, host)) {
        throw PrinterError::commandFailed(
            Wording(cannotListen, {listenText(settings.listenHost, settings.listenPort)}));
    }

    const std::span<pappl_pr_driver_t> drivers = ReceiptDriver::drivers();
    papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(), nullptr,
                                 printerCreated, ReceiptDriver::setUp, &context);
    papplSystemSetMIMECallback(system, ReceiptDriver::typeOf, nullptr);
    // Passes a pointer to stateFile's own buffer, which is why stateFile is static.
    papplSystemSetSaveCallback(system, saveState, stateFile.data());
    pappl_version_t version{};
    papplCopyString(version.name, "qz-printer", sizeof version.name);
    papplCopyString(version.sversion, QZ_PRINTER_VERSION, sizeof version.sversion);
    papplSystemSetVersions(system, 1, &version);
    // PAPPL's pages need a footer (without one they read a null string).
    papplSystemSetFooterHTML(system, "qz-printer " QZ_PRINTER_VERSION);

    // When no saved state loads, e.g. on the first run, the system still gets its DNS-SD name.
    if (!papplSystemLoadState(system, stateFile.c_str())) {
        papplSystemSetDNSSDName(system, systemName);
    }
    // Clears the DNS-SD names of the system and of every printer loaded from the state.
    if (!settings.announce) {
        papplSystemSetDNSSDName(system, nullptr);
        for (pappl_printer_t* printer : printersOf(system)) {
            papplPrinterSetDNSSDName(printer, nullptr);
        }
    }
    if (settings.printer) {
        addServedPrinter(system, *settings.printer, log);
    }
    // PAPPL counts changes only once it runs: what was set up here is saved now.
    papplSystemSaveState(system, stateFile.c_str());

    // The port is PAPPL's actual port and the host comes from shownHost.
    const std::string address = listenText(
        shownHost(system, settings), static_cast<std::uint16_t>(papplSystemGetHostPort(system)));
    out << "打印服务网页：http://" << address << "/\n";
    for (pappl_printer_t* printer : printersOf(system)) {
        char path[256];
        // Each printer's path is appended after "/ipp/print" in the address shown for it.
        papplPrinterGetPath(printer, nullptr, path, sizeof path);
        out << "打印机 " << papplPrinterGetName(printer) << "：ipp://" << address << "/ipp/print"
            << path << "（" << papplPrinterGetDeviceURI(printer) << "）\n";
    }
    out << "日志：" << log.string() << '\n';
    out.flush();

    // Blocks until PAPPL stops running; `owned` then deletes the system as run returns.
    papplSystemRun(system);
    return 0;
}

} // namespace PrinterApplication
