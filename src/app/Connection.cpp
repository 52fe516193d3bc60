/*
 * Keeps the printer channel the window uses: its kind, one selection per kind, the device lists,
 * and a ChannelSession that does the opening and closing. The constructor reads the last connected
 * address from the settings and turns it back into a kind and a selection. refresh() reads the
 * device lists on a worker, and finishRefresh() then applies them on the window's thread, repairs
 * the selections and runs any actions waiting for the first listing. connect() turns the
 * selections into a ChannelDescription through chosenChannel() and hands it to the session. Only a
 * successful open writes the address back to the settings. Changing the kind, or the selection of
 * the kind in use, closes the open channel.
 */
#include "Connection.h"

#include "ChannelAddress.h"
#include "DataUtils.h"
#include "DeviceCatalogue.h"
#include "InterfaceLanguage.h"
#include "OwnerThread.h"
#include "PrinterError.h"
#include "ReceiveDelivery.h"
#include "RunLog.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

/// The channel last connected, as its address (ChannelAddress), chosen again at the next start.
const QString channelKey = QStringLiteral("channelAddress");

// QString::fromStdString reads the bytes as UTF-8, which is how device names, ids and addresses
// arrive here.
QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

/// Sets a field and tells the window, only when it changed.
template <typename Signal>
bool assign(Connection* model, QString& field, const QString& value, Signal changed) {
    // The comparison comes first so the signal fires only on a real change; the setters use the
    // returned bool to close the channel only when a selection actually moved.
    if (field == value) {
        return false;
    }
    field = value;
    Q_EMIT(model->*changed)();
    return true;
}

} // namespace

/// What one refresh found, handed from the listing worker to the window's thread.
struct Connection::Listing {
    std::vector<std::string> serialPorts;
    std::vector<USBDeviceInfo> usbDevices;
    std::vector<SystemPrinter> printers;
    // Kept apart from `failure` so that a failed printer query still lets the serial and USB lists
    // be applied.
    std::exception_ptr printersFailure;
    std::exception_ptr failure; ///< anything else that went wrong
};

// The session gets this object as its parent. restore() runs before anything is bound to the
// properties, so it writes the fields directly and emits nothing.
Connection::Connection(AppEnvironment& environment, InterfaceLanguage& language, RunLog& log,
                       QObject* parent)
    : QObject(parent), environment_(environment), language_(language), log_(log),
      session_(std::make_unique<ChannelSession>(this)) {
    // With no saved address, the defaults from the header stay: the CUPS kind and a baud rate of
    // 115200.
    if (const std::optional<QString> address = environment_.settings->text(channelKey)) {
        restore(address->toStdString());
    }
    // kinds() builds its names on every read, so re-emitting its notify signal is enough to
    // relabel the picker.
    QObject::connect(&language_, &InterfaceLanguage::changed, this, &Connection::kindNamesChanged);
}

Connection::~Connection() = default;

void Connection::restore(const std::string& text) {
    std::optional<ChannelAddress> address;
    try {
        // Any address that does not parse leaves every field at its default.
        address = ChannelAddress::parse(text);
    } catch (const PrinterError&) {
        return; // not an address (any more): the choices start as they always did
    }
    // Each branch sets the kind and that kind's selection only; the other selections keep their
    // defaults, and no signal is emitted.
    struct Restorer {
        Connection& model;
        void operator()(const SerialChannel& port) const {
            model.kind_ = TransportKind::Serial;
            model.selectedSerialPort_ = fromUtf8(port.path);
            // For example, a saved rate of 9600 becomes the text "9600" in the baud rate field.
            model.baudRate_ = QString::number(port.baudRate);
        }
        void operator()(const USBAddress& usb) const {
            model.kind_ = TransportKind::USB;
            // A USBDeviceInfo is built only to produce the same id() string the listed devices
            // give, with a missing location taken as 0. That lets the restored selection match a
            // device once a refresh lists it.
            model.selectedUSBDevice_ = fromUtf8(
                USBDeviceInfo{usb.vendorID, usb.productID, {}, usb.locationID.value_or(0), usb.kind}
                    .id());
        }
        void operator()(const NetworkAddress& printer) const {
            model.kind_ = TransportKind::Network;
            model.networkHost_ = fromUtf8(printer.displayName());
        }
        void operator()(const ChannelAddress::Queue& queue) const {
            model.kind_ = TransportKind::CUPS;
            model.selectedPrinter_ = fromUtf8(queue.name);
        }
    };
    // `address` is always set here, because a failed parse returned above.
    std::visit(Restorer{*this}, address->target);
}

