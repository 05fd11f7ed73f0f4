#pragma once

// The platform's handle types, declared exactly as its headers declare them (STRICT), so
// that the headers of the drawing code need not include <windows.h>.
struct HDC__;
typedef struct HDC__* HDC;
struct HWND__;
typedef struct HWND__* HWND;
