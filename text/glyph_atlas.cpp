#include "text/glyph_atlas.h"
#include "shell/installer_state.h"

AtlasLoadResult LoadGlyphAtlas()
{
    return AtlasLoaded;
}

void ReleaseGlyphAtlas()
{
}

GlyphLocation LocateGlyph(unsigned short)
{
    return GlyphLocation{0, 0, 0};
}
