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

AtlasLoadResult LoadGlyphAtlas();
void ReleaseGlyphAtlas();
GlyphLocation LocateGlyph(unsigned short code);

#endif
