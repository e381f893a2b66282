// Colours and fonts as the forms describe them, and their Qt counterparts.
#pragma once

#include <cstdint>
#include <string>

class QColor;
class QFont;

// A colour: 0x00BBGGRR for a plain colour, or one of the system colours below.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clWindowText = 0x80000008; // text in windows
inline constexpr TColor clWindow = 0x80000005;     // background of edits and grids
inline constexpr TColor clBtnFace = 0x8000000F;    // face of buttons and dialogs
inline constexpr TColor clBtnText = 0x80000012;    // text on buttons

// The Qt colour for a plain or system colour; system colours come from the application palette.
QColor ToQColor(TColor Color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

inline constexpr int DEFAULT_CHARSET = 1;

// A font description. Height below zero is the character height in pixels at
// PixelsPerInch, so -11 at 96 pixels per inch is an 8-point font.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    int Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    int PixelsPerInch = 96;

    // The size in points, rounded.
    int Size() const;
    bool operator==(const TFont&) const = default;
};

// The closest Qt font: a family this system lacks falls back to its sans-serif font.
QFont ToQFont(const TFont& Font);
