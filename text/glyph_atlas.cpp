// The glyph atlas: resource 110 unpacked into four monochrome sheets, and the
// arithmetic from a GB2312 code to the sheet and pixel position of its cell.
#include "text/glyph_atlas.h"

#include "install/payload.h"
#include "resources/resource_ids.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

AtlasCreationCalls atlasCreationCalls = {HeapAlloc, HeapFree, CreateBitmap, CreateCompatibleDC};

namespace {

const int kCellSize = 16;
const int kCellsAcross = kSheetWidth / kCellSize;  // 32
const int kCellsDown = kSheetHeight / kCellSize;   // 59

// The two cells that sit after the hanzi instead of at their code's place.
const unsigned short kCodeRong = 0xE946;        // a code-page-936 extension
const unsigned short kCodeBoxHorizontal = 0xA9A4;
const int kIndexRong = 7456;
const int kIndexBoxHorizontal = 7457;

// Builds sheet k from the scratch image. Whatever it creates is recorded in
// the atlas at once, so that a later failure leaves it for the release.
bool BuildSheet(int k, const unsigned char* scratch)
{
    GlyphAtlas& atlas = installer.atlas;
    atlas.sheetBitmap[k] = atlasCreationCalls.createBitmap(kSheetWidth, kSheetHeight, 1, 1,
                                                           scratch + k * kSheetBytes);
    if (atlas.sheetBitmap[k] == nullptr) {
        return false;
    }
    atlas.sheetDc[k] = atlasCreationCalls.createCompatibleDc(nullptr);
    if (atlas.sheetDc[k] == nullptr) {
        return false;
    }
    atlas.previousBitmap[k] = SelectObject(atlas.sheetDc[k], atlas.sheetBitmap[k]);
    return true;
}

}  // namespace

AtlasLoadResult LoadGlyphAtlas()
{
    const unsigned char* stored = nullptr;
    unsigned long storedSize = 0;
    bool found = FindPayloadResource(IDR_GLYPH_ATLAS, &stored, &storedSize);

    HANDLE heap = GetProcessHeap();
    unsigned char* scratch =
        static_cast<unsigned char*>(atlasCreationCalls.heapAlloc(heap, 0, kAtlasScratchBytes));
    if (scratch == nullptr) {
        // The wizard does not exist yet: the message has no owner.
        ShowInstallMessage("内存不够。安装无法继续。", "Memory not enough!", 0, nullptr);
        return AtlasOutOfMemory;
    }

    AtlasLoadResult result = AtlasLoaded;
    unsigned long length = kAtlasScratchBytes;
    if (!found || InflateBuffer(scratch, &length, stored, storedSize) != 0) {
        result = AtlasInflateFailed;
    } else {
        for (int k = 0; k < kAtlasSheets; ++k) {
            if (!BuildSheet(k, scratch)) {
                result = AtlasGdiFailed;
                break;
            }
        }
    }
    // Each bitmap holds its own copy of the bits.
    atlasCreationCalls.heapFree(heap, 0, scratch);
    return result;
}

void ReleaseGlyphAtlas()
{
    GlyphAtlas& atlas = installer.atlas;
    for (int k = 0; k < kAtlasSheets; ++k) {
        // A bitmap still selected into a device context cannot be deleted:
        // put the old one back and drop the context first.
        if (atlas.sheetDc[k] != nullptr) {
            SelectObject(atlas.sheetDc[k], atlas.previousBitmap[k]);
            DeleteDC(atlas.sheetDc[k]);
        }
        if (atlas.sheetBitmap[k] != nullptr) {
            DeleteObject(atlas.sheetBitmap[k]);
        }
        atlas.sheetDc[k] = nullptr;
        atlas.sheetBitmap[k] = nullptr;
        atlas.previousBitmap[k] = nullptr;
    }
}

int GlyphIndex(unsigned short code)
{
    if (code == kCodeRong) {
        return kIndexRong;
    }
    if (code == kCodeBoxHorizontal) {
        return kIndexBoxHorizontal;
    }
    // Each row is spread over 96 positions from 0xA0A0 on and folded back to
    // the standard's 94; the hanzi rows from 0xB0A1 follow the symbol rows
    // 0xA1 .. 0xA7 directly (658 cells). Codes outside GB2312 wrap to 16 bits
    // and still give an index, which the placement below keeps in the atlas.
    int t = (code - 0xA0A0) & 0xFFFF;
    int v = 96 * (t / 256) + t % 256;
    if (code < 0xB0A1) {
        int d = v - 97;
        return (d - 2 * (d / 96)) & 0xFFFF;
    }
    int d = v - 1537;
    return (v - 879 - 2 * (d / 96)) & 0xFFFF;
}

GlyphLocation LocateGlyph(unsigned short code)
{
    int i = GlyphIndex(code);
    int g = i / kCellsAcross;
    GlyphLocation location;
    location.sheet = g / kCellsDown > kAtlasSheets - 1 ? kAtlasSheets - 1 : g / kCellsDown;
    location.x = kCellSize * (i % kCellsAcross);
    location.y = (kCellSize * g) % kSheetHeight;
    return location;
}
