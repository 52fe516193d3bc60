import QtQuick
import QtQuick.Controls

// The desktop window's size, so both draw as many pixels.
ApplicationWindow {
    width: 860
    height: 760
    visible: true
    title: "Minimal window"

    Label {
        anchors.centerIn: parent
        text: "Label"
    }
}
