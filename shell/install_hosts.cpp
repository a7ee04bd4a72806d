// The wizard's and the unattended host of the install sequence.
#include "shell/install_hosts.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "resources/resource_ids.h"
#include "shell/drive_lock.h"
#include "shell/install_log.h"
#include "shell/logged_install_host.h"
#include "shell/installer_state.h"
#include "shell/shell.h"

namespace {

// The sequence takes no input while it runs, but a long run on a slow drive
// must not get the wizard marked as not responding. Peeking without
// removing tells the system the thread is alive and takes nothing from the
// queue; only messages that other threads send and wait for (the system's
// own hung-window probe among them) are answered. The system waits seconds
// before it calls a window hung, so a few peeks a second are plenty; each
// one costs a round trip to the window system.
const DWORD kAliveIntervalMs = 250;
// Between the catalogue's positions the bar moves a few times a second:
// enough for an eye to see it move, and each repaint costs a round trip.
const DWORD kBetweenIntervalMs = 100;

const unsigned long long kMegabyte = 1024 * 1024;

}  // namespace

WizardInstallHost::WizardInstallHost()
    : bar_(GetDlgItem(installer.mainDialog, IDC_PROGRESS)), lastPeek_(GetTickCount()), lastBetween_(lastPeek_),
      heldStep_(0)
{
}

void WizardInstallHost::ShowProgress(int position)
{
    // A catalogue position passes any step still held back.
    if (heldStep_ <= position) {
        heldStep_ = 0;
    }
    if (bar_ == nullptr) {
        return;
    }
    if (!IsWindowVisible(bar_)) {
        ShowWindow(bar_, SW_SHOW);
    }
    SendMessageA(bar_, PBM_SETPOS, position, 0);
    UpdateWindow(bar_);
}

// The steps come once per position reached; a step that comes too soon
// after the last one is held, not dropped, or the bar would sit on the old
// position until the next step, a whole share of the bytes later.
void WizardInstallHost::ShowProgressBetween(int position)
{
    heldStep_ = position;
    ShowHeldStep();
}

void WizardInstallHost::ShowHeldStep()
{
    DWORD now = GetTickCount();
    if (heldStep_ == 0 || now - lastBetween_ < kBetweenIntervalMs) {
        return;
    }
    lastBetween_ = now;
    ShowProgress(heldStep_);
}

bool WizardInstallHost::ReplaceTrainedWordBase()
{
    int answer = ShowInstallMessage("安装目录有老词库。是否安装新词库(会冲掉老词库)?",
                                    "Old CiKu (Word Base) is detected. Replace it with new CiKu?", MB_YESNO,
                                    installer.mainDialog);
    return answer == IDYES;
}

void WizardInstallHost::ShowBusy()
{
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

void WizardInstallHost::StayResponsive()
{
    // Called after every piece written: a held step shows within a piece.
    ShowHeldStep();
    DWORD now = GetTickCount();
    if (now - lastPeek_ < kAliveIntervalMs) {
        return;
    }
    lastPeek_ = now;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD);
}

void WizardInstallHost::ReportShortOfSpace(const SpaceShortage& shortage)
{
    char chinese[kHostMessageBytes];
    char english[kHostMessageBytes];
    FormatSpaceMessage(shortage, installer.installPath[0], chinese, english);
    ShowInstallMessage(chinese, english, MB_OK, installer.mainDialog);
}

void WizardInstallHost::ReportFileInUse(const char* fileName)
{
    char chinese[kHostMessageBytes];
    char english[kHostMessageBytes];
    FormatInUseMessage(fileName, chinese, english);
    ShowInstallMessage(chinese, english, MB_OK, installer.mainDialog);
}

void WizardInstallHost::ReportShortOfMemory()
{
    ShowInstallMessage("内存不够。安装无法继续。", "Memory not enough!", MB_OK, installer.mainDialog);
}

void WizardInstallHost::ReportDriveBusy()
{
    ShowDriveBusy(installer.mainDialog);
}

void WizardInstallHost::ReportInTheWay(const char* path)
{
    char chinese[kKeptMessageBytes];
    char english[kKeptMessageBytes];
    FormatInTheWayMessage(path, chinese, english);
    ShowInstallMessage(chinese, english, MB_OK, installer.mainDialog);
}

