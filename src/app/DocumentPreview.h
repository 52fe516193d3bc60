#pragma once

#include "PaperPreview.h"
#include "ScriptDrawing.h"

#include <QString>

#include <functional>
#include <memory>

/// The receipt document of the Document box as it will print: built on the worker as the
/// print button builds it (ReceiptDocument::build on the chosen paper width, the same drawer
/// for text the printer's font cannot show) and drawn on paper that wide.
class DocumentPreview : public PaperPreview {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int paperWidth READ paperWidth WRITE setPaperWidth NOTIFY paperWidthChanged)

public:
    /// `drawer` may be nullptr: text that needs drawing then shows the builder's error.
    DocumentPreview(std::shared_ptr<ScriptDrawing::Drawer> drawer,
                    std::function<ResolvedLanguage()> language = {}, QObject* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& value);
    int paperWidth() const { return paperWidth_; }
    /// 384 or 576 dots; other widths are ignored.
    void setPaperWidth(int dots);

Q_SIGNALS:
    void textChanged();
    void paperWidthChanged();

protected:
    Request request() const override;

private:
    std::shared_ptr<ScriptDrawing::Drawer> drawer_;
    QString text_;
    int paperWidth_ = 384;
};
