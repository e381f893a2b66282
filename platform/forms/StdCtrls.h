// The standard controls: a text label, a single-line edit and a push button.
#pragma once

#include "core/Classes.h"
#include "forms/Controls.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// A piece of text on a form. With AutoSize (the default) it takes the size of its text.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // Sizes the label to its text in its current font when AutoSize is on.
    void AdjustSize();

private:
    QLabel* Label() const;
    bool FAutoSize = true;
};

// A single-line text edit. A read-only edit shows its text and can take the
// focus, but refuses typing.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* AOwner);

    std::string Text() const;
    void SetText(const std::string& Value);
    bool ReadOnly() const;
    void SetReadOnly(bool Value);

private:
    QLineEdit* LineEdit() const;
};

// A push button that raises OnClick when pressed. It has no default role:
// Enter or Escape in another control does not press it.
class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    // Raises OnClick as a press of the button does.
    void Click();

    TNotifyEvent OnClick;

private:
    QPushButton* PushButton() const;
};
