pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// Buttons in four equal columns, one per action key, each running the model's action of that key.
GridLayout {
    id: grid

    required property AppModel app
    required property var actions
    required property string namePrefix

    columns: 4
    rowSpacing: 10
    columnSpacing: 10

    Repeater {
        model: grid.actions
        Button {
            required property string modelData
            objectName: grid.namePrefix + modelData
            text: grid.app.language.texts[modelData]
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.minimumWidth: 10
            onClicked: grid.app.trigger(modelData)
        }
    }
}