void WizardInstallHost::ReportEarlierRunKept(const char* keptFolder, bool wordBaseKept, const char*)
{
    char chinese[kKeptMessageBytes];
    char english[kKeptMessageBytes];
    FormatKeptMessage(installer.installPath[0], keptFolder, wordBaseKept, chinese, english);
    ShowInstallMessage(chinese, english, MB_OK, installer.mainDialog);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

void NoteReadBackReach(bool unbuffered)
{
    installer.readBackCached = unbuffered ? 0 : 1;
}

void WizardInstallHost::FilesReadBack(int, unsigned long long, bool unbuffered)
{
    NoteReadBackReach(unbuffered);
}

void UnattendedInstallHost::FilesReadBack(int, unsigned long long, bool unbuffered)
{
    NoteReadBackReach(unbuffered);
}

void WizardInstallHost::TransactionEnded(TransactionOutcome outcome, bool)
{
    installer.rollBackUnfinished = outcome == TransactionRollBackUnfinished ? 1 : 0;
}

void FormatKeptMessage(char driveLetter, const char* keptFolder, bool wordBaseKept, char* chinese, char* english)
{
    // The Chinese line is drawn up to 79 bytes: the folder is named in the
    // English line below it.
    snprintf(chinese, kKeptMessageBytes, "%c盘上次的安装未完成，记录不可信，未作恢复。旧文件保存在下面所示的目录中。",
             driveLetter);
    snprintf(english, kKeptMessageBytes,
             "An earlier install on drive %c: was cut short and its record cannot be trusted, so nothing of it "
             "was undone. Its files are kept in %s.%s The installation now goes on.",
             driveLetter, keptFolder, wordBaseKept ? " The word base that was on the drive is kept there too." : "");
}

void FormatInTheWayMessage(const char* path, char* chinese, char* english)
{
    snprintf(chinese, kKeptMessageBytes, "%s", "下列文件或目录妨碍安装。请将它移走或改名后再试。");
    snprintf(english, kKeptMessageBytes,
             "%s is in the installer's way: the installer keeps a file or folder of its own there. Please move or "
             "rename it and try again.",
             path);
}

void WizardInstallHost::ReportDriveUnreliable(const ReadBackFault& fault)
{
    char chinese[kHostMessageBytes];
    char english[kHostMessageBytes];
    FormatUnreliableDriveMessage(installer.installPath[0], fault.path, chinese, english);
    ShowInstallMessage(chinese, english, MB_OK, installer.mainDialog);
}

void FormatSpaceMessage(const SpaceShortage& shortage, char driveLetter, char* chinese, char* english)
{
    unsigned long needed = static_cast<unsigned long>((shortage.needed + kMegabyte - 1) / kMegabyte);
    unsigned long free = static_cast<unsigned long>(shortage.free / kMegabyte);
    snprintf(chinese, kHostMessageBytes, "%c盘空间不够：需要%luMB，只有%luMB。%s", driveLetter, needed, free,
             shortage.reinstall ? "删除旧TolvoUsb目录可腾出空间。" : "");
    snprintf(english, kHostMessageBytes, "Not enough space on drive %c: %lu MB needed, %lu MB free.%s",
             driveLetter, needed, free,
             shortage.reinstall ? " Removing the old TolvoUsb folder frees its space." : "");
}

void FormatInUseMessage(const char* fileName, char* chinese, char* english)
{
    int length = snprintf(chinese, kHostMessageBytes, "%s 正在使用中。请退出所有Tolvo程序后再试。", fileName);
    if (length < 0 || static_cast<size_t>(length) > kChineseLineBytes) {
        snprintf(chinese, kHostMessageBytes, "%s", "下列文件正在使用中。请退出所有Tolvo程序后再试。");
    }
    snprintf(english, kHostMessageBytes, "%s is in use. Quit all Tolvo applications and try again.", fileName);
}

namespace {

// The first of `forms` (each with %c for the letter and %s for the name,
// the last with %c alone) whose text fits `limit` bytes.
void FormatFirstFitting(const char* const* forms, int count, size_t limit, char driveLetter, const char* name,
                        char* out)
{
    for (int i = 0; i + 1 < count; ++i) {
        int length = snprintf(out, kHostMessageBytes, forms[i], driveLetter, name);
        if (length >= 0 && static_cast<size_t>(length) <= limit) {
            return;
        }
    }
    snprintf(out, kHostMessageBytes, forms[count - 1], driveLetter);
}

}  // namespace

void FormatUnreliableDriveMessage(char driveLetter, const char* path, char* chinese, char* english)
{
    const char* slash = strrchr(path, '\\');
    const char* name = slash != nullptr ? slash + 1 : path;
    // The longest forms that the dialog shows whole; a long file name is
    // left to the log.
    static const char* const chineseForms[] = {
        "%c盘没有存好写入的内容(%s)，可能有故障或实际容量不足。请换一个盘再试。",
        "%c盘没存好写入的(%s)，可能有故障或容量不足。请换盘再试。",
        "%c盘没有存好写入的内容，可能有故障或实际容量不足。请换一个盘再试。",
    };
    static const char* const englishForms[] = {
        "Drive %c: did not keep what was written (%s). The drive may be faulty or smaller than it claims. Please "
        "try another drive.",
        "Drive %c: did not keep what was written (%s). It may be faulty or smaller than it claims. Please try "
        "another drive.",
        "Drive %c: did not keep what was written. It may be faulty or smaller than it claims. Please try another "
        "drive.",
    };
    FormatFirstFitting(chineseForms, 3, kMessageChineseBytes, driveLetter, name, chinese);
    FormatFirstFitting(englishForms, 3, kMessageEnglishChars, driveLetter, name, english);
}

int RunInstallation()
{
    WizardInstallHost wizard;
    LoggedInstallHost host(wizard);
    return RunInstallation(host);
}
