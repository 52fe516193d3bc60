#pragma once

#include "Bytes.h"
#include "Dithering.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

class USBPlatform;

/// A picture opened for a raster job: its header has been read, its rows are decoded only when
/// the job is built.
class PictureFile {
public:
    virtual ~PictureFile() = default;
    /// The raster job at most `maxWidth` dots wide; throws PrinterError.
    virtual Bytes rasterJob(std::int64_t maxWidth, DitherMethod dither) = 0;
};

/// The program's parts that bring large libraries with them (the window, USB and HID access,
/// picture decoding, the system print service, the preview, the Unicode tables) live in modules
/// beside the program and are loaded the first time something needs them, so a text job starts
/// like a small C program. A module stays loaded until the process ends.
namespace RuntimeModules {

/// Where a module of this name is: under lib/qz-printer of the installation prefix (or of the
/// build tree), found from the running program's own path, never from the environment.
std::filesystem::path path(const std::string& fileName);

/// The address of `symbol` in the module, which is loaded on first use. Throws PrinterError
/// (commandFailed) naming the module when it is missing or incomplete.
void* symbol(const std::string& fileName, const char* symbol);

/// One function a module exports: the module's file name, the symbol and the function's type.
template <typename Function> struct Entry {
    const char* fileName;
    const char* symbol;

    Function* operator()() const {
        return reinterpret_cast<Function*>(RuntimeModules::symbol(fileName, symbol));
    }
};

/// The machine's USB and HID access (libusb and hidapi): systemUSBPlatform() in USBDevices.h.
using USBPlatformFunction = USBPlatform*();
/// A picture file (`bytes` null) or picture bytes the caller keeps alive, `name` being the path
/// or the name messages use.
using OpenPictureFunction = std::unique_ptr<PictureFile>(
    const std::string& name, const std::span<const std::uint8_t>* bytes);
using SystemPrintFunction = void(const std::string& text, const std::string& printerName);
using CompositionFunction = std::string(const std::string& text);

inline constexpr Entry<USBPlatformFunction> usbEntry{"qz-printer-usb.so", "qzUSBPlatform"};
inline constexpr Entry<OpenPictureFunction> pictureEntry{"qz-printer-picture.so", "qzOpenPicture"};
inline constexpr Entry<SystemPrintFunction> systemPrintEntry{"qz-printer-system-print.so",
                                                             "qzSystemPrint"};
inline constexpr Entry<CompositionFunction> unicodeEntry{"qz-printer-unicode.so",
                                                         "qzCanonicalComposition"};

/// A picture file opened by the picture decoders. Throws PrinterError: "无法打开图片：" + path
/// when it cannot be read or is no picture, "图片数据已损坏：" + path, "图片太大（W x H）：" +
/// path.
std::unique_ptr<PictureFile> openPicture(const std::string& path);
/// The same for bytes in memory, which the caller keeps alive; `name` stands in for the path.
std::unique_ptr<PictureFile> openPicture(std::span<const std::uint8_t> bytes,
                                         const std::string& name);

/// SystemDocumentPrinter::print, through the print service module.
void systemPrint(const std::string& text, const std::string& printerName);

/// The text in Unicode canonical composition (NFC).
std::string canonicalComposition(const std::string& text);

} // namespace RuntimeModules
