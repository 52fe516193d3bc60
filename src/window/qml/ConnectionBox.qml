pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// Channel kind, the device of that kind, connect and status.
ColumnLayout {
    id: box

    required property AppModel app
    readonly property Connection connection: app.connection
    readonly property var texts: app.language.texts

    spacing: 12

    RowLayout {
        Layout.topMargin: 8
        Label {
            objectName: "channelLabel"
            text: box.texts.channel
        }
        Row {
            objectName: "channelPicker"
            spacing: 2
            Repeater {
                model: box.connection.kinds
                Button {
                    required property var modelData
                    objectName: "channelSegment_" + box.segmentName(modelData.kind)
                    text: modelData.name
                    leftPadding: 14
                    rightPadding: 14
                    checked: box.connection.kind === modelData.kind
                    highlighted: checked
                    onClicked: box.connection.kind = modelData.kind
                }
            }
        }
    }

    RowLayout {
        objectName: "serialRow"
        visible: box.connection.kind === Connection.Serial
        Label {
            text: box.texts.serialPort
        }
        ComboBox {
            objectName: "serialPortPicker"
            Layout.preferredWidth: 320
            model: box.connection.serialPorts
            currentIndex: box.positionOf(box.connection.serialPorts, box.connection.selectedSerialPort)
            onActivated: box.connection.selectedSerialPort = currentText
        }
        TextField {
            objectName: "connectionBaudRateField"
            Layout.preferredWidth: 100
            placeholderText: box.texts.baudRate
            text: box.connection.baudRate
            onTextEdited: box.connection.baudRate = text
        }
    }

    RowLayout {
        objectName: "usbRow"
        visible: box.connection.kind === Connection.USB
        Label {
            text: box.texts.usbDevice
        }
        ComboBox {
            objectName: "usbDevicePicker"
            Layout.preferredWidth: 420
            model: box.connection.usbDevices
            textRole: "displayName"
            valueRole: "id"
            currentIndex: box.indexOf(box.connection.usbDevices, "id",
                                      box.connection.selectedUSBDevice)
            onActivated: box.connection.selectedUSBDevice = currentValue
        }
    }

    RowLayout {
        objectName: "cupsRow"
        visible: box.connection.kind === Connection.CUPS
        Label {
            text: box.texts.systemPrinter
        }
        ComboBox {
            objectName: "printerPicker"
            Layout.preferredWidth: 420
            model: box.connection.printers
            textRole: "label"
            valueRole: "name"
            currentIndex: box.indexOf(box.connection.printers, "name",
                                      box.connection.selectedPrinter)
            onActivated: box.connection.selectedPrinter = currentValue
        }
    }

    RowLayout {
        objectName: "networkRow"
        visible: box.connection.kind === Connection.Network
        Label {
            text: box.texts.transportNetwork
        }
        TextField {
            objectName: "networkHostField"
            Layout.preferredWidth: 320
            placeholderText: box.texts.hostPlaceholder
            text: box.connection.networkHost
            // A new host counts once it is typed out, not at every key.
            onEditingFinished: box.connection.networkHost = text
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "refreshButton"
            text: box.texts.refresh
            onClicked: box.connection.refresh()
        }
        Button {
            objectName: "connectButton"
            text: box.connection.isConnected || box.connection.connecting ? box.texts.disconnect
                                                                          : box.texts.connect
            onClicked: {
                if (box.connection.isConnected || box.connection.connecting)
                    box.connection.disconnect();
                else
                    box.connection.connect();
            }
        }
        Button {
            objectName: "readButton"
            visible: box.connection.kind === Connection.Serial
            enabled: box.connection.isConnected
            text: box.texts.readReply
            onClicked: box.connection.readReply()
        }
        Button {
            objectName: "printerStatusButton"
            // A CUPS queue has no way back from the printer.
            visible: box.connection.kind !== Connection.CUPS
            enabled: !box.app.progress.busy
            text: box.texts.printerStatus
            onClicked: box.app.trigger("printerStatus")
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            objectName: "statusText"
            text: box.connection.connecting ? box.texts.connecting
                : box.connection.isConnected ? box.texts.connected : box.texts.notConnected
            color: box.connection.isConnected ? "#1e8e3e" : palette.placeholderText
        }
    }

    function segmentName(kind: int): string {
        switch (kind) {
        case Connection.Serial:
            return "serial";
        case Connection.USB:
            return "usb";
        case Connection.CUPS:
            return "cups";
        case Connection.Network:
            return "network";
        }
        return String(kind);
    }

    function positionOf(list: var, value: string): int {
        for (let i = 0; i < list.length; ++i) {
            if (list[i] === value)
                return i;
        }
        return -1;
    }

    function indexOf(list: var, role: string, value: var): int {
        for (let i = 0; i < list.length; ++i) {
            if (list[i][role] === value)
                return i;
        }
        return -1;
    }
}
