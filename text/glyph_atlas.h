// The built-in 16 x 16 GB2312 glyph atlas: four monochrome sheets kept in
// memory device contexts for the whole run.
#ifndef TOLVO_GLYPH_ATLAS_H
#define TOLVO_GLYPH_ATLAS_H

#include <windows.h>

const int kAtlasSheets = 4;
const int kSheetWidth = 512;
const int kSheetHeight = 944;
const int kSheetBytes = 60416;         // 64 bytes a row, 944 rows
const int kAtlasBytes = 241664;        // four sheets, no header
const int kAtlasScratchBytes = 307200; // inflate capacity at start-up

struct GlyphAtlas {
    HBITMAP sheetBitmap[kAtlasSheets];
    HDC sheetDc[kAtlasSheets];
    HGDIOBJ previousBitmap[kAtlasSheets];
};

struct GlyphLocation {
    int sheet;
    int x;
    int y;
};

enum AtlasLoadResult {
    AtlasLoaded,
    AtlasOutOfMemory,
    AtlasInflateFailed,
    AtlasGdiFailed,
};

// The allocation and creation calls of LoadGlyphAtlas. They are the heap and
// GDI functions themselves; a test swaps one in to fail a chosen step.
struct AtlasCreationCalls {
    LPVOID (WINAPI* heapAlloc)(HANDLE heap, DWORD flags, SIZE_T bytes);
    BOOL (WINAPI* heapFree)(HANDLE heap, DWORD flags, LPVOID block);
    HBITMAP (WINAPI* createBitmap)(int width, int height, UINT planes, UINT bitsPerPixel,
                                   const void* bits);
    HDC (WINAPI* createCompatibleDc)(HDC dc);
};
extern AtlasCreationCalls atlasCreationCalls;

AtlasLoadResult LoadGlyphAtlas();
void ReleaseGlyphAtlas();
GlyphLocation LocateGlyph(unsigned short code);

// Position of the cell of a double-byte character in the atlas's grid of
// 16 x 16 cells, numbered through the four sheets (lead byte high, trail low).
int GlyphIndex(unsigned short code);

#endif
