import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// Printer settings: fixed setting commands and the typed values. All of it is disabled while a
// job runs.
ColumnLayout {
    id: panel

    required property AppModel app
    readonly property JobForm form: app.form
    readonly property var texts: app.language.texts

    spacing: 12
    enabled: !panel.app.progress.busy

    ActionGrid {
        objectName: "settingsGrid"
        Layout.topMargin: 8
        Layout.fillWidth: true
        app: panel.app
        actions: panel.form.settingsActions
        namePrefix: "settings_"
    }

    RowLayout {
        TextField {
            objectName: "densityField"
            Layout.preferredWidth: 65
            placeholderText: panel.texts.density
            text: panel.form.density
            onTextEdited: panel.form.density = text
        }
        Button {
            objectName: "setDensityButton"
            text: panel.texts.setDensity
            onClicked: panel.app.trigger("setDensity")
        }
        TextField {
            objectName: "speedField"
            Layout.preferredWidth: 65
            placeholderText: panel.texts.speed
            text: panel.form.speed
            onTextEdited: panel.form.speed = text
        }
        Button {
            objectName: "setSpeedButton"
            text: panel.texts.setSpeed
            onClicked: panel.app.trigger("setSpeed")
        }
        TextField {
            objectName: "baudRateField"
            Layout.preferredWidth: 80
            placeholderText: panel.texts.baudRate
            // The same field as the connection's baud rate.
            text: panel.app.connection.baudRate
            onTextEdited: panel.app.connection.baudRate = text
        }
        Button {
            objectName: "setBaudRateButton"
            text: panel.texts.setBaudRate
            onClicked: panel.app.trigger("setBaudRate")
        }
    }

    RowLayout {
        Layout.fillWidth: true
        TextField {
            objectName: "printerNameField"
            Layout.fillWidth: true
            placeholderText: panel.texts.printerName
            text: panel.form.printerName
            onTextEdited: panel.form.printerName = text
        }
        Button {
            objectName: "setPrinterNameButton"
            text: panel.texts.setPrinterName
            onClicked: panel.app.trigger("setPrinterName")
        }
    }
}