// Kinds and lists.

void Connection::setKind(TransportKind kind) {
    // Choosing the current kind again leaves the open channel alone.
    if (kind == kind_) {
        return;
    }
    // Whoever changes the kind, the open channel belongs to the old one.
    disconnect();
    kind_ = kind;
    Q_EMIT kindChanged();
}

QString Connection::kindName(TransportKind kind) const {
    switch (kind) {
    case TransportKind::Serial:
        return language_.text(L10nKey::serialPort);
    case TransportKind::USB:
        // This name is not translated.
        return QStringLiteral("USB");
    case TransportKind::CUPS:
        return language_.text(L10nKey::transportCUPS);
    case TransportKind::Network:
        return language_.text(L10nKey::transportNetwork);
    }
    // Reached only by a value outside the four enumerators.
    return {};
}

QVariantList Connection::kinds() const {
    QVariantList rows;
    for (TransportKind kind :
         {TransportKind::Serial, TransportKind::USB, TransportKind::CUPS, TransportKind::Network}) {
        // The loop order is the picker's order and matches the enum's order.
        rows.append(QVariantMap{{"kind", QVariant::fromValue(kind)}, {"name", kindName(kind)}});
    }
    return rows;
}

QVariantList Connection::usbDevices() const {
    QVariantList rows;
    for (const USBDeviceInfo& device : usbDevices_) {
        rows.append(QVariantMap{
            {"id", fromUtf8(device.id())},
            {"displayName", fromUtf8(device.displayWording().in(language_.resolved()))}});
    }
    return rows;
}

