/*
 * Maps each button's label key to what it does, in one table built on the first call and kept for
 * the process. A button that builds a job is wrapped in buildAndSend: the job is built from the
 * model's current fields when the button is pressed, and a build that throws is reported instead
 * of sent. Fixed commands from ControlCommands are added after the named entries and send their
 * constant bytes. Buttons that open files, pick images or ask the printer call the model and leave
 * reporting to it. run looks the key up and runs the entry at once, on the caller's thread.
 */
#include "PanelActions.h"

#include "AppModel.h"
#include "DataUtils.h"
#include "NormalPrint.h"
#include "PrintJobs.h"
#include "PrinterSettingsCommands.h"

#include <functional>
#include <map>
#include <string>

namespace PanelActions {
namespace {

using Builder = std::function<Bytes(AppModel&)>;
using Operation = std::function<void(AppModel&)>;

std::string utf8(const QString& text) {
    return text.toStdString();
}

/// Builds, then sends; a build failure goes to the log instead.
Operation buildAndSend(Builder build) {
    // The closure owns the builder. Only std::exception is caught, so a build that throws anything
    // else is neither reported nor stopped here. The send happens only after a build that
    // returned.
    return [build = std::move(build)](AppModel& model) {
        Bytes bytes;
        try {
            bytes = build(model);
        } catch (const std::exception& error) {
            model.report(error);
            return;
        }
        model.send(bytes);
    };
}

Operation textJob(PrintJobs::TextJobKind kind) {
    return buildAndSend(
        [kind](AppModel& model) { return PrintJobs::textJob(kind, utf8(model.form().text())); });
}

constexpr Phrase densityName{"浓度", "Density"};
constexpr Phrase speedName{"速度", "Speed"};
constexpr Phrase baudRateName{"波特率", "Baud rate"};

/// A setting typed as a whole number, read when the button is pressed.
Operation numericSetting(std::function<QString(AppModel&)> field, const Phrase& name,
                         Bytes (*builder)(std::int64_t)) {
    // `name` is kept by reference. That holds because every caller passes one of the
    // namespace-scope Phrases above, which outlive the static table. The field is read at the
    // press, not when the table is built, and its text is turned into a number with the setting's
    // name passed along. A value that cannot be read throws into buildAndSend and is reported.
    return buildAndSend([field = std::move(field), &name, builder](AppModel& model) {
        return builder(AppModel::numericValue(field(model), Wording(name)));
    });
}

const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = [] {
        std::map<std::string, Operation, std::less<>> result{
            {"fullReceipt", textJob(PrintJobs::TextJobKind::receipt)},
            {"textOnly", textJob(PrintJobs::TextJobKind::plainText)},
            {"barcode", buildAndSend([](AppModel&) {
                 // A fixed sample barcode with constant parameters. Unlike the QR entry, it does
                 // not read the form.
                 return NormalPrint::printBarcode(PrinterPresets::sampleBarcode, 3, 100, 5, 2, 2);
             })},
            {"qrCode", buildAndSend([](AppModel& model) {
                 return NormalPrint::printQR(utf8(model.form().text()), 6, 2, 2);
             })},
            {"label", textJob(PrintJobs::TextJobKind::label)},
            {"cpclLabel", textJob(PrintJobs::TextJobKind::cpcl)},
            {"image", [](AppModel& model) { model.chooseAndPrintImage(); }},
            {"systemDriverPrint", [](AppModel& model) { model.printSystemDocument(); }},
            {"printerStatus", [](AppModel& model) { model.printerStatus(); }},
            {"setDensity", numericSetting([](AppModel& m) { return m.form().density(); },
                                          densityName, &PrinterSettingsCommands::density)},
            {"setSpeed", numericSetting([](AppModel& m) { return m.form().speed(); }, speedName,
                                        &PrinterSettingsCommands::speed)},
            {"setBaudRate", numericSetting([](AppModel& m) { return m.connection().baudRate(); },
                                           baudRateName, &PrinterSettingsCommands::baudRate)},
            {"setPrinterName", buildAndSend([](AppModel& model) {
                 return PrinterSettingsCommands::printerName(utf8(model.form().printerName()));
             })},
            {"send", buildAndSend([](AppModel& model) {
                 return DataUtils::hex(utf8(model.form().hexInput()));
             })},
            {"openDocument", [](AppModel& model) { model.document().open(); }},
            {"saveDocument", [](AppModel& model) { model.document().save(); }},
            {"saveDocumentAs", [](AppModel& model) { model.document().saveAs(); }},
            {"printDocument", [](AppModel& model) { model.printDocument(); }},
        };
        // Fixed commands skip building: their bytes are constants.
        for (const ControlCommands::Entry& entry : ControlCommands::all()) {
            // emplace leaves an existing key untouched. A fixed command whose key is already one
            // of the entries above would therefore not replace it. Each closure holds its own copy
            // of the command's bytes.
            result.emplace(entry.key,
                           [bytes = entry.bytes](AppModel& model) { model.send(bytes); });
        }
        return result;
    }();
    return table;
}

} // namespace

QStringList printKeys() {
    return {"fullReceipt", "textOnly", "barcode",          "qrCode",      "label",
            "cpclLabel",   "image",    "selfTest",         "paperStatus", "labelCalibration",
            "halfCut",     "fullCut",  "systemDriverPrint"};
}

QStringList settingsKeys() {
    return {"receiptMode",       "labelMode",        "receiptLabelMode",    "learningCalibration",
            "autoHalfCut",       "autoFullCut",      "disableAutoCut",      "feed5Lines",
            "disableAutoFeed",   "setUSBPrintPort",  "setUSBVirtualSerial", "enableSerialSave",
            "disableSerialSave", "enableSerialTemp", "disableSerialTemp"};
}

bool run(AppModel& model, std::string_view key) {
    const auto& table = operations();
    // The transparent comparator std::less<> lets the string_view be looked up directly, without
    // building a std::string for each press.
    const auto found = table.find(key);
    if (found == table.end()) {
        return false;
    }
    // Runs synchronously. Whatever the operation sends or reports happens before run returns true.
    found->second(model);
    return true;
}

} // namespace PanelActions
