#pragma once

#include "AppEnvironment.h"
#include "ChannelDescription.h"
#include "ChannelSession.h"
#include "SystemPrinter.h"
#include "USBDeviceInfo.h"
#include "WorkQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

#include <memory>
#include <vector>

class InterfaceLanguage;
class RunLog;

/// The window's printer channel: its kind, the devices of every kind and the one chosen of each,
/// and the channel open to it. Listing devices and opening or closing the channel run off the
/// window's thread; `refreshing` and `connecting` say when they are under way.
class Connection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model keeps the connection")
    Q_PROPERTY(TransportKind kind READ kind WRITE setKind NOTIFY kindChanged)
    /// The kinds in the picker's order: {kind, name}, the name in the window's language.
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY kindNamesChanged)
    Q_PROPERTY(QStringList serialPorts READ serialPorts NOTIFY listsChanged)
    /// {id, displayName} per USB printer.
    Q_PROPERTY(QVariantList usbDevices READ usbDevices NOTIFY listsChanged)
    /// {name, isEnabled, isDefault, label} per CUPS queue.
    Q_PROPERTY(QVariantList printers READ printers NOTIFY listsChanged)
    Q_PROPERTY(QString selectedSerialPort READ selectedSerialPort WRITE setSelectedSerialPort NOTIFY
                   selectedSerialPortChanged)
    Q_PROPERTY(QString selectedUSBDevice READ selectedUSBDevice WRITE setSelectedUSBDevice NOTIFY
                   selectedUSBDeviceChanged)
    Q_PROPERTY(QString selectedPrinter READ selectedPrinter WRITE setSelectedPrinter NOTIFY
                   selectedPrinterChanged)
    /// The network printer as typed: host, host:port or [IPv6]:port.
    Q_PROPERTY(QString networkHost READ networkHost WRITE setNetworkHost NOTIFY networkHostChanged)
    /// The serial line's rate as typed; the settings panel's baud rate is the same field.
    Q_PROPERTY(QString baudRate READ baudRate WRITE setBaudRate NOTIFY baudRateChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    /// The channel kinds in the order of the window's picker.
    enum class TransportKind { Serial, USB, CUPS, Network };
    Q_ENUM(TransportKind)

    /// Reads the channel last connected (its address) from the settings: it becomes the kind and
    /// selection. Lists nothing and opens nothing.
    Connection(AppEnvironment& environment, InterfaceLanguage& language, RunLog& log,
               QObject* parent = nullptr);
    ~Connection() override;

    TransportKind kind() const { return kind_; }
    /// A change disconnects; every selection keeps its value.
    void setKind(TransportKind kind);
    QVariantList kinds() const;
    /// The name the picker shows for a kind, in the window's language.
    QString kindName(TransportKind kind) const;
    QStringList serialPorts() const { return serialPorts_; }
    QVariantList usbDevices() const;
    QVariantList printers() const;
    const std::vector<SystemPrinter>& printerList() const { return printers_; }
    QString selectedSerialPort() const { return selectedSerialPort_; }
    QString selectedUSBDevice() const { return selectedUSBDevice_; }
    QString selectedPrinter() const { return selectedPrinter_; }
    QString networkHost() const { return networkHost_; }
    QString baudRate() const { return baudRate_; }
    // A new choice for the open channel's kind closes that channel and says so; the next action
    // opens the chosen one.
    void setSelectedSerialPort(const QString& value);
    void setSelectedUSBDevice(const QString& value);
    void setSelectedPrinter(const QString& value);
    void setNetworkHost(const QString& value);
    void setBaudRate(const QString& value);
    bool isConnected() const { return session_->isOpen(); }
    bool connecting() const { return session_->state() == ChannelSession::State::opening; }
    bool refreshing() const { return refreshing_; }

    /// Lists the serial ports, USB printers and CUPS queues anew off the window's thread, then
    /// repairs the selections. A refresh asked for while one runs runs once more after it.
    Q_INVOKABLE void refresh();
    /// Closes any open channel, then opens the one the selections describe. A choice that names
    /// no channel is an error line at once; the channel opens off the window's thread and says
    /// "Connected" (or its error) when it is open.
    Q_INVOKABLE void connect();
    /// Closes the open channel (stopping a job being written first). Logs nothing.
    Q_INVOKABLE void disconnect();
    /// Logs what the open serial channel has to say; notConnected for any other channel.
    Q_INVOKABLE void readReply();

    /// Runs `action` once the device lists have been read for the first time: at once when they
    /// have been, else when the first refresh ends (a click before the lists are there acts on
    /// them, not on empty ones).
    void afterFirstListing(std::function<void()> action);
    /// Opens the chosen channel unless one is open or opening; false (after an error line) when
    /// the choice names no channel.
    bool ensureOpen();
    ChannelSession& session() { return *session_; }
    /// Waits until listing and the channel's worker have nothing left to do; for tests.
    void waitUntilIdle();
    /// The channel the selections describe; throws the selection's PrinterError.
    ChannelDescription chosenChannel() const;

Q_SIGNALS:
    void kindChanged();
    void kindNamesChanged();
    void listsChanged();
    void selectedSerialPortChanged();
    void selectedUSBDeviceChanged();
    void selectedPrinterChanged();
    void networkHostChanged();
    void baudRateChanged();
    void stateChanged();
    void refreshingChanged();

private:
    struct Listing;

    void restore(const std::string& address);
    void open(const ChannelDescription& description);
    void finishRefresh(const Listing& listing);
    /// Closes the open channel of `kind` because its choice changed, and says so.
    void choiceChanged(TransportKind kind);
    void logReceived(const Bytes& bytes);

    AppEnvironment& environment_;
    InterfaceLanguage& language_;
    RunLog& log_;
    std::unique_ptr<ChannelSession> session_;
    std::shared_ptr<WorkQueue> listingQueue_ = WorkQueue::create();
    TransportKind kind_ = TransportKind::CUPS;
    QStringList serialPorts_;
    std::vector<USBDeviceInfo> usbDevices_;
    std::vector<SystemPrinter> printers_;
    QString selectedSerialPort_;
    QString selectedUSBDevice_;
    QString selectedPrinter_;
    QString networkHost_;
    QString baudRate_ = QStringLiteral("115200");
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    bool listed_ = false;
    std::vector<std::function<void()>> waitingForListing_;
};
