pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Channel kind, the device of that kind, connect and status.
ColumnLayout {
    id: box

    required property var app
    readonly property var kindNames: ["serial", "usb", "cups", "network"]

    spacing: 12

    RowLayout {
        Layout.topMargin: 8
        Label {
            objectName: "channelLabel"
            text: box.app.texts.channel
        }
        Row {
            objectName: "channelPicker"
            Repeater {
                model: box.app.transportKinds
                Button {
                    required property var modelData
                    objectName: "channelSegment_" + (box.kindNames[modelData.kind] ?? modelData.kind)
                    text: modelData.name
                    checked: box.app.transportKind === modelData.kind
                    highlighted: checked
                    onClicked: box.app.transportKind = modelData.kind
                }
            }
        }
    }

    RowLayout {
        objectName: "serialRow"
        visible: box.app.transportKind === 0
        Label {
            text: box.app.texts.serialPort
        }
        ComboBox {
            objectName: "serialPortPicker"
            Layout.preferredWidth: 320
            model: box.app.serialPorts
            currentIndex: box.app.serialPorts.indexOf(box.app.selectedSerialPort)
            onActivated: box.app.selectedSerialPort = currentText
        }
        TextField {
            objectName: "connectionBaudRateField"
            Layout.preferredWidth: 100
            placeholderText: box.app.texts.baudRate
            text: box.app.baudRate
            onTextEdited: box.app.baudRate = text
        }
    }

    RowLayout {
        objectName: "usbRow"
        visible: box.app.transportKind === 1
        Label {
            text: box.app.texts.usbDevice
        }
        ComboBox {
            objectName: "usbDevicePicker"
            Layout.preferredWidth: 420
            model: box.app.usbDevices
            textRole: "displayName"
            valueRole: "id"
            currentIndex: box.indexOf(box.app.usbDevices, "id", box.app.selectedUSBDevice)
            onActivated: box.app.selectedUSBDevice = currentValue
        }
    }

    RowLayout {
        objectName: "cupsRow"
        visible: box.app.transportKind === 2
        Label {
            text: box.app.texts.systemPrinter
        }
        ComboBox {
            objectName: "printerPicker"
            Layout.preferredWidth: 420
            model: box.app.printers
            textRole: "label"
            valueRole: "name"
            currentIndex: box.indexOf(box.app.printers, "name", box.app.selectedPrinter)
            onActivated: box.app.selectedPrinter = currentValue
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "refreshButton"
            text: box.app.texts.refresh
            onClicked: box.app.refresh()
        }
        Button {
            objectName: "connectButton"
            text: box.app.isConnected ? box.app.texts.disconnect : box.app.texts.connect
            onClicked: {
                if (box.app.isConnected)
                    box.app.disconnect();
                else
                    box.app.connect();
            }
        }
        Button {
            objectName: "readButton"
            visible: box.app.transportKind === 0
            enabled: box.app.isConnected
            text: box.app.texts.readReply
            onClicked: box.app.readSerial()
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            objectName: "statusText"
            text: box.app.isConnected ? box.app.texts.connected : box.app.texts.notConnected
            color: box.app.isConnected ? "#1e8e3e" : palette.placeholderText
        }
    }

    function indexOf(list, role, value) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i][role] === value)
                return i;
        }
        return -1;
    }
}
