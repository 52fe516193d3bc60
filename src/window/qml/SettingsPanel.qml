import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Printer settings: fixed setting commands and the typed values. All of it is disabled while a
// send runs.
ColumnLayout {
    id: panel

    required property var app

    spacing: 12
    enabled: !panel.app.isBusy

    ActionGrid {
        objectName: "settingsGrid"
        Layout.topMargin: 8
        Layout.fillWidth: true
        app: panel.app
        actions: panel.app.settingsActions
        namePrefix: "settings_"
    }

    RowLayout {
        TextField {
            objectName: "densityField"
            Layout.preferredWidth: 65
            placeholderText: panel.app.texts.density
            text: panel.app.density
            onTextEdited: panel.app.density = text
        }
        Button {
            objectName: "setDensityButton"
            text: panel.app.texts.setDensity
            onClicked: panel.app.trigger("setDensity")
        }
        TextField {
            objectName: "speedField"
            Layout.preferredWidth: 65
            placeholderText: panel.app.texts.speed
            text: panel.app.speed
            onTextEdited: panel.app.speed = text
        }
        Button {
            objectName: "setSpeedButton"
            text: panel.app.texts.setSpeed
            onClicked: panel.app.trigger("setSpeed")
        }
        TextField {
            objectName: "baudRateField"
            Layout.preferredWidth: 80
            placeholderText: panel.app.texts.baudRate
            text: panel.app.baudRate
            onTextEdited: panel.app.baudRate = text
        }
        Button {
            objectName: "setBaudRateButton"
            text: panel.app.texts.setBaudRate
            onClicked: panel.app.trigger("setBaudRate")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            objectName: "printerNameField"
            Layout.fillWidth: true
            placeholderText: panel.app.texts.printerName
            text: panel.app.printerName
            onTextEdited: panel.app.printerName = text
        }
        Button {
            objectName: "setPrinterNameButton"
            text: panel.app.texts.setPrinterName
            onClicked: panel.app.trigger("setPrinterName")
        }
    }
}
