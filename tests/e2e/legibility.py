"""Finds the installer's own glyph cells in screenshots of its real windows.

On a Windows without Chinese support the only way a Chinese caption can be
read is through the 16 x 16 cells of the glyph atlas (resource 110). For every
Chinese character of a caption the check takes that character's cell from the
atlas and looks for exactly that ink pattern, pixel for pixel, inside the
control that shows the caption: consecutive characters 16 pixels apart on one
line, the runs of a caption left to right on the same line.
"""

import zlib

SHEET_BYTES = 60416
ATLAS_BYTES = 4 * SHEET_BYTES
ROW_BYTES = 64
SHEET_ROWS = 59

# Captions drawn by the program, by dialog and control id (as the user's
# guide quotes them).
WIZARD_CAPTIONS = {
    2: "取消 Cancel",
    3: "退一步 Back",
    1003: "改变 Browse ....",
    1006: "安装路径： (Install Path)",
    1007: "正确(OK)",
    1008: "不正确(NO)",
    1009: "《拓沃》 Tolvo",
    1011: "中文输入引擎 Input Engine",
    1012: "安装程序",
    1016: "Please replace @ with USB drive letter. 请将以上@换成USB盘号.",
    1017: "以上中文显示正确吗 (Is the Above Chinese Display OK)?",
    1020: "[ 拼音 PinYin Only ]",
    1030: "User Interface Language 用户界面语言",
}
NEXT_CAPTION = "下一步 Next"
INSTALL_CAPTION = "同意/安装 Agree/Install"
MESSAGE_CAPTIONS = {1: "确认 OK", 2: "取消 Cancel", 6: "是 Yes", 7: "否 No"}
CHOOSER_CAPTIONS = {2: "取消 Cancel", 1008: "路径 (Directories):", 1010: "磁盘 (Drives):"}
LANGUAGES = ["English 英文", "Chinese(Simplified)  中文简体", "Chinese(Traditional) 中文繁体"]


def ansi_text(text, acp):
    """The bytes an ANSI program stored, from the UTF-16 text Windows shows
    for them under code page `acp`, read back as GB2312."""
    if acp == 936:
        return text
    raw = bytearray()
    for ch in text:
        try:
            raw += ch.encode("cp%d" % acp)
        except UnicodeEncodeError:
            if ord(ch) > 255:
                raise
            raw.append(ord(ch))
    return raw.decode("gbk", errors="replace")


class Atlas:
    def __init__(self, stream):
        self.bits = zlib.decompress(stream)
        if len(self.bits) < ATLAS_BYTES:
            raise AssertionError("the atlas inflates to %d bytes" % len(self.bits))

    @staticmethod
    def index(code):
        high, low = code >> 8, code & 0xFF
        if code == 0xE946:
            return 7456
        if code == 0xA9A4:
            return 7457
        if not (0xA1 <= low <= 0xFE):
            raise ValueError("not a GB2312 code: %04X" % code)
        if 0xA1 <= high <= 0xA7:
            return 94 * (high - 0xA1) + (low - 0xA1)
        if 0xB0 <= high <= 0xF7:
            return 94 * (high - 0xB0) + (low - 0xA1) + 658
        raise ValueError("no atlas cell for %04X" % code)

    def cell(self, character):
        """16 ints, bit 15 the leftmost pixel, set where the cell has ink."""
        code = int.from_bytes(character.encode("gb2312"), "big")
        i = self.index(code)
        grid_row, column = divmod(i, 32)
        sheet, row = divmod(grid_row, SHEET_ROWS)
        base = sheet * SHEET_BYTES + row * 16 * ROW_BYTES + column * 2
        rows = []
        for y in range(16):
            offset = base + y * ROW_BYTES
            value = (self.bits[offset] << 8) | self.bits[offset + 1]
            rows.append(~value & 0xFFFF)  # 0 bits are ink
        return rows


def black(rgb):
    return rgb == (0, 0, 0)


def white(rgb):
    return rgb == (255, 255, 255)


