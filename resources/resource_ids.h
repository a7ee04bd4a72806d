// Resource and control ids shared by the resource scripts and the code.
// Plain #defines only: windres reads this file too.
#ifndef TOLVO_RESOURCE_IDS_H
#define TOLVO_RESOURCE_IDS_H

// Dialog templates and the icon group
#define IDD_MESSAGE            112
#define IDD_WIZARD             113
#define IDD_FOLDER_CHOOSER     168
#define IDI_APP                166

// Payload resources read by the program itself (type "TEXT")
#define IDR_GLYPH_ATLAS        110
#define IDR_LICENSE_CN         163
#define IDR_LICENSE_EN         164
// The packer's manifest of every payload resource (type "TEXT"), outside
// the catalogue's ids
#define IDR_PAYLOAD_MANIFEST   2000

// Ids that recur across the dialogs
#define IDC_OK                 1
#define IDC_CANCEL             2
#define IDC_BACK               3
#define IDC_BUTTON_YES         6
#define IDC_BUTTON_NO          7

// Wizard (dialog 113)
#define IDC_NEXT               1001
#define IDC_DRIVE_EDIT         1002
#define IDC_BROWSE             1003
#define IDC_DESKTOP_ICON       1004
#define IDC_AUTOSTART          1005
#define IDC_PATH_LABEL         1006
#define IDC_ANSWER_OK          1007
#define IDC_ANSWER_NO          1008
#define IDC_PANEL_PRODUCT      1009
#define IDC_ENGLISH            1010
#define IDC_PANEL_ENGINE       1011
#define IDC_PANEL_SETUP        1012
#define IDC_LICENSE_EN         1014
#define IDC_SAMPLE_FRAME       1015
#define IDC_DRIVE_HINT         1016
#define IDC_QUESTION           1017
#define IDC_SAMPLE             1018
#define IDC_LICENSE_CN         1019
#define IDC_PANEL_PINYIN       1020
#define IDC_UNUSED_LABEL       1021
#define IDC_PROGRESS           1026
#define IDC_LANGUAGE_LABEL     1030
#define IDC_LANGUAGE_LIST      1031
#define IDC_PATH_REST          1038
#define IDC_PANEL_ICON         102
#define IDC_PANEL_SEPARATOR    108
#define IDC_PANEL_TITLE        167
#define IDC_PANEL_SUBTITLE     169
#define IDC_PANEL_WEB          172

// Message dialog (dialog 112)
#define IDC_MESSAGE_CHINESE    1013
#define IDC_MESSAGE_ENGLISH    1028

// Folder chooser (dialog 168): the common dialog's standard ids plus two labels
#define IDC_CHOOSER_FILE_LABEL 1090
#define IDC_CHOOSER_FILE_EDIT  1152
#define IDC_CHOOSER_FILE_LIST  1120
#define IDC_CHOOSER_FOLDER     1088
#define IDC_CHOOSER_DIR_LIST   1121
#define IDC_CHOOSER_TYPE_LABEL 1089
#define IDC_CHOOSER_TYPE_LIST  1136
#define IDC_CHOOSER_DRV_LABEL  1091
#define IDC_CHOOSER_DRV_LIST   1137
#define IDC_CHOOSER_HELP       1038
#define IDC_CHOOSER_READONLY   1040
#define IDC_CHOOSER_DIRS       1008
#define IDC_CHOOSER_DRIVES     1010

#endif
