#pragma once

#include "Dithering.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class InterfaceLanguage;

/// What the user typed and chose for the next job: the text to print, the typed settings, the
/// raw hex command, how pictures are dithered; and which buttons the panels show.
class JobForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application model keeps the form")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString density READ density WRITE setDensity NOTIFY densityChanged)
    Q_PROPERTY(QString speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(QString printerName READ printerName WRITE setPrinterName NOTIFY printerNameChanged)
    Q_PROPERTY(QString hexInput READ hexInput WRITE setHexInput NOTIFY hexInputChanged)
    /// How the image action turns grey into dots, as the command line's --dither word
    /// ("threshold", "floyd-steinberg", "atkinson"); other words are ignored.
    Q_PROPERTY(
        QString ditherMethod READ ditherMethodWord WRITE setDitherMethod NOTIFY ditherMethodChanged)
    /// Each method as {value: its word, label: its name in the window's language}.
    Q_PROPERTY(QVariantList ditherMethods READ ditherMethods NOTIFY ditherLabelsChanged)
    /// The keys of the print panel's and the settings panel's buttons, in grid order.
    Q_PROPERTY(QStringList printActions READ printActions CONSTANT)
    Q_PROPERTY(QStringList settingsActions READ settingsActions CONSTANT)

public:
    explicit JobForm(InterfaceLanguage& language, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& value);
    QString density() const { return density_; }
    void setDensity(const QString& value);
    QString speed() const { return speed_; }
    void setSpeed(const QString& value);
    QString printerName() const { return printerName_; }
    void setPrinterName(const QString& value);
    QString hexInput() const { return hexInput_; }
    void setHexInput(const QString& value);
    DitherMethod ditherMethod() const { return ditherMethod_; }
    QString ditherMethodWord() const;
    void setDitherMethod(const QString& word);
    QVariantList ditherMethods() const;
    QStringList printActions() const;
    QStringList settingsActions() const;

Q_SIGNALS:
    void textChanged();
    void densityChanged();
    void speedChanged();
    void printerNameChanged();
    void hexInputChanged();
    void ditherMethodChanged();
    void ditherLabelsChanged();

private:
    InterfaceLanguage& language_;
    QString text_ = QStringLiteral("QZ Printer macOS\n中文打印测试");
    QString density_ = QStringLiteral("1100");
    QString speed_ = QStringLiteral("450");
    QString printerName_ = QStringLiteral("QZ-802");
    QString hexInput_ = QStringLiteral("12 54");
    DitherMethod ditherMethod_ = DitherMethod::threshold;
};
