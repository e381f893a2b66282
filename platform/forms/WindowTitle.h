// What the title bar of a top-level window shows for an empty title.
#pragma once

class QWidget;

// Qt never leaves a title bar empty: for an empty title it names the
// application instead. Called after Window's title was set, and after its
// native window was created or shown, this empties the native window's name
// again when the title is empty: on X11 both _NET_WM_NAME and WM_NAME, so
// the title bar shows nothing. Elsewhere the title bar keeps what Qt shows.
void KeepEmptyTitleEmpty(const QWidget& Window);
