#include "forms/Controls.h"

#include <utility>

TControl::TControl(TComponent* AOwner, QWidget* Widget, bool TabStop)
    : TComponent(AOwner), FWidget(Widget), FTabStop(TabStop)
{
    FWidget->setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::NoFocus);
    FLeft = FWidget->x();
    FTop = FWidget->y();
    FWidth = FWidget->width();
    FHeight = FWidget->height();
}

TControl::~TControl()
{
    if (FParent) {
        TControl* parent = std::exchange(FParent, nullptr);
        if (!parent->Destroying())
            parent->ChildrenChanged();
    }
    delete FWidget.data();
}

void TControl::SetParent(TControl* Value)
{
    if (Value == FParent)
        return;
    TControl* former = std::exchange(FParent, Value);
    FWidget->setParent(Value ? Value->ClientWidget() : nullptr);
    UpdateBounds();
    if (FVisible && Value)
        FWidget->show();
    if (former)
        former->ChildrenChanged();
    if (Value)
        Value->ChildrenChanged();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    StoreBounds(ALeft, ATop, AWidth, AHeight);
    UpdateBounds();
}

void TControl::StoreBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
}

void TControl::UpdateBounds()
{
    FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
}

void TControl::SetTabOrder(int Value)
{
    if (!FTabStop)
        return;
    FTabOrder = Value;
    if (FParent)
        FParent->ChildrenChanged();
}

bool TControl::CanFocus() const
{
    return FTabStop && FWidget->isEnabled() && FVisible;
}

void TControl::SetFocus()
{
    FWidget->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const
{
    return FWidget->hasFocus();
}

void TControl::SetVisible(bool Value)
{
    FVisible = Value;
    if (FParent || !Value)
        FWidget->setVisible(Value);
}