QVariantList Connection::printers() const {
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

// Choices.

void Connection::choiceChanged(TransportKind kind) {
    // Only a change to the selection of the kind in use, and only while the session is not closed,
    // closes anything.
    if (kind != kind_ || session_->state() == ChannelSession::State::closed) {
        return;
    }
    // The name is read while the session is still open, so the log line names the channel being
    // closed.
    const QString name = fromUtf8(session_->displayName().in(language_.resolved()));
    disconnect();
    // An empty name closes the channel without writing a log line.
    if (!name.isEmpty()) {
        log_.append(language_.format(L10nKey::logDisconnectedFormat, {name}));
    }
}

void Connection::setSelectedSerialPort(const QString& value) {
    if (assign(this, selectedSerialPort_, value, &Connection::selectedSerialPortChanged)) {
        choiceChanged(TransportKind::Serial);
    }
}

void Connection::setSelectedUSBDevice(const QString& value) {
    if (assign(this, selectedUSBDevice_, value, &Connection::selectedUSBDeviceChanged)) {
        choiceChanged(TransportKind::USB);
    }
}

void Connection::setSelectedPrinter(const QString& value) {
    if (assign(this, selectedPrinter_, value, &Connection::selectedPrinterChanged)) {
        choiceChanged(TransportKind::CUPS);
    }
}

void Connection::setNetworkHost(const QString& value) {
    if (assign(this, networkHost_, value, &Connection::networkHostChanged)) {
        choiceChanged(TransportKind::Network);
    }
}

void Connection::setBaudRate(const QString& value) {
    // Unlike the other setters, a new rate never closes the open channel; it applies at the next
    // connect.
    assign(this, baudRate_, value, &Connection::baudRateChanged);
}

// Refresh.

void Connection::refresh() {
    // Calls made during a run collapse into a single extra run. Three calls while one refresh is
    // running still give exactly one more refresh.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    Q_EMIT refreshingChanged();
    // The worker lambda captures its own copy of `channels`, and an OwnerThread so it can post the
    // result back. Because of that, the members are read and written only in finishRefresh(), on
    // the window's thread.
    listingQueue_->post(
        [channels = environment_.channels, owner = OwnerThread(this), this]() mutable {
            auto listing = std::make_shared<Listing>();
            try {
                listing->serialPorts = channels.serialPorts();
                listing->usbDevices = DeviceCatalogue::usbDevices(channels);
                // The inner try keeps a printer failure from discarding serial ports and USB
                // devices that were already read. A serial or USB failure skips the printer query
                // entirely.
                try {
                    listing->printers = channels.printers();
                } catch (...) {
                    listing->printersFailure = std::current_exception();
                }
            } catch (...) {
                listing->failure = std::current_exception();
            }
            // The listing travels in a shared_ptr so the closure posted back to the owner can hold
            // it.
            owner.post([this, listing] { finishRefresh(*listing); });
        });
}

void Connection::finishRefresh(const Listing& listing) {
    // On a general failure the old lists and selections stay as they were. Only the error is
    // logged, and the refresh still finishes below.
    if (listing.failure) {
        log_.appendError(language_, listing.failure);
    } else {
        serialPorts_.clear();
        for (const std::string& port : listing.serialPorts) {
            serialPorts_.append(fromUtf8(port));
        }
        usbDevices_ = listing.usbDevices;
        // After a printer failure this empties the printer list, but the branch below then leaves
        // selectedPrinter untouched.
        printers_ = listing.printers;
        Q_EMIT listsChanged();

        // A selection still present stays; the others are repaired without touching the open
        // channel, which stays open even when its device has gone from the lists.
        if (!listing.printersFailure) {
            const std::string selected = selectedPrinter_.toStdString();
            const auto named = [&](const SystemPrinter& p) { return p.name == selected; };
            // A queue that is gone is replaced by the default queue, else by the first queue, else
            // by nothing. For example, with queues A and B (B the default) and "C" selected, the
            // selection becomes "B".
            if (std::none_of(printers_.begin(), printers_.end(), named)) {
                const auto fallback =
                    std::find_if(printers_.begin(), printers_.end(),
                                 [](const SystemPrinter& p) { return p.isDefault; });
                assign(this, selectedPrinter_,
                       fallback != printers_.end() ? fromUtf8(fallback->name)
                       : printers_.empty()         ? QString()
                                                   : fromUtf8(printers_.front().name),
                       &Connection::selectedPrinterChanged);
            }
            // The "refreshed" success line is written only when the printers were listed too.
            log_.append(language_.text(L10nKey::logDevicesRefreshed), RunLog::Outcome::Success);
        } else {
            log_.appendError(language_, listing.printersFailure);
        }
        // A serial port that has vanished falls back to the first port listed, or to empty.
        if (!serialPorts_.contains(selectedSerialPort_)) {
            assign(this, selectedSerialPort_,
                   serialPorts_.isEmpty() ? QString() : serialPorts_.front(),
                   &Connection::selectedSerialPortChanged);
        }
        const std::string device = selectedUSBDevice_.toStdString();
        if (std::none_of(usbDevices_.begin(), usbDevices_.end(),
                         [&](const USBDeviceInfo& info) { return info.id() == device; })) {
            assign(this, selectedUSBDevice_,
                   usbDevices_.empty() ? QString() : fromUtf8(usbDevices_.front().id()),
                   &Connection::selectedUSBDeviceChanged);
        }
    }
    // `refreshing_` is cleared and `listed_` set before the waiting actions run, so an action that
    // calls afterFirstListing() runs at once instead of queueing again.
    refreshing_ = false;
    Q_EMIT refreshingChanged();
    // This is set even after a failed listing, so the waiting actions are never held back twice.
    listed_ = true;
    // std::exchange empties the queue before any action runs, so each action runs exactly once.
    for (const auto& action : std::exchange(waitingForListing_, {})) {
        action();
    }
    if (std::exchange(refreshAgain_, false)) {
        refresh();
    }
}

void Connection::afterFirstListing(std::function<void()> action) {
    // An action waits only while a refresh is running and no listing has ever finished. Before the
    // first refresh starts, it runs at once.
    if (listed_ || !refreshing_) {
        action();
    } else {
        waitingForListing_.push_back(std::move(action));
    }
}

// The channel.

ChannelDescription Connection::chosenChannel() const {
    switch (kind_) {
    case TransportKind::Serial: {
        // Any whole number passes; the channel decides which rates it takes.
        const std::optional<std::int64_t> rate = DataUtils::wholeNumber(baudRate_.toStdString());
        if (selectedSerialPort_.isEmpty() || !rate) {
            throw PrinterError::invalidArgument(
                language_.text(L10nKey::errSelectSerialAndBaud).toStdString());
        }
        return SerialChannel{selectedSerialPort_.toStdString(), *rate};
    }
    case TransportKind::USB: {
        const std::string selected = selectedUSBDevice_.toStdString();
        const auto device =
            std::find_if(usbDevices_.begin(), usbDevices_.end(),
                         [&](const USBDeviceInfo& info) { return info.id() == selected; });
        // The full USBDeviceInfo has to be in the current list. Before the first refresh the list
        // is empty, so even a restored USB selection fails here; this is what afterFirstListing()
        // waits for.
        if (device == usbDevices_.end()) {
            throw PrinterError::deviceNotFound(language_.text(L10nKey::errSelectUSB).toStdString());
        }
        return USBChannel{*device};
    }
    case TransportKind::CUPS:
        // The queue name is not checked against the listed printers.
        if (selectedPrinter_.isEmpty()) {
            throw PrinterError::deviceNotFound(
                language_.text(L10nKey::errSelectCUPS).toStdString());
        }
        return CUPSChannel{selectedPrinter_.toStdString()};
    case TransportKind::Network:
        // Whatever NetworkChannel::parse throws reaches the caller; connect() logs it.
        return NetworkChannel::parse(networkHost_.trimmed().toStdString());
    }
    throw PrinterError::invalidArgument("unknown channel kind");
}

// The old channel is closed before the new choice is checked, so a choice that names no channel
// leaves nothing open.
void Connection::connect() {
    disconnect();
    std::optional<ChannelDescription> description;
    try {
        description = chosenChannel();
    } catch (const std::exception& error) {
        log_.appendError(language_, error);
        return;
    }
    open(*description);
}

// A channel that is still opening counts as open. False means connect() logged an error, or the
// session ended up closed at once.
bool Connection::ensureOpen() {
    if (session_->state() != ChannelSession::State::closed) {
        return true;
    }
    connect();
    return session_->state() != ChannelSession::State::closed;
}

void Connection::open(const ChannelDescription& description) {
    // Received bytes are delivered on this object's thread through deliverOn. The address is
    // worked out now, so the address saved is the one that was opened, even if the selections
    // change while it is opening.
    session_->open(
        description, environment_.channels,
        deliverOn(this, [this](const Bytes& bytes) { logReceived(bytes); }),
        [this, address = ChannelAddress::of(description).text()](std::exception_ptr failure) {
            Q_EMIT stateChanged();
            if (failure) {
                log_.appendError(language_, failure);
                return;
            }
            log_.append(language_.format(L10nKey::logConnectedFormat,
                                         {session_->displayName().in(language_.resolved())}),
                        RunLog::Outcome::Success);
            // This is the address the constructor reads back at the next start.
            environment_.settings->setValue(channelKey, fromUtf8(address));
        });
    // Emitted straight after the request, so `connecting` updates before the open finishes.
    Q_EMIT stateChanged();
}

void Connection::disconnect() {
    // Closing a closed channel emits nothing.
    if (session_->state() == ChannelSession::State::closed) {
        return;
    }
    session_->close();
    Q_EMIT stateChanged();
}

void Connection::readReply() {
    session_->readSerialReply([this](std::exception_ptr failure, const Bytes& reply) {
        if (failure) {
            log_.appendError(language_, failure);
            return;
        }
        // An empty reply gets its own "no data" line; anything else is logged as hex.
        log_.append(reply.empty() ? language_.text(L10nKey::logSerialNoData)
                                  : language_.format(L10nKey::logReceivedFormat,
                                                     {DataUtils::hexString(reply)}));
    });
}

void Connection::logReceived(const Bytes& bytes) {
    log_.append(language_.format(L10nKey::logReceivedFormat, {DataUtils::hexString(bytes)}));
}

void Connection::waitUntilIdle() {
    // The listing queue is drained first, then the session's worker.
    listingQueue_->waitUntilIdle();
    session_->waitUntilIdle();
}
