#include "AppModel.h"

#include "ChannelAddress.h"
#include "ChannelSession.h"
#include "DataUtils.h"
#include "DeviceCatalogue.h"
#include "PanelActions.h"
#include "PrinterError.h"
#include "ReceiveDelivery.h"
#include "RunLog.h"

#include <algorithm>
#include <utility>

namespace {

const QString languageKey = QStringLiteral("appLanguage");
/// The channel last connected, as its address (ChannelAddress), chosen again at the next start.
const QString channelKey = QStringLiteral("channelAddress");

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

/// Sets a text field and tells the window, only when it changed.
template <typename Signal>
void assign(AppModel* model, QString& field, const QString& value, Signal changed) {
    if (field != value) {
        field = value;
        Q_EMIT(model->*changed)();
    }
}

} // namespace

AppModel::AppModel(AppEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment).completed()),
      log_(std::make_unique<RunLog>(environment_.clock)),
      session_(std::make_unique<ChannelSession>(this)) {
    // Creation reads the choice and writes nothing back: an unknown value means "system".
    const std::optional<QString> stored = environment_.settings->text(languageKey);
    if (stored) {
        appLanguage_ = appLanguageFromRawValue(stored->toStdString()).value_or(AppLanguage::system);
    }
    L10n::setCurrent(language());
    if (const std::optional<QString> address = environment_.settings->text(channelKey)) {
        restoreChannel(address->toStdString());
    }
}

AppModel::~AppModel() = default;

void AppModel::restoreChannel(const std::string& text) {
    std::optional<ChannelAddress> address;
    try {
        address = ChannelAddress::parse(text);
    } catch (const PrinterError&) {
        return; // not an address (any more): the choices start as they always did
    }
    struct Restorer {
        AppModel& model;
        void operator()(const SerialChannel& port) const {
            model.transportKind_ = TransportKind::serial;
            model.selectedSerialPort_ = fromUtf8(port.path);
            model.baudRate_ = QString::number(port.baudRate);
        }
        void operator()(const USBAddress& usb) const {
            model.transportKind_ = TransportKind::usb;
            model.selectedUSBDevice_ = fromUtf8(
                USBDeviceInfo{usb.vendorID, usb.productID, {}, usb.locationID.value_or(0), usb.kind}
                    .id());
        }
        void operator()(const NetworkAddress& printer) const {
            model.transportKind_ = TransportKind::network;
            model.networkHost_ = fromUtf8(printer.displayName());
        }
        void operator()(const ChannelAddress::Queue& queue) const {
            model.transportKind_ = TransportKind::cups;
            model.selectedPrinter_ = fromUtf8(queue.name);
        }
    };
    std::visit(Restorer{*this}, address->target);
}

// Language and texts.

ResolvedLanguage AppModel::language() const {
    return resolved(appLanguage_, environment_.preferredLanguages());
}

QString AppModel::textOf(L10nKey key) const {
    return L10n::text(key, language());
}

QString AppModel::appLanguageValue() const {
    return QString::fromLatin1(rawValue(appLanguage_));
}

void AppModel::setAppLanguageValue(const QString& value) {
    // The picker offers only the three rows; any other text is not a choice and changes nothing.
    if (const std::optional<AppLanguage> language = appLanguageFromRawValue(value.toStdString())) {
        setAppLanguage(*language);
    }
}

void AppModel::setAppLanguage(AppLanguage language) {
    environment_.settings->setValue(languageKey, QString::fromLatin1(rawValue(language)));
    L10n::setCurrent(resolved(language, environment_.preferredLanguages()));
    if (appLanguage_ != language) {
        appLanguage_ = language;
        Q_EMIT appLanguageChanged();
        Q_EMIT textsChanged();
        Q_EMIT transportKindsChanged();
    }
}

QVariantList AppModel::languages() const {
    QVariantList rows;
    for (AppLanguage language : allAppLanguages) {
        rows.append(QVariantMap{{"value", QString::fromLatin1(rawValue(language))},
                                {"label", pickerLabel(language)}});
    }
    return rows;
}

QVariantMap AppModel::texts() const {
    QVariantMap texts;
    const ResolvedLanguage current = language();
    for (int index = 0; index < l10nKeyCount; ++index) {
        const auto key = static_cast<L10nKey>(index);
        texts.insert(QString::fromLatin1(L10n::name(key)), L10n::text(key, current));
    }
    return texts;
}

QStringList AppModel::printActions() const {
    return PanelActions::printKeys();
}

QStringList AppModel::settingsActions() const {
    return PanelActions::settingsKeys();
}

