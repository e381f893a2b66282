#include "forms/Graphics.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

#include <cmath>

QColor ToQColor(TColor Color)
{
    const QPalette palette = QApplication::palette();
    switch (Color) {
    case clWindowText: return palette.color(QPalette::WindowText);
    case clWindow: return palette.color(QPalette::Base);
    case clBtnFace: return palette.color(QPalette::Button);
    case clBtnText: return palette.color(QPalette::ButtonText);
    default: break;
    }
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                  static_cast<int>((Color >> 16) & 0xFF));
}

int TFont::Size() const
{
    if (Height >= 0)
        return Height;
    return static_cast<int>(std::lround(-Height * 72.0 / PixelsPerInch));
}

QFont ToQFont(const TFont& Font)
{
    // Asking the font database whether the family exists would load every
    // font on the system; the style hint lets font matching pick the closest
    // sans-serif face when the family is missing.
    QFont font(QString::fromStdString(Font.Name));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(Font.Size());
    font.setBold((Font.Style & fsBold) != 0);
    font.setItalic((Font.Style & fsItalic) != 0);
    font.setUnderline((Font.Style & fsUnderline) != 0);
    font.setStrikeOut((Font.Style & fsStrikeOut) != 0);
    return font;
}
