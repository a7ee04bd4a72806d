"""The installed files of a full run, as the user's documentation of the
suite lists them: catalogue row, resource id, file name (a "%c:\\" name lands
in the drive root), read-only, hidden, abort row, word-base row."""

ROWS = [
    (1, 106, 'pykeys.dic', 1, 1, 1, 0),
    (2, 131, 'gbkflat.dic', 1, 1, 1, 0),
    (3, 143, 'py_1key.dic', 1, 1, 1, 0),
    (4, 111, 'sort.dic', 0, 1, 1, 0),
    (5, 114, 'readme2.igb', 1, 1, 1, 0),
    (6, 115, 'readme3.igb', 1, 1, 1, 0),
    (7, 120, 'chipadui.ini', 1, 1, 1, 0),
    (8, 122, 'chipadui_en.ini', 1, 1, 0, 0),
    (9, 203, 'tips.txt', 1, 1, 0, 0),
    (10, 204, 'tips_en.txt', 1, 1, 0, 0),
    (11, 165, 'cikuguide.txt', 1, 1, 0, 0),
    (12, 110, 'ChnBmp.bin', 1, 1, 1, 0),
    (13, 136, 'keymapPY.bmp', 1, 1, 1, 0),
    (14, 138, 'keymapPYStd.bmp', 1, 1, 1, 0),
    (15, 140, 'keymapSP.bmp', 1, 1, 1, 0),
    (16, 141, 'keymapSPStd.bmp', 1, 1, 1, 0),
    (17, 149, 'keymapSP1.bmp', 1, 1, 1, 0),
    (18, 151, 'keymapSPStd1.bmp', 1, 1, 1, 0),
    (19, 150, 'keymapSP2.bmp', 1, 1, 1, 0),
    (20, 152, 'keymapSPStd2.bmp', 1, 1, 1, 0),
    (21, 127, 'CiZuFlat.igb', 0, 0, 1, 1),
    (22, 130, 'ch2py.bin', 1, 1, 1, 0),
    (23, 191, 'ch2pypz1.bin', 1, 1, 1, 0),
    (24, 192, 'ch2pypz2.bin', 1, 1, 1, 0),
    (25, 132, 'bihuaku.bin', 1, 1, 1, 0),
    (26, 144, 'vmodewords.dic', 1, 1, 0, 0),
    (27, 162, 'gbk2b5.bin', 1, 1, 0, 0),
    (28, 189, 'b5gbk.bin', 1, 1, 0, 0),
    (29, 173, 'fccdic.bin', 1, 1, 0, 0),
    (30, 241, 'depend1.map', 1, 1, 0, 0),
    (31, 240, 'depend2.map', 1, 1, 0, 0),
    (32, 248, 'mi_bihua1_dups_prefered_codes.bin', 1, 1, 0, 0),
    (33, 249, 'mi_bihua1.bin', 1, 1, 0, 0),
    (34, 250, 'mi_bihua1_danjianzuhe.bin', 1, 1, 0, 0),
    (35, 251, 'ZiPartsBase.dat', 1, 1, 0, 0),
    (36, 252, 'ZiParts.dat', 1, 1, 0, 0),
    (37, 253, 'Vexa7Show.exe', 1, 1, 0, 0),
    (38, 254, 'zi_ordered_by_usage.txt', 1, 1, 0, 0),
    (39, 1039, '%c:\\TvoUsbLauncher.exe', 1, 0, 0, 0),
    (40, 1040, '%c:\\TvoUsbLauncher_Uninstall.exe', 1, 0, 0, 0),
    (41, 175, 'tolvoguide.htm', 1, 0, 0, 0),
    (42, 176, 'TVOGUIDE.HTM', 1, 0, 0, 0),
    (43, 177, 'TVOEditGuide.htm', 1, 0, 0, 0),
    (44, 178, 'nimbrelguide.htm', 1, 0, 0, 0),
    (45, 179, 'Chinese_input_samples.htm', 1, 0, 0, 0),
    (46, 174, 'input_assist.htm', 1, 0, 0, 0),
    (47, 180, 'fast_steps.htm', 1, 0, 0, 0),
    (48, 181, 'pinyin_pinxing.htm', 1, 0, 0, 0),
    (49, 182, 'xingmaguide.htm', 1, 0, 0, 0),
    (50, 183, 'xingmajiyi.htm', 1, 0, 0, 0),
    (51, 184, 'kuai_jian.htm', 1, 0, 0, 0),
    (52, 194, 'tolvoguide_en.htm', 1, 0, 0, 0),
    (53, 195, 'TVOGUIDE_en.HTM', 1, 0, 0, 0),
    (54, 196, 'TVOEditGuide_en.htm', 1, 0, 0, 0),
    (55, 197, 'nimbrelguide_en.htm', 1, 0, 0, 0),
    (56, 198, 'Chinese_input_samples_en.htm', 1, 0, 0, 0),
    (57, 193, 'input_assist_en.htm', 1, 0, 0, 0),
    (58, 199, 'fast_steps_en.htm', 1, 0, 0, 0),
    (59, 200, 'pinyin_pinxing_en.htm', 1, 0, 0, 0),
    (60, 201, 'kuai_jian_en.htm', 1, 0, 0, 0),
    (61, 294, 'tolvoguide_b5.htm', 1, 0, 0, 0),
    (62, 295, 'TVOGUIDE_b5.HTM', 1, 0, 0, 0),
    (63, 296, 'TVOEditGuide_b5.htm', 1, 0, 0, 0),
    (64, 297, 'nimbrelguide_b5.htm', 1, 0, 0, 0),
    (65, 298, 'Chinese_input_samples_b5.htm', 1, 0, 0, 0),
    (66, 293, 'input_assist_b5.htm', 1, 0, 0, 0),
    (67, 299, 'fast_steps_b5.htm', 1, 0, 0, 0),
    (68, 300, 'pinyin_pinxing_b5.htm', 1, 0, 0, 0),
    (69, 301, 'kuai_jian_b5.htm', 1, 0, 0, 0),
    (70, 205, 'Parts2Zis.PNG', 1, 1, 0, 0),
    (71, 206, 'HanZiInfo_en.PNG', 1, 1, 0, 0),
    (72, 207, 'HanZiInfo.PNG', 1, 1, 0, 0),
    (73, 208, 'FindSaying.PNG', 1, 1, 0, 0),
    (74, 258, 'TolvoInputEngineGuide.chm', 1, 0, 0, 0),
    (75, 119, 'welcome_tvo.bmp', 1, 0, 0, 0),
    (76, 171, 'TVOUnInstall.exe', 1, 0, 0, 0),
    (77, 164, 'License_en.txt', 1, 0, 0, 0),
    (78, 163, 'License_cn.txt', 1, 0, 0, 0),
    (79, 210, 'pysampci_manual3.PNG', 1, 0, 0, 0),
    (80, 211, 'pysampcaret.PNG', 1, 0, 0, 0),
    (81, 212, 'pysampci_manual.PNG', 1, 0, 0, 0),
    (82, 213, 'pysampci_manual1.PNG', 1, 0, 0, 0),
    (83, 214, 'pysampci_manual2.PNG', 1, 0, 0, 0),
    (84, 215, 'PYSAMP1.PNG', 1, 0, 0, 0),
    (85, 216, 'pysampci_manual4.PNG', 1, 0, 0, 0),
    (86, 217, 'pysampci_manual5.PNG', 1, 0, 0, 0),
    (87, 218, 'pysampci1.PNG', 1, 0, 0, 0),
    (88, 219, 'pysampci2.PNG', 1, 0, 0, 0),
    (89, 220, 'pysampci3.PNG', 1, 0, 0, 0),
    (90, 221, 'pysampci4.PNG', 1, 0, 0, 0),
    (91, 222, 'pysampci5.PNG', 1, 0, 0, 0),
    (92, 223, 'pysampci6.PNG', 1, 0, 0, 0),
    (93, 224, 'pysampci7.PNG', 1, 0, 0, 0),
    (94, 225, 'pysampci8.PNG', 1, 0, 0, 0),
    (95, 226, 'pysampforecast.PNG', 1, 0, 0, 0),
    (96, 227, 'pysampshengdiao3.PNG', 1, 0, 0, 0),
    (97, 310, 'Vexa7UI.png', 1, 0, 0, 0),
    (98, 312, 'Vexa7ReadMe_en.htm', 1, 0, 0, 0),
    (99, 313, 'Vexa7ReadMe.htm', 1, 0, 0, 0),
    (100, 314, 'KeypadOnKeyboard.jpg', 1, 0, 0, 0),
    (101, 315, 'Keypad-External.jpg', 1, 0, 0, 0),
    (102, 139, 'ChineseTypingTutorial.exe', 1, 0, 1, 0),
    (103, 128, 'pycizudic.idx', 0, 0, 1, 1),
    (104, 129, 'py2_3ZiCi1stZuMu.idx', 0, 0, 1, 1),
    (105, 133, 'FAQ4DisplayHanzi.igb', 1, 1, 0, 0),
    (106, 134, 'FAQ4DisplayHanzi_en.igb', 1, 1, 0, 0),
    (107, 135, 'readme2hb.igb', 1, 1, 0, 0),
    (108, 159, 'keyhook.dll', 1, 1, 0, 0),
    (109, 160, 'TVO.exe', 1, 0, 0, 0),
    (110, 271, 'ZiPartsStd.dat', 1, 1, 0, 0),
    (111, 272, 'ZiPartsBaseStd.dat', 1, 1, 0, 0),
    (112, 145, 'ZiDef.dic', 1, 1, 0, 0),
    (113, 146, 'cedict_ts.u8', 1, 1, 0, 0),]