either = object()  # a caption drawn dark or light, depending on its highlight


def focus_lines(box):
    """Columns and rows of the dotted focus rectangle that the owner-drawn
    button draws over its face, inset by a tenth of its width and an eighth
    of its height (picture coordinates). Those pixels are XORed over the
    caption, so they tell nothing about the glyphs beneath."""
    left, top, right, bottom = box
    dx, dy = (right - left) // 10, (bottom - top) // 8
    return {left + dx, right - dx - 1}, {top + dy, bottom - dy - 1}


class Region:
    """Ink rows of one rectangle of a picture (picture coordinates), with
    optional columns and rows that are left out of every comparison."""

    def __init__(self, picture, box, is_ink, masked=(set(), set())):
        left, top, right, bottom = box
        self.left, self.top = max(0, left), max(0, top)
        self.picture = picture.crop((left, top, right, bottom))
        self.rows = self.picture.ink_rows(is_ink)
        self.masked_columns = {x - self.left for x in masked[0]}
        self.masked_rows = {y - self.top for y in masked[1]}

    def _column_mask(self, x):
        mask = 0xFFFF
        for column in self.masked_columns:
            if x <= column < x + 16:
                mask &= ~(1 << (15 - (column - x)))
        return mask

    def find(self, pattern):
        width, height = self.picture.width, self.picture.height
        hits = []
        if width < 16 or height < 16:
            return hits
        order = sorted(range(16), key=lambda k: -bin(pattern[k]).count("1"))
        for y in range(height - 15):
            usable = [k for k in order if y + k not in self.masked_rows]
            anchor = usable[0]
            row = self.rows[y + anchor]
            if not row and pattern[anchor]:
                continue
            for x in range(width - 15):
                shift = width - x - 16
                mask = self._column_mask(x) if self.masked_columns else 0xFFFF
                if ((row >> shift) ^ pattern[anchor]) & mask:
                    continue
                if all(not (((self.rows[y + k] >> shift) ^ pattern[k]) & mask) for k in usable):
                    hits.append((x + self.left, y + self.top))
        return hits


def runs(caption):
    """The caption's Chinese characters as runs of adjacent characters."""
    result, current = [], ""
    for ch in caption:
        if ord(ch) > 127:
            current += ch
        elif current:
            result.append(current)
            current = ""
    if current:
        result.append(current)
    return result


def find_caption(atlas, region, caption):
    """Position of the caption's first Chinese character, or an error text."""
    placed = []
    for run in runs(caption):
        cells = [atlas.cell(ch) for ch in run]
        inked = [k for k, c in enumerate(cells) if any(c)]
        if not inked:
            continue
        first = inked[0]
        hits = {k: set(region.find(cells[k])) for k in inked}
        starts = []
        for x, y in sorted(hits[first]):
            x0 = x - 16 * first
            if all((x0 + 16 * k, y) in hits[k] for k in inked[1:]):
                starts.append((x0, y))
        if not starts:
            missing = [run[k] for k in inked if not hits[k]]
            return None, "run '%s' not found%s" % (
                run, (" (no cell of %s)" % "".join(missing)) if missing else " in one line")
        placed.append((run, starts))
    if not placed:
        return None, "no Chinese characters"
    # All runs on one line, each right of the one before.
    for x0, y in placed[0][1]:
        end = x0 + 16 * len(placed[0][0])
        ok = True
        for run, starts in placed[1:]:
            later = [sx for sx, sy in starts if sy == y and sx >= end]
            if not later:
                ok = False
                break
            end = min(later) + 16 * len(run)
        if ok:
            return (x0, y), None
    return None, "runs not on one line in order"


def check_caption(atlas, picture, box, caption, is_ink=black, focused=False):
    masked = focus_lines(box) if focused else (set(), set())
    return find_caption(atlas, Region(picture, box, is_ink, masked), caption)


def glyph_count(atlas, picture, box, characters, is_ink=black):
    region = Region(picture, box, is_ink)
    return sum(len(region.find(atlas.cell(ch))) for ch in characters)
