import QtQuick
import QtQuick.Controls

// The desktop window's size, so both draw as many pixels.
ApplicationWindow {
    id: window
    width: 860
    height: 760
    visible: true
    title: "Minimal window"
    property string text: "Label"

    Label {
        anchors.centerIn: parent
        text: window.text
    }
}
