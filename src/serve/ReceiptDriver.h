#pragma once

#include <pappl/pappl.h>

#include <span>

/// The PAPPL driver of a receipt printer on this program's channels, one per roll width
/// (ReceiptRolls): what the printer says it can do over IPP, and the callbacks that print jobs
/// (ReceiptJob) and read the printer's state (PrinterReasons).
namespace ReceiptDriver {

/// The document format of raw jobs: ESC/POS bytes passed to the printer as they are. Jobs of
/// any format PAPPL does not recognise itself are taken as this.
inline constexpr const char* rawFormat = "application/vnd.escpos";

/// The drivers a printer can be added with.
std::span<pappl_pr_driver_t> drivers();

/// Fills a printer's driver data and attributes (PAPPL's driver callback).
bool setUp(pappl_system_t* system, const char* driverName, const char* deviceURI,
           const char* deviceID, pappl_pr_driver_data_t* data, ipp_t** attributes, void* context);

/// Whatever PAPPL cannot type is a raw job (PAPPL's MIME callback).
const char* typeOf(const unsigned char* header, size_t size, void* context);

} // namespace ReceiptDriver
