#pragma once

#include "PaperPreview.h"

#include <QString>

#include <functional>

/// What the next print button would send, drawn by the virtual printer: the editor's text as
/// the full receipt, the label or the CPCL label.
class JobPreview : public PaperPreview {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY kindChanged)

public:
    /// The jobs it can show, in the order of the window's selector.
    enum class Kind { receipt = 0, label = 1, cpcl = 2 };
    Q_ENUM(Kind)

    /// `language` gives the language of the status line and of the notes on the paper when it
    /// is drawn (L10n::current when empty).
    explicit JobPreview(std::function<ResolvedLanguage()> language = {}, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& value);
    int kind() const { return static_cast<int>(kind_); }
    void setKind(int value);

Q_SIGNALS:
    void textChanged();
    void kindChanged();

protected:
    Request request() const override;

private:
    QString text_;
    Kind kind_ = Kind::receipt;
};