# Progress position set before a row (the bar shows it while the row runs).
PROGRESS_BEFORE = {1: 10, 4: 15, 5: 20, 12: 25, 13: 30, 21: 35, 22: 45, 102: 50, 103: 65,
                   105: 70}
FINAL_PROGRESS = 100

WORD_BASE_FILES = ["CiZuFlat.igb", "pycizudic.idx", "py2_3ZiCi1stZuMu.idx"]
USER_DICTIONARIES = ["pykeys.dic", "Gbkflat.dic", "flatAuto.dic", "flatAdjust.dic"]
LICENSE_CN, LICENSE_EN, ATLAS = 163, 164, 110


class Row:
    def __init__(self, number, resource, name, read_only, hidden, abort, word_base):
        self.number = number
        self.resource = resource
        self.name = name
        self.read_only = bool(read_only)
        self.hidden = bool(hidden)
        self.abort = bool(abort)
        self.word_base = bool(word_base)

    def drive_path(self, letter):
        """Windows path of the installed file for install drive `letter`."""
        if self.name.startswith("%c:"):
            return self.name.replace("%c", letter)
        return "%s:\\TolvoUsb\\%s" % (letter, self.name)

    def relative(self):
        """Path relative to the drive root."""
        if self.name.startswith("%c:"):
            return self.name[4:]
        return "TolvoUsb\\" + self.name

    def attributes(self):
        return (1 if self.read_only else 0) | (2 if self.hidden else 0)


CATALOGUE = [Row(*r) for r in ROWS]


def row(number):
    return CATALOGUE[number - 1]


def position_before(number):
    """The progress position a run shows when it stops at row `number`."""
    return max(p for n, p in PROGRESS_BEFORE.items() if n <= number)
