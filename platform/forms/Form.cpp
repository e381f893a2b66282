#include "forms/Form.h"

#include "forms/Application.h"
#include "forms/WindowTitle.h"

#include <QCloseEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>

// The top-level widget of a form: passes close, move and show events to it.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* Form) : FForm(Form) {}
    bool Applying = false;   // true while the form sets the geometry itself

protected:
    bool event(QEvent* Event) override
    {
        const bool handled = QWidget::event(Event);
        switch (Event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::WinIdChange:
        case QEvent::Show: KeepEmptyTitleEmpty(*this); break;
        default: break;
        }
        return handled;
    }
    void closeEvent(QCloseEvent* Event) override
    {
        if (FForm->CloseQuery())
            Event->accept();
        else
            Event->ignore();
    }
    void moveEvent(QMoveEvent* Event) override
    {
        QWidget::moveEvent(Event);
        FForm->WindowMoved();
    }
    void resizeEvent(QResizeEvent* Event) override
    {
        QWidget::resizeEvent(Event);
        FForm->WindowMoved();
    }
    void showEvent(QShowEvent* Event) override
    {
        QWidget::showEvent(Event);
        if (!Event->spontaneous())
            FForm->WindowShown();
    }

private:
    TForm* FForm;
};

namespace {

FormWindow* window(const TControl* Form)
{
    return static_cast<FormWindow*>(Form->Widget());
}

} // namespace

TForm::TForm(TComponent* AOwner) : TControl(AOwner, new FormWindow(this), false)
{
    Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
    SetColor(FColor);
    SetFont(FFont);
    TControl::SetBounds(0, 0, 320, 240);
}

TForm::~TForm()
{
    // The controls go first, while the window that holds their widgets still exists.
    DestroyComponents();
}

std::string TForm::Caption() const
{
    return Widget()->windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& Value)
{
    Widget()->setWindowTitle(QString::fromStdString(Value));
}

void TForm::SetColor(TColor Value)
{
    FColor = Value;
    QPalette palette = Widget()->palette();
    palette.setColor(QPalette::Window, ToQColor(Value));
    Widget()->setPalette(palette);
    Widget()->setAutoFillBackground(true);
}

void TForm::SetFont(const TFont& Value)
{
    FFont = Value;
    Widget()->setFont(ToQFont(Value));
    QPalette palette = Widget()->palette();
    const QColor text = ToQColor(Value.Color);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    Widget()->setPalette(palette);
}

void TForm::Show()
{
    if (Widget()->isVisible())
        return;
    if (OnShow)
        HandleEvent(this, [this, handler = OnShow] { handler(this); });
    Widget()->show();
    Widget()->activateWindow();
    if (!ActiveControl()) {
        const std::vector<TControl*> tabs = TabList();
        auto first = std::find_if(tabs.begin(), tabs.end(), [](TControl* c) { return c->CanFocus(); });
        if (first != tabs.end())
            (*first)->SetFocus();
    }
}

void TForm::Hide()
{
    Widget()->hide();
}

void TForm::Close()
{
    Widget()->close();
}

bool TForm::Showing() const
{
    return Widget()->isVisible();
}

bool TForm::CloseQuery()
{
    TCloseAction action = caHide;
    if (OnClose && !HandleEvent(this, [this, &action, handler = OnClose] { handler(this, action); }))
        return false;
    if (action == caNone)
        return false;
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return true;
    }
    if (action == caMinimize) {
        Widget()->showMinimized();
        return false;
    }
    if (action == caFree) {
        QPointer<QWidget> alive(Widget());
        QTimer::singleShot(0, alive, [this, alive] {
            if (alive)
                delete this;
        });
    }
    return true;
}

TControl* TForm::ActiveControl() const
{
    const QWidget* focus = Widget()->focusWidget();
    if (!focus)
        return nullptr;
    for (TControl* child : Children())
        if (child->Widget() == focus || child->Widget()->isAncestorOf(focus))
            return child;
    return nullptr;
}

std::vector<TControl*> TForm::Children() const
{
    std::vector<TControl*> children;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i)); control && control->Parent() == this)
            children.push_back(control);
    return children;
}

std::vector<TControl*> TForm::TabList() const
{
    std::vector<TControl*> tabs;
    for (TControl* child : Children())
        if (child->TabStop())
            tabs.push_back(child);
    auto rank = [](const TControl* c) { return c->TabOrder() < 0 ? INT_MAX : c->TabOrder(); };
    std::stable_sort(tabs.begin(), tabs.end(), [&](TControl* a, TControl* b) { return rank(a) < rank(b); });
    return tabs;
}

void TForm::ChildrenChanged()
{
    const std::vector<TControl*> tabs = TabList();
    for (std::size_t i = 1; i < tabs.size(); ++i)
        QWidget::setTabOrder(tabs[i - 1]->Widget(), tabs[i]->Widget());
}

QWidget* TForm::ClientWidget() const
{
    return Widget();
}

void TForm::UpdateBounds()
{
    FormWindow* w = window(this);
    const QSize frame = w->frameGeometry().size() - w->geometry().size();
    w->Applying = true;
    w->move(Left(), Top());
    w->resize(std::max(1, Width() - frame.width()), std::max(1, Height() - frame.height()));
    w->Applying = false;
}

void TForm::WindowMoved()
{
    FormWindow* w = window(this);
    if (w->Applying || !w->isVisible())
        return;
    const QRect frame = w->frameGeometry();
    StoreBounds(frame.x(), frame.y(), frame.width(), frame.height());
}

void TForm::WindowShown()
{
    UpdateBounds();
}