QString AppModel::transportName(int kind) const {
    switch (static_cast<TransportKind>(kind)) {
    case TransportKind::serial:
        return textOf(L10nKey::serialPort);
    case TransportKind::usb:
        return QStringLiteral("USB");
    case TransportKind::cups:
        return textOf(L10nKey::transportCUPS);
    case TransportKind::network:
        return textOf(L10nKey::transportNetwork);
    }
    return {};
}

QVariantList AppModel::transportKinds() const {
    QVariantList kinds;
    for (TransportKind kind :
         {TransportKind::serial, TransportKind::usb, TransportKind::cups, TransportKind::network}) {
        const int value = static_cast<int>(kind);
        kinds.append(QVariantMap{{"kind", value}, {"name", transportName(value)}});
    }
    return kinds;
}

// Plain fields.

void AppModel::setTransportKind(int kind) {
    if (kind < static_cast<int>(TransportKind::serial) ||
        kind > static_cast<int>(TransportKind::network) || kind == transportKind()) {
        return;
    }
    transportKind_ = static_cast<TransportKind>(kind);
    Q_EMIT transportKindChanged();
}

void AppModel::setNetworkHost(const QString& value) {
    assign(this, networkHost_, value, &AppModel::networkHostChanged);
}

void AppModel::setSelectedSerialPort(const QString& value) {
    assign(this, selectedSerialPort_, value, &AppModel::selectedSerialPortChanged);
}
void AppModel::setSelectedUSBDevice(const QString& value) {
    assign(this, selectedUSBDevice_, value, &AppModel::selectedUSBDeviceChanged);
}
void AppModel::setSelectedPrinter(const QString& value) {
    assign(this, selectedPrinter_, value, &AppModel::selectedPrinterChanged);
}
void AppModel::setBaudRate(const QString& value) {
    assign(this, baudRate_, value, &AppModel::baudRateChanged);
}
void AppModel::setDensity(const QString& value) {
    assign(this, density_, value, &AppModel::densityChanged);
}
void AppModel::setSpeed(const QString& value) {
    assign(this, speed_, value, &AppModel::speedChanged);
}
QString AppModel::ditherMethod() const {
    return QString::fromLatin1(ditherMethodName(ditherMethod_));
}
void AppModel::setDitherMethod(const QString& word) {
    const std::optional<DitherMethod> method = ditherMethodNamed(word.toStdString());
    if (!method || *method == ditherMethod_) {
        return;
    }
    ditherMethod_ = *method;
    Q_EMIT ditherMethodChanged();
}
QVariantList AppModel::ditherMethods() const {
    static constexpr std::pair<DitherMethod, L10nKey> methods[] = {
        {DitherMethod::threshold, L10nKey::ditherThreshold},
        {DitherMethod::floydSteinberg, L10nKey::ditherFloydSteinberg},
        {DitherMethod::atkinson, L10nKey::ditherAtkinson},
    };
    QVariantList rows;
    for (const auto& [method, key] : methods) {
        rows.append(QVariantMap{{"value", QString::fromLatin1(ditherMethodName(method))},
                                {"label", textOf(key)}});
    }
    return rows;
}
void AppModel::setPrinterName(const QString& value) {
    assign(this, printerName_, value, &AppModel::printerNameChanged);
}
void AppModel::setText(const QString& value) {
    assign(this, text_, value, &AppModel::textChanged);
}
void AppModel::setHexInput(const QString& value) {
    assign(this, hexInput_, value, &AppModel::hexInputChanged);
}

QVariantList AppModel::usbDevices() const {
    QVariantList rows;
    for (const USBDeviceInfo& device : usbDevices_) {
        rows.append(QVariantMap{{"id", fromUtf8(device.id())},
                                {"displayName", fromUtf8(device.displayName())}});
    }
    return rows;
}

QVariantList AppModel::printers() const {
    QVariantList rows;
    for (const SystemPrinter& printer : printers_) {
        // The marks read the same in both languages.
        QString label = fromUtf8(printer.name);
        if (printer.isDefault) {
            label += QStringLiteral("（默认）");
        }
        if (!printer.isEnabled) {
            label += QStringLiteral("（已停用）");
        }
        rows.append(QVariantMap{{"name", fromUtf8(printer.name)},
                                {"isEnabled", printer.isEnabled},
                                {"isDefault", printer.isDefault},
                                {"label", label}});
    }
    return rows;
}

// The log.

QString AppModel::log() const {
    return log_->text();
}

void AppModel::setLog(const QString& value) {
    if (log_->text() != value) {
        log_->setText(value);
        Q_EMIT logChanged();
    }
}

void AppModel::appendLog(const QString& message) {
    log_->append(message);
    Q_EMIT logChanged();
}

