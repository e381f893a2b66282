// The base of every visual control: a Qt widget placed on a parent control.
#pragma once

#include "core/Classes.h"

#include <QPointer>
#include <QWidget>

// A visual component. It owns its widget and places it in its parent's client
// area at Left, Top with the size Width by Height. Controls with a tab stop
// take part in the parent form's tab order by ascending TabOrder. The widget
// inherits the parent's font unless a control sets its own.
class TControl : public TComponent {
public:
    ~TControl() override;

    TControl* Parent() const { return FParent; }
    // Places the widget into Value's client area (or takes it out for null).
    void SetParent(TControl* Value);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    // Position in the parent's tab order; -1 for controls that take no focus.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value);
    bool TabStop() const { return FTabStop; }
    bool CanFocus() const;
    void SetFocus();
    bool Focused() const;

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    // The widget that shows the control; owned by the control.
    QWidget* Widget() const { return FWidget; }

protected:
    // Takes ownership of Widget. TabStop says whether the control takes the keyboard focus.
    TControl(TComponent* AOwner, QWidget* Widget, bool TabStop);
    // The widget that holds the children of this control, its own widget unless overridden.
    virtual QWidget* ClientWidget() const { return FWidget; }
    // Applies the stored bounds to the widget.
    virtual void UpdateBounds();
    // Remembers bounds that the widget took by itself (a user resizing a window).
    void StoreBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Told when a child control changed its tab order or came or went.
    virtual void ChildrenChanged() {}

private:
    QPointer<QWidget> FWidget;
    TControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    int FTabOrder = -1;
    bool FTabStop = false;
    bool FVisible = true;
};
