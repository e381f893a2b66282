// A top-level window that holds controls.
#pragma once

#include "core/Classes.h"
#include "forms/Controls.h"
#include "forms/Graphics.h"

#include <functional>
#include <string>
#include <vector>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// Asks what to do with a form that is closing; Action comes in as caHide.
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// A window. Left, Top, Width and Height are its outer bounds, frame included;
// Caption is the title bar text. Color and Font apply to the client area and
// every control that does not set its own. Show raises OnShow before the
// window is displayed; the first control in tab order then takes the focus.
// Closing raises OnClose: caNone keeps the window open, any other action hides
// it, and for the application's main form terminates the application.
class TForm : public TControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    std::string Caption() const;
    void SetCaption(const std::string& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& Value);

    void Show();
    void Hide();
    // Asks the form to close, as the close box does.
    void Close();
    bool Showing() const;

    // The control that has the keyboard focus inside the form, or null.
    TControl* ActiveControl() const;
    // The controls that take the focus, in tab order.
    std::vector<TControl*> TabList() const;

    TNotifyEvent OnShow;
    TCloseEvent OnClose;

protected:
    QWidget* ClientWidget() const override;
    void UpdateBounds() override;
    void ChildrenChanged() override;

private:
    friend class FormWindow;
    // Called by the window's close event; false keeps the window open.
    bool CloseQuery();
    void WindowMoved();
    void WindowShown();
    std::vector<TControl*> Children() const;

    TColor FColor = clBtnFace;
    TFont FFont;
};