void AppModel::report(const std::exception& error) {
    // A PrinterError's what() is its description, notConnected's in L10n::current.
    appendLog(L10n::format(L10nKey::logErrorFormat, language(), {error.what()}));
}

// Devices and the connection.

void AppModel::refresh() {
    // The listings report no errors of their own; anything else unexpected still ends as a log
    // line rather than in the window's event loop.
    try {
        refreshLists();
    } catch (const std::exception& error) {
        report(error);
    }
}

void AppModel::refreshLists() {
    serialPorts_.clear();
    for (const std::string& port : environment_.channels.serialPorts()) {
        serialPorts_.append(fromUtf8(port));
    }
    Q_EMIT serialPortsChanged();
    usbDevices_ = DeviceCatalogue::usbDevices(environment_.channels);
    Q_EMIT usbDevicesChanged();

    try {
        printers_ = environment_.channels.printers();
        Q_EMIT printersChanged();
        const std::string selected = selectedPrinter_.toStdString();
        const auto named = [&](const SystemPrinter& printer) { return printer.name == selected; };
        if (std::none_of(printers_.begin(), printers_.end(), named)) {
            const auto fallback = std::find_if(printers_.begin(), printers_.end(),
                                               [](const SystemPrinter& p) { return p.isDefault; });
            setSelectedPrinter(fallback != printers_.end() ? fromUtf8(fallback->name)
                               : printers_.empty()         ? QString()
                                                           : fromUtf8(printers_.front().name));
        }
        appendLog(textOf(L10nKey::logDevicesRefreshed));
    } catch (const std::exception& error) {
        printers_.clear();
        Q_EMIT printersChanged();
        report(error);
    }

    if (!serialPorts_.contains(selectedSerialPort_)) {
        setSelectedSerialPort(serialPorts_.isEmpty() ? QString() : serialPorts_.front());
    }
    const std::string selectedDevice = selectedUSBDevice_.toStdString();
    if (std::none_of(usbDevices_.begin(), usbDevices_.end(),
                     [&](const USBDeviceInfo& device) { return device.id() == selectedDevice; })) {
        setSelectedUSBDevice(usbDevices_.empty() ? QString() : fromUtf8(usbDevices_.front().id()));
    }
}

bool AppModel::isConnected() const {
    return session_->isOpen();
}

void AppModel::connect() {
    disconnect();
    try {
        openChannel();
    } catch (const std::exception& error) {
        report(error);
        return;
    }
    Q_EMIT isConnectedChanged();
    appendLog(L10n::format(L10nKey::logConnectedFormat, language(), {session_->displayName()}));
}

void AppModel::openChannel() {
    ChannelDescription description;
    switch (transportKind_) {
    case TransportKind::serial: {
        // Any whole number passes; the channel decides which rates it takes.
        const std::optional<std::int64_t> rate = wholeNumber(baudRate_);
        if (selectedSerialPort_.isEmpty() || !rate) {
            throw PrinterError::invalidArgument(
                textOf(L10nKey::errSelectSerialAndBaud).toStdString());
        }
        description = SerialChannel{selectedSerialPort_.toStdString(), *rate};
        break;
    }
    case TransportKind::usb: {
        const std::string selected = selectedUSBDevice_.toStdString();
        const auto device =
            std::find_if(usbDevices_.begin(), usbDevices_.end(),
                         [&](const USBDeviceInfo& info) { return info.id() == selected; });
        if (device == usbDevices_.end()) {
            throw PrinterError::deviceNotFound(textOf(L10nKey::errSelectUSB).toStdString());
        }
        description = USBChannel{*device};
        break;
    }
    case TransportKind::cups:
        if (selectedPrinter_.isEmpty()) {
            throw PrinterError::deviceNotFound(textOf(L10nKey::errSelectCUPS).toStdString());
        }
        description = CUPSChannel{selectedPrinter_.toStdString()};
        break;
    case TransportKind::network:
        description = NetworkChannel::parse(networkHost_.trimmed().toStdString());
        break;
    }
    session_->open(description, environment_.channels,
                   deliverOn(this, [this](const Bytes& bytes) { logReceived(bytes); }));
    environment_.settings->setValue(channelKey, fromUtf8(ChannelAddress::of(description).text()));
}

void AppModel::disconnect() {
    if (!session_->isOpen()) {
        return;
    }
    try {
        session_->close();
    } catch (const std::exception& error) {
        // Closing releases the device whatever happens; the model is disconnected either way.
        qWarning("closing the channel failed: %s", error.what());
    }
    Q_EMIT isConnectedChanged();
}

void AppModel::logReceived(const Bytes& bytes) {
    appendLog(L10n::format(L10nKey::logReceivedFormat, language(), {DataUtils::hexString(bytes)}));
}
