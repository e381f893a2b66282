#include "forms/StdCtrls.h"

#include "forms/Application.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace {

// A QLabel that reports font changes, so that an auto-sized label can follow its parent's font.
class LabelWidget : public QLabel {
public:
    std::function<void()> FontChanged;

protected:
    void changeEvent(QEvent* Event) override
    {
        QLabel::changeEvent(Event);
        if (Event->type() == QEvent::FontChange)
            CallEvent(FontChanged);
    }
};

LabelWidget* newLabel()
{
    auto* label = new LabelWidget;
    label->setMargin(0);
    label->setIndent(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, newLabel(), false)
{
    static_cast<LabelWidget*>(Widget())->FontChanged = [this] { AdjustSize(); };
    TControl::SetBounds(Left(), Top(), 65, 17);
}

QLabel* TLabel::Label() const
{
    return static_cast<QLabel*>(Widget());
}

std::string TLabel::Caption() const
{
    return Label()->text().toStdString();
}

void TLabel::SetCaption(const std::string& Value)
{
    Label()->setText(QString::fromStdString(Value));
    AdjustSize();
}

void TLabel::SetAutoSize(bool Value)
{
    FAutoSize = Value;
    AdjustSize();
}

void TLabel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    if (FAutoSize) {
        const QFontMetrics metrics(Label()->font());
        AWidth = metrics.horizontalAdvance(Label()->text());
        AHeight = metrics.height();
    }
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TLabel::AdjustSize()
{
    if (FAutoSize)
        SetBounds(Left(), Top(), Width(), Height());
}

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, new QLineEdit, true)
{
    TControl::SetBounds(Left(), Top(), 121, 21);
}

QLineEdit* TEdit::LineEdit() const
{
    return static_cast<QLineEdit*>(Widget());
}

std::string TEdit::Text() const
{
    return LineEdit()->text().toStdString();
}

void TEdit::SetText(const std::string& Value)
{
    LineEdit()->setText(QString::fromStdString(Value));
}

bool TEdit::ReadOnly() const
{
    return LineEdit()->isReadOnly();
}

void TEdit::SetReadOnly(bool Value)
{
    LineEdit()->setReadOnly(Value);
}

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton, true)
{
    PushButton()->setAutoDefault(false);
    PushButton()->setDefault(false);
    TControl::SetBounds(Left(), Top(), 75, 25);
    QObject::connect(PushButton(), &QPushButton::clicked, PushButton(), [this] { Click(); });
}

QPushButton* TButton::PushButton() const
{
    return static_cast<QPushButton*>(Widget());
}

std::string TButton::Caption() const
{
    return PushButton()->text().toStdString();
}

void TButton::SetCaption(const std::string& Value)
{
    PushButton()->setText(QString::fromStdString(Value));
}

void TButton::Click()
{
    if (OnClick)
        HandleEvent(this, [this, handler = OnClick] { handler(this); });
}
