#pragma once

#include "AppEnvironment.h"
#include "Bytes.h"
#include "Dithering.h"
#include "Localization.h"
#include "SystemPrinter.h"
#include "USBDeviceInfo.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChannelSession;
class RunLog;

/// The state of the desktop window: channel kind and device, device lists, the values typed
/// into the window, the run log and the one open printer channel. The window binds to its
/// properties and calls its invokables; it never talks to a channel itself.
///
/// Everything runs on the thread that owns the model (the main thread), except the channel
/// write of a send, which runs on a worker thread and reports back here; replies a channel
/// reads on its own arrive here too, and are dropped once the model is gone.
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        int transportKind READ transportKind WRITE setTransportKind NOTIFY transportKindChanged)
    Q_PROPERTY(QVariantList transportKinds READ transportKinds NOTIFY transportKindsChanged)
    Q_PROPERTY(QStringList serialPorts READ serialPorts NOTIFY serialPortsChanged)
    Q_PROPERTY(QVariantList usbDevices READ usbDevices NOTIFY usbDevicesChanged)
    Q_PROPERTY(QVariantList printers READ printers NOTIFY printersChanged)
    Q_PROPERTY(QString selectedSerialPort READ selectedSerialPort WRITE setSelectedSerialPort NOTIFY
                   selectedSerialPortChanged)
    Q_PROPERTY(QString selectedUSBDevice READ selectedUSBDevice WRITE setSelectedUSBDevice NOTIFY
                   selectedUSBDeviceChanged)
    Q_PROPERTY(QString selectedPrinter READ selectedPrinter WRITE setSelectedPrinter NOTIFY
                   selectedPrinterChanged)
    Q_PROPERTY(QString networkHost READ networkHost WRITE setNetworkHost NOTIFY networkHostChanged)
    Q_PROPERTY(QString baudRate READ baudRate WRITE setBaudRate NOTIFY baudRateChanged)
    Q_PROPERTY(QString density READ density WRITE setDensity NOTIFY densityChanged)
    Q_PROPERTY(QString speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(QString printerName READ printerName WRITE setPrinterName NOTIFY printerNameChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString hexInput READ hexInput WRITE setHexInput NOTIFY hexInputChanged)
    Q_PROPERTY(QString log READ log WRITE setLog NOTIFY logChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(qint64 sentBytes READ sentBytes NOTIFY sentBytesChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY totalBytesChanged)
    Q_PROPERTY(QString appLanguage READ appLanguageValue WRITE setAppLanguageValue NOTIFY
                   appLanguageChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QStringList printActions READ printActions CONSTANT)
    Q_PROPERTY(QStringList settingsActions READ settingsActions CONSTANT)
    Q_PROPERTY(
        QString ditherMethod READ ditherMethod WRITE setDitherMethod NOTIFY ditherMethodChanged)
    Q_PROPERTY(QVariantList ditherMethods READ ditherMethods NOTIFY textsChanged)

public:
    /// The channel kinds in the order of the window's picker.
    enum class TransportKind { serial = 0, usb = 1, cups = 2, network = 3 };
    Q_ENUM(TransportKind)

    /// Reads the language choice from the settings store and makes it L10n::current, and the
    /// channel last connected (its address), which becomes the channel kind and selection. Lists
    /// nothing and opens nothing: the window calls refresh() when it first shows.
    explicit AppModel(AppEnvironment environment = {}, QObject* parent = nullptr);
    /// Drops an open channel without closing it; replies and send results still on their way
    /// are dropped.
    ~AppModel() override;

    // Properties.
    int transportKind() const { return static_cast<int>(transportKind_); }
    void setTransportKind(int kind);
    QVariantList transportKinds() const;
    QStringList serialPorts() const { return serialPorts_; }
    QVariantList usbDevices() const;
    QVariantList printers() const;
    QString selectedSerialPort() const { return selectedSerialPort_; }
    void setSelectedSerialPort(const QString& value);
    QString selectedUSBDevice() const { return selectedUSBDevice_; }
    void setSelectedUSBDevice(const QString& value);
    QString selectedPrinter() const { return selectedPrinter_; }
    /// The network printer's address as typed: host, host:port or [IPv6]:port.
    QString networkHost() const { return networkHost_; }
    void setNetworkHost(const QString& value);
    void setSelectedPrinter(const QString& value);
    QString baudRate() const { return baudRate_; }
    void setBaudRate(const QString& value);
    QString density() const { return density_; }
    void setDensity(const QString& value);
    QString speed() const { return speed_; }
    void setSpeed(const QString& value);
    /// How the image action turns grey into dots, as the command line's --dither word
    /// ("threshold", "floyd-steinberg", "atkinson"); other words are ignored.
    QString ditherMethod() const;
    void setDitherMethod(const QString& word);
    /// Each method as {value: its word, label: its name in the current language}.
    QVariantList ditherMethods() const;
    QString printerName() const { return printerName_; }
    void setPrinterName(const QString& value);
    QString text() const { return text_; }
    void setText(const QString& value);
    QString hexInput() const { return hexInput_; }
    void setHexInput(const QString& value);
    QString log() const;
    void setLog(const QString& value);
    bool isConnected() const;
    bool isBusy() const { return isBusy_; }
    qint64 sentBytes() const { return sentBytes_; }
    qint64 totalBytes() const { return totalBytes_; }
    QString appLanguageValue() const;
    void setAppLanguageValue(const QString& rawValue);
    QVariantList languages() const;
    QVariantMap texts() const;
    QStringList printActions() const;
    QStringList settingsActions() const;

    // The window's operations.
    /// Re-reads the serial ports, USB printers and CUPS queues and repairs the selections.
    Q_INVOKABLE void refresh();
    /// Closes any open channel, then opens the one the selections describe; a failure is logged
    /// and leaves the model disconnected.
    Q_INVOKABLE void connect();
    /// Closes the open channel, if any. Logs nothing.
    Q_INVOKABLE void disconnect();
    /// Logs what the open serial channel has to say; notConnected for any other channel.
    Q_INVOKABLE void readSerial();
    /// Runs the button labelled with that key's text: every print and settings grid key, plus
    /// "setDensity", "setSpeed", "setBaudRate", "setPrinterName", "send" (the raw hex box) and
    /// "printerStatus".
    /// Any other key does nothing.
    Q_INVOKABLE void trigger(const QString& key);
    /// The name the channel picker shows for a kind, in the current language.
    Q_INVOKABLE QString transportName(int kind) const;

    // The same for C++ callers (and the actions behind trigger()).
    TransportKind kind() const { return transportKind_; }
    AppLanguage appLanguage() const { return appLanguage_; }
    void setAppLanguage(AppLanguage language);
    /// The language every text is written in now.
    ResolvedLanguage language() const;

    /// Appends "[time] message" and a line feed to the log.
    void appendLog(const QString& message);
    /// Logs the error's description as an error line.
    void report(const std::exception& error);
    /// Sends the bytes over the open channel, connecting first if none is open. Ignored while a
    /// send runs. The write itself runs off this thread; isBusy stays true until it ended and
    /// its line was logged.
    void send(const Bytes& bytes);
    /// Asks the printer for its status over the open channel (connecting first if none is open)
    /// and logs the conditions it reports. Ignored while a send runs; a CUPS queue cannot answer.
    void printerStatus();
    /// How long printerStatus() waits for each reply byte.
    static constexpr std::chrono::milliseconds statusReplyWait{1000};
    /// Asks for an image file and prints it at most 384 dots wide, decoding it on the worker that
    /// sends the job; a cancelled choice or a file that is no picture ends silently, a picture
    /// that cannot be printed (damaged data, too large) is one error line.
    void chooseAndPrintImage();
    /// Prints `text` on the selected CUPS queue through the system print service.
    void printSystemDocument();
    /// A whole decimal number (optional sign, digits 0-9, 64-bit); otherwise invalidArgument
    /// with `name` + "必须为整数".
    static std::int64_t numericValue(const QString& text, const QString& name);
    /// The same test without an error: nothing for a text that is not a whole number.
    static std::optional<std::int64_t> wholeNumber(const QString& text);

Q_SIGNALS:
    void transportKindChanged();
    void transportKindsChanged();
    void serialPortsChanged();
    void usbDevicesChanged();
    void printersChanged();
    void selectedSerialPortChanged();
    void selectedUSBDeviceChanged();
    void selectedPrinterChanged();
    void networkHostChanged();
    void baudRateChanged();
    void densityChanged();
    void speedChanged();
    void ditherMethodChanged();
    void printerNameChanged();
    void textChanged();
    void hexInputChanged();
    void logChanged();
    void isConnectedChanged();
    void isBusyChanged();
    void sentBytesChanged();
    void totalBytesChanged();
    void appLanguageChanged();
    void textsChanged();

private:
    void restoreChannel(const std::string& address);
    void refreshLists();
    void openChannel();
    /// send() of a job built on the worker that writes it.
    void sendBuilt(std::function<Bytes()> build);
    void finishSend(std::exception_ptr failure, const Bytes& job);
    void setBusy(bool busy);
    void setProgress(qint64 sent, qint64 total);
    void logReceived(const Bytes& bytes);
    QString textOf(L10nKey key) const;

    AppEnvironment environment_;
    TransportKind transportKind_ = TransportKind::cups;
    QStringList serialPorts_;
    std::vector<USBDeviceInfo> usbDevices_;
    std::vector<SystemPrinter> printers_;
    QString selectedSerialPort_;
    QString selectedUSBDevice_;
    QString selectedPrinter_;
    QString networkHost_;
    QString baudRate_ = QStringLiteral("115200");
    QString density_ = QStringLiteral("1100");
    QString speed_ = QStringLiteral("450");
    DitherMethod ditherMethod_ = DitherMethod::threshold;
    QString printerName_ = QStringLiteral("QZ-802");
    QString text_ = QStringLiteral("QZ Printer macOS\n中文打印测试");
    QString hexInput_ = QStringLiteral("12 54");
    bool isBusy_ = false;
    qint64 sentBytes_ = 0;
    qint64 totalBytes_ = 0;
    AppLanguage appLanguage_ = AppLanguage::system;
    std::unique_ptr<RunLog> log_;
    std::unique_ptr<ChannelSession> session_;
};
